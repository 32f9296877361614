// Text in the table's code page: Serbian Latin letters in code pages 1250 and 852, the
// check bytes of "Čaša", refusal of characters a code page lacks, '?' substitution.
#include "storage_test_support.h"

namespace velkaro::storage::testing {
namespace {

// Ten letters of two bytes each in UTF-8 and a space: 21 bytes here, 11 once every character takes
// a single byte.
const std::string SerbianLetters = "čćđšž ČĆĐŠŽ";

class CodePages : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(CodePages, SerbianLettersRoundTrip)
{
    MemoryFolder folder;
    TableDefinition definition = GoodsTableDefinition();
    // Set before the table is created; the opens below pass no code page of their own.
    definition.codePage = GetParam();
    const std::string db = folder.file("Robe.db");
    ASSERT_EQ(CreateTable(ThePosixFileSystem(), db, definition), Result::Ok);
    GoodsTable table(db, false);
    ASSERT_EQ(table.openResult_, Result::Ok);
    ASSERT_EQ(table.insert(1, {SerbianLetters, "kom", 1, 1}), Result::Ok);
    ASSERT_EQ(table.insert(2, {"Čaša", "kom", 1, 1}), Result::Ok);
    // A second table object on the same file reads the record back, so the comparison does not
    // rest on the writer's own buffers.
    GoodsTable reader(db, false, OpenMode::ReadOnly);
    ASSERT_EQ(reader.seek(1), Result::Ok);
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    ASSERT_EQ(reader.engine_.readRecord(reader.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq), Result::Ok);
    EXPECT_EQ(reader.goods(r).naziv, SerbianLetters);
    // Each character one byte in the file.
    std::string tableText;
    ASSERT_EQ(reader.engine_.toTableText(reader.cursor_, SerbianLetters, false, tableText), Result::Ok);
    EXPECT_EQ(tableText.size(), 11u);
    std::string back;
    reader.engine_.fromTableText(reader.cursor_, tableText, back);
    EXPECT_EQ(back, SerbianLetters);
    EXPECT_TRUE(reader.engine_.canHold(reader.cursor_, U'đ'));
    EXPECT_FALSE(reader.engine_.canHold(reader.cursor_, U'Ж'));
    // A character the code page lacks: refused, or '?' when substitution is asked for.
    EXPECT_EQ(reader.engine_.toTableText(reader.cursor_, "aЖb", false, tableText), Result::TextNotInCodePage);
    ASSERT_EQ(reader.engine_.toTableText(reader.cursor_, "aЖb€", true, tableText), Result::Ok);
    // Only the first three bytes are compared, because the fourth depends on the page: 1250 has a
    // euro sign, 852 has none and gives '?'.
    EXPECT_EQ(tableText.substr(0, 3), "a?b");
    RecordBuffer record = table.record(3);
    // Kept to show that a refused putField leaves the whole record as it was, with no part of the
    // text written into it.
    const RecordBuffer before = record;
    FieldValue value;
    value.blank = false;
    value.text = "Жаба";
    EXPECT_EQ(table.engine_.putField(table.cursor_, record, 2, value), Result::TextNotInCodePage);
    EXPECT_EQ(record, before);
}

INSTANTIATE_TEST_SUITE_P(SerbianLatin, CodePages, ::testing::Values(1250, 852));

TEST(CodePageBytes, CheckValueAndCodePageWithoutTheLetters)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    {
        // The inner block ends the table object's life before the file is read directly.
        GoodsTable table(db);
        ASSERT_EQ(table.insert(1, {"Čaša", std::nullopt, std::nullopt, std::nullopt}), Result::Ok);
    }
    const auto bytes = ReadFile(db);
    // The range runs from 0x808 up to 0x826, 30 bytes. The expected value is "Čaša" in code page
    // 1250, four bytes, filled with zeros to the same 30, so anything left behind the text would
    // fail too.
    const std::vector<std::uint8_t> naziv(bytes.begin() + 0x800 + 6 + 2, bytes.begin() + 0x800 + 6 + 32);
    std::vector<std::uint8_t> expected = {0xC8, 0x61, 0x9A, 0x61};
    expected.resize(30, 0);
    EXPECT_EQ(naziv, expected);

    TableDefinition western = GoodsTableDefinition();
    western.codePage = 1252;
    ASSERT_EQ(CreateTable(ThePosixFileSystem(), folder.file("West.db"), western), Result::Ok);
    GoodsTable table(folder.file("West.db"), false);
    // Code page 1252 shares š with 1250 but has neither č nor đ, so the answer has to differ
    // letter by letter.
    EXPECT_TRUE(table.engine_.canHold(table.cursor_, U'š'));
    EXPECT_FALSE(table.engine_.canHold(table.cursor_, U'č'));
    EXPECT_FALSE(table.engine_.canHold(table.cursor_, U'đ'));
}

} // namespace
} // namespace velkaro::storage::testing
