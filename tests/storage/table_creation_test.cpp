// A new goods table is byte for byte the known empty pair; two inserted records give the
// known block bytes; existing files are never overwritten.
#include "storage_test_support.h"
#include "support/known_table_bytes.h"

#include <sys/stat.h>

namespace velkaro::storage::testing {
namespace {

// Compares the files that CreateTable and the table engine write with fixed reference bytes, and
// checks what a refused creation leaves behind. Each test works in its own MemoryFolder through
// the POSIX file system. CreateTable is given the path of the .db file and makes the .px file
// beside it. Records are added through a GoodsTable opened on the created pair, and the files are
// then read back as plain bytes, without the engine in between.
TEST(TableCreation, EmptyGoodsTableIsTheKnownPair)
{
    MemoryFolder folder;
    ASSERT_EQ(CreateTable(ThePosixFileSystem(), folder.file("Robe.db"), GoodsTableDefinition()), Result::Ok);
    EXPECT_EQ(ReadFile(folder.file("Robe.db")), test::KnownEmptyTableFile());
    EXPECT_EQ(ReadFile(folder.file("Robe.px")), test::KnownEmptyIndexFile());
}

TEST(TableCreation, TwoRecordsGiveTheKnownBlocks)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    // Read before any insert, so the header bytes below can be compared with those of the
    // untouched table.
    const std::vector<std::uint8_t> emptyHeader = [&] {
        CreateTable(ThePosixFileSystem(), db, GoodsTableDefinition());
        return ReadFile(db);
    }();
    {
        // The inner scope closes the table before its files are read back.
        GoodsTable table(db, false);
        ASSERT_EQ(table.openResult_, Result::Ok);
        ASSERT_EQ(table.insert(1, {"Majica", "kom", 12, 19.9}), Result::Ok);
        ASSERT_EQ(table.insert(7, {"Kaput", "kom", -1.5, 89.5}), Result::Ok);
    }
    const std::vector<std::uint8_t> file = ReadFile(db);
    ASSERT_EQ(file.size(), 0x1000u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 0x800, file.end()), test::KnownTwoRecordBlock());
    // The header changed only in the counts and the change count.
    for (std::size_t i = 0; i < 0x800; ++i) {
        // Only the low byte of each count is skipped. Bytes 0x07 to 0x09, for example, must still
        // match the empty table, so a count of 2 at 0x06 passes but one that spilled into a higher
        // byte would not.
        if (i == 0x06 || i == 0x0A || i == 0x0C || i == 0x0E || i == 0x10 || i == 0x3A || i == 0x2D)
            continue;
        ASSERT_EQ(file[i], emptyHeader[i]) << "header byte " << i;
    }
    EXPECT_EQ(U32(file, 0x06), 2u);
    for (std::size_t at : {0x0A, 0x0C, 0x0E, 0x10, 0x3A})
        EXPECT_EQ(U16(file, at), 1u) << at;
    EXPECT_EQ(file[0x2D], 2u) << "one header rewrite per posted record";

    const std::vector<std::uint8_t> px = ReadFile(folder.file("Robe.px"));
    ASSERT_EQ(px.size(), 0x1000u);
    EXPECT_EQ(std::vector<std::uint8_t>(px.begin() + 0x800, px.end()), test::KnownOneEntryIndexBlock());
    // Both records fit in the one data block, so the index has one entry, not two.
    EXPECT_EQ(U32(px, 0x06), 1u);
    for (std::size_t at : {0x0A, 0x0C, 0x0E, 0x10, 0x1E})
        EXPECT_EQ(U16(px, at), 1u) << at;
    EXPECT_EQ(px[0x20], 1u);
}

TEST(TableCreation, RefusesToOverwriteAndChecksTheDefinition)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    ASSERT_EQ(CreateTable(ThePosixFileSystem(), db, GoodsTableDefinition()), Result::Ok);
    const auto before = ReadFile(db);
    const Status refused = CreateTable(ThePosixFileSystem(), db, GoodsTableDefinition());
    EXPECT_EQ(refused, Result::FileExists);
    EXPECT_NE(refused.context().find("Robe"), std::string::npos);
    EXPECT_EQ(ReadFile(db), before);

    // Only the index file exists: still refused, and no table file is left behind.
    WriteFile(folder.file("Ostalo.px"), {1, 2, 3});
    EXPECT_EQ(CreateTable(ThePosixFileSystem(), folder.file("Ostalo.db"), GoodsTableDefinition()), Result::FileExists);
    EXPECT_FALSE(std::filesystem::exists(folder.file("Ostalo.db")));

    struct Case {
        const char* name;
        TableDefinition definition;
        ResultCode expected;
    };
    // Each definition below is the goods table with one thing changed, so the expected result
    // belongs to that change alone.
    TableDefinition memo = GoodsTableDefinition();
    memo.fields.push_back({"Opis", FieldType::Memo, 20});
    TableDefinition twice = GoodsTableDefinition();
    twice.fields.push_back({"SIFRA", FieldType::Short, 0});
    TableDefinition noKey = GoodsTableDefinition();
    noKey.keyFieldCount = 0;
    TableDefinition wide = GoodsTableDefinition();
    wide.fields[1].size = 0;
    TableDefinition badName = GoodsTableDefinition();
    badName.fields[1].name = " Naziv";
    TableDefinition cyrillic = GoodsTableDefinition();
    cyrillic.fields[1].name = "Назив";
    const std::vector<Case> cases = {
        {"memo field", memo, Result::FieldTypeNotWritable},
        {"name used twice", twice, Result::InvalidArgument},
        {"no key", noKey, Result::InvalidArgument},
        {"alpha without width", wide, Result::InvalidArgument},
        {"name starting with a blank", badName, Result::InvalidArgument},
        {"name outside the code page", cyrillic, Result::TextNotInCodePage},
    };
    for (const Case& c : cases) {
        // All six cases use the same path. Looking for both files after each one shows which case
        // was the first to leave something behind.
        EXPECT_EQ(CreateTable(ThePosixFileSystem(), folder.file("Nova.db"), c.definition), c.expected) << c.name;
        EXPECT_FALSE(std::filesystem::exists(folder.file("Nova.db"))) << c.name;
        EXPECT_FALSE(std::filesystem::exists(folder.file("Nova.px"))) << c.name;
    }
}

} // namespace
} // namespace velkaro::storage::testing
