// Damaged table files are read as far as they can be and never written: an open for reading
// and writing verifies the table file, reads what it can and refuses every change with
// TableDamaged, leaving both files as they were; a change verifies again what it reads, so
// damage done after the open is caught too. The files are built byte by byte (three blocks:
// 40, 40 and 20 records) and then damaged the way real files were found damaged.
#include "raw_table_builder.h"
#include "storage_test_support.h"

#include <functional>

namespace velkaro::storage::testing {
namespace {

constexpr std::size_t Record = 51;
constexpr std::size_t Block = 0x800;
std::size_t BlockAt(std::size_t number) { return 0x800 + (number - 1) * Block; }
std::size_t RecordAt(std::size_t block, std::size_t index) { return BlockAt(block) + 6 + index * Record; }

void Put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Keys 10, 20, ..., 1000: blocks 1 and 2 full, block 3 with 20 records.
std::vector<int> HundredKeys()
{
    std::vector<int> keys;
    for (int i = 1; i <= 100; ++i)
        keys.push_back(i * 10);
    return keys;
}

// The records that reading the whole table gives, and the answer that ended the reading.
struct Reading {
    int records = 0;
    ResultCode end = Result::Ok;
};

Reading ReadAll(GoodsTable& table)
{
    Reading reading;
    table.engine_.setToBegin(table.cursor_);
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    while ((reading.end = table.engine_.readRecord(table.cursor_, ReadDirection::Next, LockMode::NoLock, r, m, seq))
           == Result::Ok)
        ++reading.records;
    return reading;
}

// Every sentence of the engine's last failure.
std::string FailureText(const NativeEngine& engine)
{
    std::string text;
    ErrorEntry entry;
    for (int i = 0; engine.lastErrorEntry(i, entry); ++i)
        text += engine.errorText(entry.code) + " | " + entry.context + "\n";
    return text;
}

class DamagedTable : public ::testing::Test {
protected:
    void SetUp() override { files_ = BuildRawGoodsTable({}, HundredKeys()); }
    void write(const std::vector<std::uint8_t>& db)
    {
        WriteFile(dbPath_, db);
        WriteFile(pxPath_, files_.px);
    }
    MemoryFolder folder_;
    std::string dbPath_ = folder_.file("Robe.db");
    std::string pxPath_ = folder_.file("Robe.px");
    RawTableFiles files_;
};

struct Damage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> apply;
    Reading reading;      // what reading the table gives, in either mode
    const char* finding;  // in the details of TableDamaged
};

const Damage Damages[] = {
    // Damage that reading passes over (counts limited to the capacity, header counts as hints).
    {"offset word -32768", [](auto& b) { Put16(b, BlockAt(1) + 4, 0x8000); }, {60, Result::EndOfTable},
     "Block 1's last-record offset word is -32768"},
    {"offset word not a whole record", [](auto& b) { Put16(b, BlockAt(1) + 4, 39 * Record + 1); },
     {100, Result::EndOfTable}, "offset word is 1990"},
    {"offset word beyond the capacity", [](auto& b) { Put16(b, BlockAt(3) + 4, 40 * Record); },
     {80, Result::CorruptBlock}, "Block 3's last-record offset word is 2040"},
    {"previous link", [](auto& b) { Put16(b, BlockAt(2) + 2, 0); }, {100, Result::EndOfTable},
     "Block 2's previous-block word is 0, not 1."},
    {"next link ends the chain early", [](auto& b) { Put16(b, BlockAt(2), 0); }, {80, Result::EndOfTable},
     "The blocks of the chain hold 80 records; the header (0x06) counts 100."},
    {"header record count", [](auto& b) { Put16(b, 0x06, 99); }, {100, Result::EndOfTable},
     "The blocks of the chain hold 100 records; the header (0x06) counts 99."},
    {"keys out of order inside a block",
     [](auto& b) { std::swap_ranges(b.begin() + RecordAt(2, 3), b.begin() + RecordAt(2, 4), b.begin() + RecordAt(2, 4)); },
     {40, Result::CorruptBlock}, "Block 2: the key of record 5 is not above the key of record 4."},
    {"last key above the next block's first key",
     [](auto& b) { std::copy(b.begin() + RecordAt(2, 1), b.begin() + RecordAt(2, 1) + 2, b.begin() + RecordAt(1, 39)); },
     {0, Result::CorruptBlock}, "The first key of block 2 is not above the last key of block 1."},
    {"more blocks counted than the file holds", [](auto& b) { Put16(b, 0x0C, 4); }, {100, Result::EndOfTable},
     "its header and the 4 blocks the header counts need"},
    // Damage that cuts the chain: the records before it are read, and the read after the last
    // of them says why there are no more.
    {"file cut inside block 3", [](auto& b) { b.resize(b.size() - 100); }, {80, Result::TruncatedFile},
     "The file is 8092 bytes long; its header and the 3 blocks the header counts need 8192."},
    {"first block beyond the blocks", [](auto& b) { Put16(b, 0x0E, 9); }, {0, Result::BrokenChain},
     "The header's first block is block 9, beyond the 3 blocks of the file."},
    {"next block beyond the blocks", [](auto& b) { Put16(b, BlockAt(1), 77); }, {40, Result::BrokenChain},
     "Block 1's next block is block 77, beyond the 3 blocks of the file."},
    {"chain loops", [](auto& b) { Put16(b, BlockAt(2), 1); }, {80, Result::BrokenChain},
     "Block 2's next block is block 1, which is in the chain already."},
    {"first keys out of order", [](auto& b) { std::copy(b.begin() + RecordAt(1, 0), b.begin() + RecordAt(1, 0) + 2, b.begin() + RecordAt(3, 0)); },
     {80, Result::BrokenChain}, "The first key of block 3 is not above the last key of block 2."},
};

TEST_F(DamagedTable, IsReadAsFarAsItCanBeAndNeverWritten)
{
    for (const Damage& damage : Damages) {
        std::vector<std::uint8_t> db = files_.db;
        damage.apply(db);
        write(db);
        {
            GoodsTable table(dbPath_, false, OpenMode::ReadOnly);
            ASSERT_EQ(table.openResult_, Result::Ok) << damage.name << ":\n" << FailureText(table.engine_);
            const Reading reading = ReadAll(table);
            EXPECT_EQ(reading.records, damage.reading.records) << damage.name << " (read-only)";
            EXPECT_EQ(reading.end, damage.reading.end) << damage.name << " (read-only)";
        }
        GoodsTable table(dbPath_, false, OpenMode::ReadWrite);
        ASSERT_EQ(table.openResult_, Result::Ok) << damage.name << ":\n" << FailureText(table.engine_);
        TableDescription description;
        table.engine_.describe(table.cursor_, description);
        EXPECT_FALSE(description.readOnly) << damage.name << ": the open may write, so changes reach the engine";
        const Reading reading = ReadAll(table);
        EXPECT_EQ(reading.records, damage.reading.records) << damage.name;
        EXPECT_EQ(reading.end, damage.reading.end) << damage.name;

        EXPECT_EQ(table.insert(5), Result::TableDamaged) << damage.name;
        const std::string text = FailureText(table.engine_);
        EXPECT_NE(text.find(damage.finding), std::string::npos) << damage.name << ":\n" << text;
        EXPECT_NE(text.find("Robe.db"), std::string::npos) << damage.name << ":\n" << text;
        if (damage.reading.records > 0) {
            ASSERT_EQ(table.engine_.setToSequenceNumber(table.cursor_, 1), Result::Ok) << damage.name;
            RecordBuffer r;
            PositionMarker m;
            std::int32_t seq = 0;
            EXPECT_EQ(table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::WriteLock, r, m, seq),
                      Result::TableDamaged)
                << damage.name << ": locking a record to change it";
            ASSERT_EQ(table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq), Result::Ok);
            EXPECT_EQ(table.engine_.modifyRecord(table.cursor_, r, true), Result::TableDamaged) << damage.name;
            EXPECT_EQ(table.engine_.deleteRecord(table.cursor_), Result::TableDamaged) << damage.name;
        }
        EXPECT_TRUE(ReadFile(dbPath_) == db) << damage.name << ": the table file was written";
        EXPECT_TRUE(ReadFile(pxPath_) == files_.px) << damage.name << ": the index file was written";
    }
}

TEST_F(DamagedTable, TheRefusalSaysWhatToRun)
{
    const std::string text = std::string(ResultText(Result::TableDamaged));
    EXPECT_NE(text.find("damaged"), std::string::npos) << text;
    EXPECT_NE(text.find("velkaro-table check"), std::string::npos) << text;
    EXPECT_NE(text, std::string(ResultText(0xFFFF)));
}

// Another program damages the file while the table is open for writing; the open found it
// sound, so each change checks what it reads itself.
TEST_F(DamagedTable, DamageAfterTheOpenIsFoundByTheChange)
{
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> apply;
        int key; // inserted: 415 goes into the full block 2, which splits and relinks block 3
        const char* finding;
    };
    const Case cases[] = {
        {"offset word of the block changed", [](auto& b) { Put16(b, BlockAt(2) + 4, 39 * Record + 7); }, 415,
         "Block 2's last-record offset word is 1996"},
        {"offset word of the neighbour relinked", [](auto& b) { Put16(b, BlockAt(3) + 4, 20 * Record + 7); }, 415,
         "Block 3's last-record offset word is 1027"},
        {"keys out of order in the block changed",
         [](auto& b) { std::swap_ranges(b.begin() + RecordAt(1, 0), b.begin() + RecordAt(1, 1), b.begin() + RecordAt(1, 1)); },
         5, "Block 1: the key of record 2 is not above the key of record 1."},
        {"previous link of the block changed", [](auto& b) { Put16(b, BlockAt(3) + 2, 1); }, 905,
         "Block 3's previous-block word is 1, not 2."},
        {"header record count", [](auto& b) { Put16(b, 0x06, 103); }, 5, "the header (0x06) counts 103"},
        {"chain cut", [](auto& b) { Put16(b, BlockAt(2), 7); }, 5, "Block 2's next block is block 7"},
    };
    for (const Case& c : cases) {
        write(files_.db);
        GoodsTable table(dbPath_, false, OpenMode::ReadWrite);
        ASSERT_EQ(table.openResult_, Result::Ok) << c.name;
        ASSERT_EQ(table.insert(1001), Result::Ok) << c.name << ": the table is sound at first";
        std::vector<std::uint8_t> db = ReadFile(dbPath_);
        const std::vector<std::uint8_t> px = ReadFile(pxPath_);
        c.apply(db);
        WriteFile(dbPath_, db);
        EXPECT_EQ(table.insert(c.key), Result::TableDamaged) << c.name;
        const std::string text = FailureText(table.engine_);
        EXPECT_NE(text.find(c.finding), std::string::npos) << c.name << ":\n" << text;
        EXPECT_TRUE(ReadFile(dbPath_) == db) << c.name << ": the table file was written";
        EXPECT_TRUE(ReadFile(pxPath_) == px) << c.name << ": the index file was written";
    }
}

// Only the table file is the truth: an index that differs from it is put right, as before.
TEST_F(DamagedTable, ADamagedIndexAloneIsRepairedNotRefused)
{
    std::vector<std::uint8_t> px = files_.px;
    px[BlockAt(1) + 6 + 2 + 2 + 1] ^= 0x01; // a statistic of the first index entry
    WriteFile(dbPath_, files_.db);
    WriteFile(pxPath_, px);
    GoodsTable table(dbPath_, false, OpenMode::ReadWrite);
    ASSERT_EQ(table.openResult_, Result::Ok);
    EXPECT_TRUE(ReadFile(pxPath_) == files_.px) << "the open rewrote the index from the table";
    EXPECT_EQ(table.insert(5), Result::Ok);
    EXPECT_EQ(ReadAll(table).records, 101);
}

} // namespace
} // namespace velkaro::storage::testing
