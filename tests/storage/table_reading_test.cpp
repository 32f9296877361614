// Reading tables written elsewhere: every format version (with both 7.x table-name lengths)
// and every block size code, and damaged headers that must each give their own engine error
// (damaged blocks and chains: damaged_table_test.cpp).
#include "raw_table_builder.h"
#include "storage_test_support.h"

#include <cerrno>
#include <functional>

namespace velkaro::storage::testing {
namespace {

// Writes table files built as raw bytes by BuildRawGoodsTable, opens them through the engine, and
// compares what is read, or the error reported, with what went into the files. SomeKeys supplies
// the record keys, i * 3 - 100 for index i: -100, -97 and so on, rising without repeats, negative
// up to index 33 and never 0. The damage tests alter a sound table's bytes before writing them.
// The last test drives NativeEngine directly and shows the order its calls need: start,
// openDatabase, openTable, then the cursor calls until closeCursor.
std::vector<int> SomeKeys(int count)
{
    std::vector<int> keys(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        keys[static_cast<std::size_t>(i)] = i * 3 - 100;
    return keys;
}

TEST(TableReading, EveryVersionAndBlockSize)
{
    struct Case {
        const char* name;
        RawTableOptions options;
        std::uint16_t codePage;
    };
    // In the 3.0 and 3.5 rows the last option is 0, yet code page 437 is expected. In the other
    // rows the expected code page is the one given in the options.
    const std::vector<Case> cases = {
        {"3.0", {0x03, 2, 79, 0x800, 0}, 437},
        {"3.5", {0x04, 1, 79, 0x800, 0}, 437},
        {"4.x", {0x09, 2, 79, 0x800, 1250}, 1250},
        {"5.x", {0x0B, 4, 79, 0x800, 852}, 852},
        {"7.x name 261", {0x0C, 16, 261, 0x1000, 1250}, 1250},
        {"7.x name 271", {0x0C, 8, 271, 0x1000, 1252}, 1252},
        {"block code 3", {0x09, 3, 79, 0x800, 1250}, 1250},
        {"block code 32", {0x09, 32, 79, 0x800, 1250}, 1250},
    };
    // 700 records of 51 bytes are 35700 bytes, more than 32 KB, so even with block code 32 the
    // table needs a second block.
    const std::vector<int> keys = SomeKeys(700);
    for (const Case& c : cases) {
        MemoryFolder folder;
        RawTableFiles files = BuildRawGoodsTable(c.options, keys);
        WriteFile(folder.file("Robe.db"), files.db);
        WriteFile(folder.file("Robe.px"), files.px);
        GoodsTable table(folder.file("Robe.db"), false, OpenMode::ReadOnly);
        ASSERT_EQ(table.openResult_, Result::Ok) << c.name;
        TableDescription description;
        ASSERT_EQ(table.engine_.describe(table.cursor_, description), Result::Ok) << c.name;
        EXPECT_EQ(description.codePage, c.codePage) << c.name;
        ASSERT_EQ(description.fields.size(), 5u) << c.name;
        EXPECT_EQ(description.fields[2].name, "Jed_mere") << c.name;
        EXPECT_EQ(table.keys(), keys) << c.name;
        std::uint32_t count = 0;
        table.engine_.recordCount(table.cursor_, count);
        EXPECT_EQ(count, keys.size()) << c.name;
        // Sequence numbers start at 1, so 500 is keys[499], which is 499 * 3 - 100 = 1397. The
        // record's name is then N1397 and its quantity 1397.
        ASSERT_EQ(table.engine_.setToSequenceNumber(table.cursor_, 500), Result::Ok) << c.name;
        RecordBuffer r;
        PositionMarker m;
        std::int32_t seq = 0;
        ASSERT_EQ(table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq), Result::Ok);
        EXPECT_EQ(seq, 500) << c.name;
        EXPECT_EQ(table.sifra(r), keys[499]) << c.name;
        EXPECT_EQ(table.goods(r).naziv, "N" + std::to_string(keys[499])) << c.name;
        EXPECT_EQ(table.goods(r).kolicina, double(keys[499])) << c.name;
    }
}

TEST(TableReading, DamagedFilesGiveTheirOwnErrors)
{
    const RawTableFiles good = BuildRawGoodsTable({}, SomeKeys(100));
    using Damage = std::function<void(std::vector<std::uint8_t>&)>;
    struct Case {
        const char* name;
        Damage damage;
        ResultCode expected;
    };
    // Stores the low byte first: 0xFF00 at 0x02 puts 0x00 in byte 2 and 0xFF in byte 3.
    auto w16 = [](std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    // Similar damage must still be told apart. Forty bytes of text are no table at all, while a
    // table cut at 0x400 is a truncated one. A record size of 50 disagrees with the fields' sum of
    // 51, but a short field of size 3 is a corrupt header, although it upsets the sum too.
    const std::vector<Case> cases = {
        {"empty file", [](auto& b) { b.clear(); }, Result::NotATable},
        {"text file", [](auto& b) { b.assign(40, 'x'); }, Result::NotATable},
        {"cut inside the header", [](auto& b) { b.resize(0x400); }, Result::TruncatedFile},
        {"an index file's type", [](auto& b) { b[0x04] = 1; }, Result::NotATable},
        {"unkeyed table", [](auto& b) { b[0x04] = 2; }, Result::NotKeyed},
        {"unknown version", [](auto& b) { b[0x39] = 0x42; }, Result::UnknownVersion},
        {"unknown field type", [](auto& b) { b[0x78 + 4] = 0x07; }, Result::UnknownFieldType},
        {"record size not the field sum", [&](auto& b) { w16(b, 0x00, 50); }, Result::RecordSizeMismatch},
        {"block size code 0", [](auto& b) { b[0x05] = 0; }, Result::CorruptHeader},
        {"block size code 33", [](auto& b) { b[0x05] = 33; }, Result::CorruptHeader},
        {"no fields", [](auto& b) { b[0x21] = 0; }, Result::CorruptHeader},
        {"more key fields than fields", [](auto& b) { b[0x23] = 9; }, Result::CorruptHeader},
        {"header size beyond the file", [&](auto& b) { w16(b, 0x02, 0xFF00); }, Result::TruncatedFile},
        {"header size too small", [&](auto& b) { w16(b, 0x02, 0x40); }, Result::CorruptHeader},
        {"field names missing", [](auto& b) { std::fill(b.begin() + 0xE9, b.begin() + 0x120, 0); }, Result::CorruptHeader},
        {"encrypted", [&](auto& b) { b[0x5C] = 1; }, Result::EncryptedTable},
        {"short field of size 3", [](auto& b) { b[0x79] = 3; }, Result::CorruptHeader},
    };
    for (const Case& c : cases) {
        MemoryFolder folder;
        std::vector<std::uint8_t> db = good.db;
        c.damage(db);
        WriteFile(folder.file("Robe.db"), db);
        // The index file stays intact, so the error has to come from the table file.
        WriteFile(folder.file("Robe.px"), good.px);
        for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
            GoodsTable table(folder.file("Robe.db"), false, mode);
            EXPECT_EQ(table.openResult_, c.expected) << c.name;
            ErrorEntry first, context;
            ASSERT_TRUE(table.engine_.lastErrorEntry(0, first)) << c.name;
            EXPECT_EQ(first.code, c.expected) << c.name;
            ASSERT_TRUE(table.engine_.lastErrorEntry(1, context)) << c.name;
            EXPECT_NE(context.context.find("Robe.db"), std::string::npos) << c.name << ": " << context.context;
            // 0xFFFF serves as a code without a text of its own, so an equal text would mean the
            // expected code has none either.
            EXPECT_NE(table.engine_.errorText(c.expected), table.engine_.errorText(0xFFFF)) << c.name << " has its own text";
        }
    }
}

TEST(TableReading, DamageInsideABlockIsFoundWhenRead)
{
    MemoryFolder folder;
    RawTableFiles files = BuildRawGoodsTable({}, SomeKeys(100));
    // Two records of block 2 swapped: out of order inside the block.
    std::vector<std::uint8_t>& db = files.db;
    // Block 2 starts at 0x1000, and its 51-byte records follow 6 bytes of block header. The fourth
    // and sixth records trade places: with 40 records to a block their keys are 29 and 35, so the
    // block now runs 26, 35, 32, 29, 38. Sizes and counts stay right; only the order is wrong.
    std::swap_ranges(db.begin() + 0x1000 + 6 + 51 * 3, db.begin() + 0x1000 + 6 + 51 * 4, db.begin() + 0x1000 + 6 + 51 * 5);
    WriteFile(folder.file("Robe.db"), db);
    WriteFile(folder.file("Robe.px"), files.px);
    GoodsTable table(folder.file("Robe.db"), false, OpenMode::ReadOnly);
    ASSERT_EQ(table.openResult_, Result::Ok);
    EXPECT_EQ(table.engine_.setToSequenceNumber(table.cursor_, 10), Result::Ok) << "block 1 is fine";
    // Record 50 is the tenth of block 2 and was not moved. It fails all the same, because the
    // order is checked for the block and not just for the record asked for.
    EXPECT_EQ(table.engine_.setToSequenceNumber(table.cursor_, 50), Result::CorruptBlock);
    ErrorEntry entry;
    ASSERT_TRUE(table.engine_.lastErrorEntry(2, entry));
    EXPECT_NE(entry.context.find("Block 2"), std::string::npos) << entry.context;
}

TEST(TableReading, MissingFileAndWrongArguments)
{
    MemoryFolder folder;
    NativeEngine engine;
    DatabaseHandle db = 0;
    CursorHandle cursor = 0;
    EXPECT_EQ(engine.openDatabase("", "", db), Result::NotStarted);
    ASSERT_EQ(engine.start(EngineLanguage), Result::Ok);
    EXPECT_EQ(engine.start(EngineLanguage), Result::AlreadyStarted);
    ASSERT_EQ(engine.openDatabase("", folder.path().string(), db), Result::Ok);
    EXPECT_EQ(engine.openTable(db, "Robe.db", "NATIVE", "", OpenMode::ReadWrite, ShareMode::Shared, cursor),
              Result::FileNotFound);
    ErrorEntry entry;
    ASSERT_TRUE(engine.lastErrorEntry(0, entry));
    EXPECT_EQ(entry.code, Result::FileNotFound);
    // Entry 0 has the engine's code and no system error; the errno value is in entry 1, together
    // with the path.
    EXPECT_EQ(entry.nativeCode, 0);
    ASSERT_TRUE(engine.lastErrorEntry(1, entry));
    EXPECT_EQ(entry.nativeCode, ENOENT);
    EXPECT_NE(entry.context.find("Table: "), std::string::npos);
    EXPECT_NE(entry.context.find("Robe.db"), std::string::npos);
    // From here on the file exists, so the next refusal is about the driver name alone.
    CreateTable(ThePosixFileSystem(), folder.file("Robe.db"), GoodsTableDefinition());
    EXPECT_EQ(engine.openTable(db, "Robe.db", "OTHER", "", OpenMode::ReadWrite, ShareMode::Shared, cursor),
              Result::UnknownDriver);
    ASSERT_EQ(engine.openTable(db, "Robe.db", "NATIVE", "", OpenMode::ReadWrite, ShareMode::Shared, cursor), Result::Ok);
    EXPECT_FALSE(engine.lastErrorEntry(0, entry)) << "a success clears the entries";
    RecordBuffer record;
    PositionMarker marker;
    std::int32_t sequence = 0;
    // A newly opened cursor stands before the first record, and in an empty table the first step
    // forward already reaches the end.
    EXPECT_EQ(engine.readRecord(cursor, ReadDirection::Next, LockMode::NoLock, record, marker, sequence), Result::EndOfTable);
    EXPECT_EQ(engine.closeCursor(cursor), Result::Ok);
    // Closing ends the handle's validity, so a second close is refused.
    EXPECT_EQ(engine.closeCursor(cursor), Result::InvalidHandle);
}

} // namespace
} // namespace velkaro::storage::testing
