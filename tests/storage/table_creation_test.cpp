// A new goods table is byte for byte the known empty pair; two inserted records give the
// known block bytes; existing files are never overwritten.
#include "storage_test_support.h"

#include <sys/stat.h>

namespace velkaro::storage::testing {
namespace {

std::vector<std::uint8_t> hexBytes(const std::vector<const char*>& lines)
{
    std::vector<std::uint8_t> bytes;
    for (const char* line : lines) {
        for (const char* p = line; *p;) {
            if (*p == ' ') {
                ++p;
                continue;
            }
            auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
            bytes.push_back(static_cast<std::uint8_t>(digit(p[0]) * 16 + digit(p[1])));
            p += 2;
        }
    }
    return bytes;
}

TEST(TableCreation, EmptyGoodsTableIsTheKnownPair)
{
    TempFolder folder;
    ASSERT_EQ(createTable(folder.file("Robe.db"), goodsTableDefinition()), Result::Ok);
    std::vector<std::uint8_t> expectedDb = hexBytes({
        "33 00 00 08 00 02 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 05 00 01 00 00 FF 00 FF 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 09 00 00 00 00 0F 1F",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 20 00 09 01 09 01 00 00 00 00",
        "00 00 00 00 06 00 00 00 00 00 E2 04 00 00 00 00", "00 00 00 00 00 00 00 00 03 02 01 1E 01 03 06 08",
        "06 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 52 6F 62 65 2E 64",
        "62 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 00 00 00 00 00 00 00 00 53 69 66 72 61 00 4E", "61 7A 69 76 00 4A 65 64 5F 6D 65 72 65 00 4B 6F",
        "6C 69 63 69 6E 61 00 43 65 6E 61 00 01 00 02 00", "03 00 04 00 05 00 61 73 63 69 69 00 00 00 00 00",
    });
    expectedDb.resize(0x800, 0);
    std::vector<std::uint8_t> expectedPx = hexBytes({
        "08 00 00 08 01 02 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 03 02 00 00 00 00 52 6F",
        "62 65 2E 70 78 00",
    });
    expectedPx.resize(0x800, 0);
    EXPECT_EQ(readFile(folder.file("Robe.db")), expectedDb);
    EXPECT_EQ(readFile(folder.file("Robe.px")), expectedPx);
}

TEST(TableCreation, TwoRecordsGiveTheKnownBlocks)
{
    TempFolder folder;
    const std::string db = folder.file("Robe.db");
    const std::vector<std::uint8_t> emptyHeader = [&] {
        createTable(db, goodsTableDefinition());
        return readFile(db);
    }();
    {
        GoodsTable table(db, false);
        ASSERT_EQ(table.openResult, Result::Ok);
        ASSERT_EQ(table.insert(1, {"Majica", "kom", 12, 19.9}), Result::Ok);
        ASSERT_EQ(table.insert(7, {"Kaput", "kom", -1.5, 89.5}), Result::Ok);
    }
    const std::vector<std::uint8_t> file = readFile(db);
    ASSERT_EQ(file.size(), 0x1000u);
    std::vector<std::uint8_t> expectedBlock = hexBytes({
        "00 00 00 00 33 00 80 01 4D 61 6A 69 63 61 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "00 00 00 00 00 00 6B 6F 6D C0 28 00 00 00 00 00", "00 C0 33 E6 66 66 66 66 66 80 07 4B 61 70 75 74",
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 6B 6F 6D 40 07 FF FF",
        "FF FF FF FF C0 56 60 00 00 00 00 00",
    });
    expectedBlock.resize(0x800, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 0x800, file.end()), expectedBlock);
    // The header changed only in the counts and the change count.
    for (std::size_t i = 0; i < 0x800; ++i) {
        if (i == 0x06 || i == 0x0A || i == 0x0C || i == 0x0E || i == 0x10 || i == 0x3A || i == 0x2D)
            continue;
        ASSERT_EQ(file[i], emptyHeader[i]) << "header byte " << i;
    }
    EXPECT_EQ(u32(file, 0x06), 2u);
    for (std::size_t at : {0x0A, 0x0C, 0x0E, 0x10, 0x3A})
        EXPECT_EQ(u16(file, at), 1u) << at;
    EXPECT_EQ(file[0x2D], 2u) << "one header rewrite per posted record";

    const std::vector<std::uint8_t> px = readFile(folder.file("Robe.px"));
    ASSERT_EQ(px.size(), 0x1000u);
    const std::vector<std::uint8_t> entry = {0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x80, 0x01, 0x80, 0x02, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(px.begin() + 0x800, px.begin() + 0x80E), entry);
    EXPECT_EQ(u32(px, 0x06), 1u);
    for (std::size_t at : {0x0A, 0x0C, 0x0E, 0x10, 0x1E})
        EXPECT_EQ(u16(px, at), 1u) << at;
    EXPECT_EQ(px[0x20], 1u);
}

TEST(TableCreation, RefusesToOverwriteAndChecksTheDefinition)
{
    TempFolder folder;
    const std::string db = folder.file("Robe.db");
    ASSERT_EQ(createTable(db, goodsTableDefinition()), Result::Ok);
    const auto before = readFile(db);
    const Status refused = createTable(db, goodsTableDefinition());
    EXPECT_EQ(refused, Result::FileExists);
    EXPECT_NE(refused.context().find("Robe"), std::string::npos);
    EXPECT_EQ(readFile(db), before);

    // Only the index file exists: still refused, and no table file is left behind.
    writeFile(folder.file("Ostalo.px"), {1, 2, 3});
    EXPECT_EQ(createTable(folder.file("Ostalo.db"), goodsTableDefinition()), Result::FileExists);
    EXPECT_FALSE(std::filesystem::exists(folder.file("Ostalo.db")));

    struct Case {
        const char* name;
        TableDefinition definition;
        ResultCode expected;
    };
    TableDefinition memo = goodsTableDefinition();
    memo.fields.push_back({"Opis", FieldType::Memo, 20});
    TableDefinition twice = goodsTableDefinition();
    twice.fields.push_back({"SIFRA", FieldType::Short, 0});
    TableDefinition noKey = goodsTableDefinition();
    noKey.keyFieldCount = 0;
    TableDefinition wide = goodsTableDefinition();
    wide.fields[1].size = 0;
    TableDefinition badName = goodsTableDefinition();
    badName.fields[1].name = " Naziv";
    TableDefinition cyrillic = goodsTableDefinition();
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
        EXPECT_EQ(createTable(folder.file("Nova.db"), c.definition), c.expected) << c.name;
        EXPECT_FALSE(std::filesystem::exists(folder.file("Nova.db"))) << c.name;
        EXPECT_FALSE(std::filesystem::exists(folder.file("Nova.px"))) << c.name;
    }
}

} // namespace
} // namespace velkaro::storage::testing
