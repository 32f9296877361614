// demo FILE: the demo goods table, about forty articles with Serbian Latin names.
#include "tools/command.h"
#include "tools/table_session.h"

#include "data/errors.h"
#include "data/goods_record_codec.h"
#include "data/goods_table_definition.h"
#include "data/storage/format/primary_index_path.h"
#include "data/storage/table_creation.h"

#include <cstdio>
#include <ostream>
#include <string>

namespace velkaro::tool {
namespace {

// Codes leave gaps so that users can insert articles between them.
constexpr std::nullopt_t NoValue = std::nullopt;
// Each row gives code, name, unit, quantity and price in that order, and NoValue stands for a
// blank quantity or price, as in rows 60 and 160. The codes rise by ten from 10 to 430 without a
// repeat, which makes 43 articles. The closing message takes its count from this array, but the
// "about forty" in the command's summary is fixed text.
const GoodsRecord DemoArticles[] = {
    {10, "Čokolada mlečna", "kom", 120, 145.5},
    {20, "Čokolada crna 70%", "kom", 64, 189.9},
    {30, "Šećer kristal", "kg", 850, 109.99},
    {40, "Šećer u kocki", "kg", 95.5, 164},
    {50, "Đuveč s povrćem", "kom", 36, 239.5},
    {60, "Đuveč ljuti", "kom", NoValue, 249},
    {70, "Ćevapi smrznuti", "kg", 42.25, 899},
    {80, "Pljeskavica", "kg", 18.5, 949.9},
    {90, "Žito pšenica", "kg", 1200, 32.5},
    {100, "Žele bombone", "kom", 210, 79.9},
    {110, "Mleko 2,8%", "l", 480, 134.99},
    {120, "Jogurt čaša", "kom", 300, 64.5},
    {130, "Kiselo mleko", "kom", 150, 59.99},
    {140, "Sir beli mladi", "kg", 35.75, 899.5},
    {150, "Kajmak", "kg", 12.4, 1650},
    {160, "Pavlaka kisela", "kom", 88, NoValue},
    {170, "Hleb beli", "kom", 75, 69},
    {180, "Hleb crni", "kom", 40, 84},
    {190, "Brašno T-400", "kg", 640, 89.9},
    {200, "Kukuruzno brašno", "kg", 210, 94.5},
    {210, "Ulje suncokretovo", "l", 360, 219.99},
    {220, "Sirće alkoholno", "l", 96, 79},
    {230, "So kuhinjska", "kg", 500, 39.9},
    {240, "Biber crni mleveni", "kom", 55, 129.5},
    {250, "Paprika slatka", "kom", 48, 149},
    {260, "Kafa mlevena", "kg", 62.5, 1890},
    {270, "Čaj od nane", "kom", 140, 119.99},
    {280, "Med livadski", "kg", NoValue, NoValue},
    {290, "Džem od šljiva", "kom", 70, 289.5},
    {300, "Pekmez od kajsija", "kom", 44, 309},
    {310, "Ajvar ljuti", "kom", 90, 389.9},
    {320, "Pasulj beli", "kg", 130, 349},
    {330, "Grašak smrznuti", "kg", 85.5, 279.99},
    {340, "Krompir mladi", "kg", 950, 79.5},
    {350, "Luk crni", "kg", 420, 89},
    {360, "Šargarepa", "kg", 260, 99.9},
    {370, "Tikvice", "kg", 74.2, NoValue},
    {380, "Kanap pamučni", "m", 1500, 12.5},
    {390, "Folija prozirna", "m", 800, 9.99},
    {400, "Kesa papirna", "kom", 2500, 4.5},
    {410, "Žica pocinkovana", "m", 320.5, 45},
    {420, "Četka za sudove", "kom", 66, 159},
    {430, "Pređa vunena", "m", 250, 35.5},
};

// Encodes one article into a fresh record buffer and inserts that through the session's cursor.
// Both results go through session.check with the same action text, and RunDemo's cleanup depends
// on a failure leaving here as an exception.
void AddArticle(TableSession& session, const GoodsRecordCodec& codec, const GoodsRecord& article)
{
    // The name is optional in GoodsRecord, hence the fallback to an empty text. For code 150 the
    // message begins: Cannot add the article "Kajmak".
    const std::string action = "Cannot add the article \"" + article.naziv.value_or("") + "\"";
    storage::RecordBuffer record;
    session.check(codec.write(article, record), action);
    session.check(session.engine().insertRecord(session.cursor(), record), action);
}

int RunDemo(const Arguments& arguments, CommandStreams& streams)
{
    const std::string path = ExpectOperands(arguments, 1, 1)[0];
    const storage::Status created = storage::CreateTable(storage::ThePosixFileSystem(), path, GoodsTableDefinition());
    // This check has to stay outside the try block. When creation fails, for instance because the
    // file exists already, the std::remove calls below would delete a file that this run did not
    // make.
    if (!created.ok()) {
        ThrowCreationFailure(created, path);
    }
    // The files are ours from here on: a failure removes them, so nothing half-made remains.
    try {
        // The session is a local of the try block, so it is destroyed before the handler removes
        // the files and, on success, before the message is printed.
        TableSession session(path, storage::OpenMode::ReadWrite, storage::ShareMode::Exclusive);
        const GoodsRecordCodec codec(session.engine(), session.cursor());
        // The codec's binding to the table's fields is tested once, before the first article, so
        // that a mismatch is reported as such and not as the failure of one article.
        if (codec.binding() != storage::Result::Ok)
            throw EDatabaseError(QString::fromStdString("Cannot add the demo articles: " + codec.problem()));
        for (const GoodsRecord& article : DemoArticles) {
            AddArticle(session, codec, article);
        }
    } catch (...) {
        // The table and its primary index are separate files, so both are removed. The results are
        // ignored, so the caller still gets the original exception from the bare throw.
        std::remove(path.c_str());
        std::remove(storage::PrimaryIndexPath(path).c_str());
        throw;
    }
    streams.out << "Created the demo table " << path << " with " << std::size(DemoArticles) << " articles.\n";
    return 0;
}

} // namespace

const Command& DemoCommand()
{
    // The text is joined at run time because the field names come from GoodsFieldNameList. Being
    // static and declared before the command, it exists when the command is initialised and is
    // destroyed after it.
    static const std::string details =
        "The table has the goods table's fields (" + GoodsFieldNameList() + ") and\n"
        "articles with Serbian Latin names, units kom, kg, l and m, and a few blank quantities\n"
        "and prices. An existing file is never overwritten.\n";
    static const Command command{
        "demo",
        "demo FILE",
        "Create the demo goods table FILE with about forty articles.",
        details,
        &RunDemo,
    };
    return command;
}

} // namespace velkaro::tool
