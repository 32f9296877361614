// Fuzz target for the goods table's open path: the input becomes "Robe.db" (with no index
// file beside it, so a copy that can write derives one from the table file), which TTable
// opens as the window does, binding its six field objects (Sifra, Naziv, Jed_mere, Kolicina,
// Cena and the calculated Vrednost). It then reads every record (up to a bound) forward and
// back, and, when it can modify, edits the first record and posts it, inserts one and
// deletes it. Exceptions of the goods table are the expected answer to a damaged file; a
// crash, a hang, a sanitizer report or an exception of another kind is a fault.
#include "data/data_source.h"
#include "data/dataset_view.h"
#include "data/storage/engine.h"
#include "data/errors.h"
#include "data/goods_table.h"
#include "data/storage/native_engine.h"
#include "support/fuzz_files.h"

#include <QCoreApplication>

#include <cstdint>
#include <string>
#include <unistd.h>

using namespace velkaro;
using test::FuzzFolder;
using test::WriteFuzzFile;

namespace {

// A view that asks for a window of several rows, as the grid does.
class WindowView final : public DataSetView {
public:
    int recordsWanted() const override { return 5; }
};

// The goods table over the input, with the views' data source.
struct Goods : GoodsTable {
    explicit Goods(storage::Engine& engine) : GoodsTable(engine, QString::fromStdString(FuzzFolder("goods")))
    {
        source.addView(&view);
        source.setDataSet(&table);
    }
    ~Goods() { source.removeView(&view); }

    void readFields()
    {
        for (TField* field : columns()) {
            field->isNull();
            field->asString();
        }
    }

    TDataSource source;
    WindowView view;
};

// Runs one step; the program's own errors (velkaro::Exception) are expected, anything else
// escapes and is reported by the fuzzer.
template <typename Step>
bool Attempt(Step step)
{
    try {
        step();
        return true;
    } catch (const Exception&) {
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_goods_open";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;

    if (test::CostlyKeyDerivation(data, size))
        return 0;
    const std::string& folder = FuzzFolder("goods");
    WriteFuzzFile(folder + "/Robe.db", data, size);
    ::unlink((folder + "/Robe.px").c_str());
    ::unlink((folder + "/Robe.db-journal").c_str());

    storage::NativeEngine engine;
    // Started here, so that it knows the password of the kept protected tables before the
    // table opens (which counts the engine running already as started).
    engine.start(storage::EngineLanguage);
    engine.addPassword(test::FuzzPassword);
    {
        Goods goods(engine);
        if (Attempt([&] { goods.table.open(); })) {
            Attempt([&] {
                goods.table.first();
                for (int i = 0; i < 200 && !goods.table.eof(); ++i) {
                    goods.readFields();
                    goods.table.next();
                }
                goods.table.last();
                for (int i = 0; i < 50 && !goods.table.bof(); ++i) {
                    goods.readFields();
                    goods.table.prior();
                }
            });
            if (goods.table.canModify()) {
                Attempt([&] {
                    goods.table.first();
                    goods.table.edit();
                    goods.naziv.setAsString(QStringLiteral("Izmenjeno"));
                    goods.kolicina.setAsFloat(2.5);
                    goods.table.post();
                });
                Attempt([&] { goods.table.cancel(); });
                Attempt([&] {
                    goods.table.insert();
                    goods.sifra.setAsInteger(12345);
                    goods.cena.setAsFloat(1.25);
                    goods.table.post();
                    goods.table.deleteRecord();
                });
                Attempt([&] { goods.table.cancel(); });
            }
            Attempt([&] { goods.table.refresh(); });
        }
        goods.table.close();
    }
    engine.stop();
    return 0;
}
