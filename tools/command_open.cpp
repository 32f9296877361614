// open FILE: opens a table file as the program opens its goods table, with the same field
// objects and binding, and tells what the program would see.
#include "tools/command.h"

#include "data/float_field.h"
#include "data/smallint_field.h"
#include "data/storage/native_engine.h"
#include "data/string_field.h"
#include "data/table.h"

#include <cmath>
#include <filesystem>
#include <ostream>

namespace velkaro::tool {
namespace {

// The goods table as the main window sets it up: Table1 with its six field objects and the
// value calculation, over `name` in `folder`. No password prompt: a password request counts
// as cancelled.
struct GoodsTableForOpen {
    GoodsTableForOpen(storage::Engine& engine, const QString& folder, const QString& name)
    {
        table.setObjectName(QStringLiteral("Table1"));
        table.setEngine(engine);
        table.setTableName(name);
        table.setDatabaseName(folder);
        const std::pair<TField*, const char*> fields[] = {{&sifra, "Sifra"},       {&naziv, "Naziv"},
                                                           {&jedMere, "Jed_mere"}, {&kolicina, "Kolicina"},
                                                           {&cena, "Cena"},        {&vrednost, "Vrednost"}};
        naziv.setSize(30);
        jedMere.setSize(3);
        vrednost.setFieldKind(TField::fkCalculated);
        for (const auto& [field, fieldName] : fields) {
            field->setObjectName(QStringLiteral("Table1") + QLatin1String(fieldName));
            field->setFieldName(QLatin1String(fieldName));
            field->setDataSet(&table);
        }
        // The window's Izracunaj_vrednost: the product in extended precision, rounded once.
        table.setOnCalcFields([this](TTable*) {
            const double value =
                static_cast<double>(static_cast<long double>(kolicina.asFloat()) * static_cast<long double>(cena.asFloat()));
            if (std::isinf(value))
                throw EOverflow();
            vrednost.setAsFloat(value);
        });
    }

    TTable table;
    TSmallintField sifra;
    TStringField naziv;
    TStringField jedMere;
    TFloatField kolicina;
    TFloatField cena;
    TFloatField vrednost;
};

int RunOpen(const Arguments& arguments, CommandStreams& streams)
{
    ExpectOperands(arguments, 1, 1);
    const std::filesystem::path path(arguments[0]);
    const QString folder = QString::fromStdString(path.parent_path().string());
    const QString name = QString::fromStdString(path.filename().string());
    storage::NativeEngine engine;
    int code = 0;
    {
        GoodsTableForOpen goods(engine, folder, name);
        try {
            goods.table.open();
            streams.out << "opened, " << goods.table.recordCount() << " records"
                        << (goods.table.canModify() ? "" : ", read-only") << '\n';
        } catch (const Exception& error) {
            QString message = error.message();
            message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            streams.err << error.className() << ": " << message.toStdString() << '\n';
            code = 1;
        }
    }
    engine.stop();
    return code;
}

} // namespace

const Command& OpenCommand()
{
    static const Command command{
        "open",
        "open FILE",
        "Open table FILE as the program opens its goods table.",
        "Opens FILE through the storage engine, binds the goods table's field objects (Sifra,\n"
        "Naziv, Jed_mere, Kolicina, Cena) and reads the first record with its value, as the\n"
        "program does at start. Prints \"opened, N records\" (\", read-only\" when the file can\n"
        "only be read) and exits with 0, or prints the error's class and message as the\n"
        "program would show them and exits with 1. A password request counts as cancelled.\n",
        &RunOpen,
    };
    return command;
}

} // namespace velkaro::tool
