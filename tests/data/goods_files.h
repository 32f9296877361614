// Test helpers: a temporary folder, goods table files made with the engine's creation
// function and filled through a separate engine, and a reader of what a file holds.
#pragma once

#include "data/goods_table_definition.h"
#include "data/storage/native_engine.h"
#include "data/storage/table_creation.h"
#include "support/goods_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velkaro::test {

// Makes goods table files for tests and reads them back independently of the engine under test.
// MakeGoodsTable first creates the file from the goods definition, then InsertGoods opens it and
// adds the rows; StoredGoods later opens it read-only and returns its records, which StoredCodes
// reduces to their Sifra values. Each of these engines lives only inside its function, so the
// helpers share nothing but the files on disk. TempFolder supplies a folder for those files and
// deletes it with its contents when it goes out of scope.
class TempFolder {
public:
    TempFolder()
    {
        // The pattern is a modifiable string because mkdtemp replaces the trailing XXXXXX in place
        // while creating the folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "velkaro-data-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        // With an error_code, remove_all reports a file system error instead of throwing it; an
        // exception leaving a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the same folder a second time, possibly while the other object is still
    // in use.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this function, not
// the calling test.
inline void CreateTableFile(const std::string& path, const storage::TableDefinition& definition)
{
    const storage::Status created = storage::CreateTable(storage::ThePosixFileSystem(), path, definition);
    ASSERT_TRUE(created.ok()) << created.context();
}

// Writes rows into the goods table `name` of `folder` through an engine of its own.
inline void InsertGoods(const std::string& folder, const std::string& name, const std::vector<GoodsRow>& rows)
{
    using namespace storage;
    NativeEngine engine;
    ASSERT_EQ(engine.start("0009"), Result::Ok);
    DatabaseHandle database = -1;
    ASSERT_EQ(engine.openDatabase("", folder, database), Result::Ok);
    CursorHandle cursor = -1;
    ASSERT_EQ(engine.openTable(database, name, "NATIVE", "", OpenMode::ReadWrite, ShareMode::Shared, cursor),
              Result::Ok);
    for (const GoodsRow& row : rows) {
        RecordBuffer record;
        // Each row starts from a fresh blank record, so a field without a value stays blank and
        // nothing carries over from the row before.
        ASSERT_EQ(engine.blankRecord(cursor, record), Result::Ok);
        // The setter fills the member that suits the field's type: integer for field 1, text for 2
        // and 3, number for 4 and 5. The numbers must match the field order of the goods
        // definition.
        auto put = [&](int number, auto setter) {
            FieldValue value;
            value.blank = false;
            setter(value);
            ASSERT_EQ(engine.putField(cursor, record, number, value), Result::Ok);
        };
        if (row.sifra)
            put(1, [&](FieldValue& v) { v.integer = *row.sifra; });
        if (row.naziv)
            put(2, [&](FieldValue& v) { v.text = *row.naziv; });
        if (row.jedMere)
            put(3, [&](FieldValue& v) { v.text = *row.jedMere; });
        if (row.kolicina)
            put(4, [&](FieldValue& v) { v.number = *row.kolicina; });
        if (row.cena)
            put(5, [&](FieldValue& v) { v.number = *row.cena; });
        ASSERT_EQ(engine.insertRecord(cursor, record), Result::Ok) << "Sifra " << row.sifra.value_or(0);
    }
    // Closing runs in the reverse order of opening: cursor, database, engine.
    engine.closeCursor(cursor);
    engine.closeDatabase(database);
    engine.stop();
}

// Creates the goods table `name` in `folder` holding `rows`.
inline void MakeGoodsTable(const std::string& folder, const std::vector<GoodsRow>& rows,
                           const std::string& name = "Robe.db")
{
    CreateTableFile(folder + "/" + name, GoodsTableDefinition());
    InsertGoods(folder, name, rows);
}

// Rows 1..count with Sifra = number, Kolicina = number, Cena 2.
inline std::vector<GoodsRow> NumberedGoods(int count)
{
    std::vector<GoodsRow> rows;
    // A count of 0 gives no rows; for 2 the last row is 2, "Article 2", "kom", 2.0, 2.0.
    for (int i = 1; i <= count; ++i)
        rows.push_back({i, "Article " + std::to_string(i), "kom", double(i), 2.0});
    return rows;
}

// What the file holds, read through an engine of its own: every record's fields in key order.
inline std::vector<GoodsRow> StoredGoods(const std::string& folder, const std::string& name = "Robe.db")
{
    using namespace storage;
    std::vector<GoodsRow> rows;
    NativeEngine engine;
    engine.start("0009");
    DatabaseHandle database = -1;
    engine.openDatabase("", folder, database);
    CursorHandle cursor = -1;
    // ADD_FAILURE is used because ASSERT macros cannot return from a function with a result. The
    // test is marked failed and the caller goes on with an empty list.
    if (engine.openTable(database, name, "NATIVE", "", OpenMode::ReadOnly, ShareMode::Shared, cursor) != Result::Ok) {
        ADD_FAILURE() << "cannot open " << folder << "/" << name;
        return rows;
    }
    // Reading Next from the beginning returns the first record first; the loop stops at the first
    // result other than Ok.
    engine.setToBegin(cursor);
    RecordBuffer record;
    PositionMarker marker;
    std::int32_t sequence = 0;
    while (engine.readRecord(cursor, ReadDirection::Next, LockMode::NoLock, record, marker, sequence) == Result::Ok)
        rows.push_back(ReadGoodsRow(engine, cursor, record));
    engine.closeCursor(cursor);
    engine.stop();
    return rows;
}

// A record with a blank Sifra appears as -99999, so the list still has one entry for each record
// read.
inline std::vector<int> StoredCodes(const std::string& folder, const std::string& name = "Robe.db")
{
    std::vector<int> codes;
    for (const GoodsRow& row : StoredGoods(folder, name))
        codes.push_back(row.sifra.value_or(-99999));
    return codes;
}

} // namespace velkaro::test
