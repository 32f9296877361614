/*
 * Generates the rows of a goods table and writes them to a new Robe.db through an engine of its
 * own. The rows are made first, so a count out of range throws before any file is created. After
 * that the table is created, opened, filled in one transaction and closed again, cursor before
 * database and database before engine. The first step that fails ends the work with an exception
 * naming it.
 */
#include "bench/goods_file_maker.h"

#include "data/storage/engine.h"
#include "data/goods_record_codec.h"
#include "data/goods_table_definition.h"
#include "data/storage/native_engine.h"
#include "data/storage/table_creation.h"

#include <stdexcept>
#include <string>

namespace velkaro::bench {

using namespace storage;

std::vector<Row> GoodsRows(int records)
{
    // Keys from -32767 to 32767 make 65,535 values, so the last one is -32767 + 65,534 = 32767.
    if (records < 0 || records > 65535)
        throw std::runtime_error("a goods table holds at most 65,535 records (Sifra is a short integer, and -32768 "
                                 "reads as blank)");
    // Every table starts with the same rows, so that paging from the top shows the same texts
    // at every size and what grows with the table is the table's own cost.
    const int firstKey = -32767;
    std::vector<Row> rows;
    rows.reserve(static_cast<std::size_t>(records));
    // Three records get the keys -32767, -32766 and -32765; zero records give an empty list.
    for (int i = 0; i < records; ++i)
        rows.push_back(RowFor(firstKey + i, StartingPrice(firstKey + i)));
    return rows;
}

void MakeGoodsFile(const std::filesystem::path& folder, int records)
{
    NativeEngine engine;
    auto require = [&](ResultCode result, const char* what) {
        if (result != Result::Ok)
            throw std::runtime_error(std::string("making Robe.db: ") + what + ": " + engine.errorText(result));
    };
    const std::vector<Row> rows = GoodsRows(records);
    require(CreateTable(ThePosixFileSystem(), (folder / "Robe.db").string(), GoodsTableDefinition()).code(), "create");
    require(engine.start(EngineLanguage), "engine start");
    DatabaseHandle database = -1;
    CursorHandle cursor = -1;
    require(engine.openDatabase("", folder.string(), database), "open database");
    require(engine.openTable(database, "Robe.db", NativeEngine::DriverName, "", OpenMode::ReadWrite,
                             ShareMode::Shared, cursor),
            "open table");
    // One transaction: every block is written once.
    require(engine.beginTransaction(cursor), "begin");
    // The codec is built on the open cursor, so it has to come after openTable, and its binding is
    // checked before the first write.
    const GoodsRecordCodec codec(engine, cursor);
    require(codec.binding(), "find the goods fields");
    RecordBuffer record;
    for (const Row& row : rows) {
        require(codec.write({row.key, row.name, row.unit, row.quantity, row.price}, record), "goods record");
        require(engine.insertRecord(cursor, record), "insert");
    }
    // The commit must come before the cursor that carries the transaction is closed.
    require(engine.commitTransaction(cursor), "commit");
    require(engine.closeCursor(cursor), "close cursor");
    require(engine.closeDatabase(database), "close database");
    require(engine.stop(), "engine stop");
}

} // namespace velkaro::bench
