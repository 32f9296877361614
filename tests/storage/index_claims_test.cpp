// An open that may write takes the block chain from the index file when the index agrees
// with the table as far as can be seen without reading table blocks. These index files pass
// those checks and still lie about the chain (blocks in another order, a first key or record
// counts that are not the blocks'), or are stale after a change that left the table's counts
// as they were: every way of reading must still give the table file's records at their own
// places, and the index is put right once a read has found it out.
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"

#include <functional>

namespace velkaro::storage::testing {
namespace {

constexpr std::size_t Entries = 0x800 + 6; // the first level-1 entry of the index file
constexpr std::size_t Entry = 8;           // key, block number, statistic, unused word
constexpr std::size_t IndexBlockSize = 0x800;
constexpr std::size_t EntriesPerIndexBlock = 255;

// Where level-1 entry `i` (0-based) lies in an index file of this engine's layout.
std::size_t LevelOneEntry(std::size_t i)
{
    return Entries + (i / EntriesPerIndexBlock) * IndexBlockSize + (i % EntriesPerIndexBlock) * Entry;
}

void PutSortable(std::vector<std::uint8_t>& b, std::size_t at, int v)
{
    const auto raw = static_cast<std::uint16_t>(static_cast<std::uint16_t>(v) ^ 0x8000u);
    b[at] = static_cast<std::uint8_t>(raw >> 8);
    b[at + 1] = static_cast<std::uint8_t>(raw);
}

// Keys 10, 20, ..., 3900: nine full blocks of 40 and a tenth of 30.
std::vector<int> TableKeys()
{
    std::vector<int> keys;
    for (int k = 10; k <= 3900; k += 10)
        keys.push_back(k);
    return keys;
}

struct Read {
    int key = 0;
    int sequence = 0;
};

Read Current(GoodsTable& table, ResultCode& result)
{
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    result = table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq);
    return Read{result == Result::Ok ? table.sifra(r) : 0, seq};
}

// The sequence numbers and keys the readings by sequence number and by key look at: places
// at the start, in the middle and at the end of `keys` (each key at most the last).
std::vector<int> SequenceProbes(const std::vector<int>& keys)
{
    const int n = static_cast<int>(keys.size());
    return {1, 40, 41, 120, 121, 200, n / 2, n / 2 + 1, n};
}
std::vector<int> KeyProbes(const std::vector<int>& keys)
{
    const std::size_t half = keys.size() / 2;
    return {10, 1200, 1205, 1610, 2005, 2010, 3900, keys[half], keys[half] + 1, keys.back()};
}

// Every way of reading the table, each on an open of its own (so that no claim was checked
// before it), against the keys the table file holds.
struct Reading {
    const char* name;
    std::function<void(GoodsTable&, const std::vector<int>& keys, const std::string& what)> check;
};

const Reading Readings[] = {
    {"forward from the start",
     [](GoodsTable& t, const std::vector<int>& keys, const std::string& what) {
         t.engine_.setToBegin(t.cursor_);
         RecordBuffer r;
         PositionMarker m;
         std::int32_t seq = 0;
         std::vector<int> read;
         while (t.engine_.readRecord(t.cursor_, ReadDirection::Next, LockMode::NoLock, r, m, seq) == Result::Ok) {
             read.push_back(t.sifra(r));
             EXPECT_EQ(seq, static_cast<std::int32_t>(read.size())) << what;
         }
         EXPECT_EQ(read, keys) << what;
     }},
    {"backward from the end",
     [](GoodsTable& t, const std::vector<int>& keys, const std::string& what) {
         t.engine_.setToEnd(t.cursor_);
         RecordBuffer r;
         PositionMarker m;
         std::int32_t seq = 0;
         std::vector<int> read;
         while (t.engine_.readRecord(t.cursor_, ReadDirection::Prior, LockMode::NoLock, r, m, seq) == Result::Ok) {
             EXPECT_EQ(seq, static_cast<std::int32_t>(keys.size() - read.size())) << what;
             read.insert(read.begin(), t.sifra(r));
         }
         EXPECT_EQ(read, keys) << what;
     }},
    {"by sequence number",
     [](GoodsTable& t, const std::vector<int>& keys, const std::string& what) {
         for (int seq : SequenceProbes(keys)) {
             ASSERT_EQ(t.engine_.setToSequenceNumber(t.cursor_, seq), Result::Ok) << what << ", " << seq;
             ResultCode result = Result::Ok;
             const Read read = Current(t, result);
             ASSERT_EQ(result, Result::Ok) << what << ", " << seq;
             EXPECT_EQ(read.key, keys[static_cast<std::size_t>(seq - 1)]) << what << ", " << seq;
             EXPECT_EQ(read.sequence, seq) << what;
         }
     }},
    {"by key",
     [](GoodsTable& t, const std::vector<int>& keys, const std::string& what) {
         for (int key : KeyProbes(keys)) {
             const auto at = std::lower_bound(keys.begin(), keys.end(), key);
             const bool present = at != keys.end() && *at == key;
             EXPECT_EQ(t.seek(key), present ? Result::Ok : Result::RecordNotFound) << what << ", " << key;
             RecordBuffer r;
             PositionMarker m;
             std::int32_t seq = 0;
             const ResultCode direction = t.engine_.readRecord(
                 t.cursor_, present ? ReadDirection::Current : ReadDirection::Next, LockMode::NoLock, r, m, seq);
             ASSERT_EQ(direction, Result::Ok) << what << ", " << key;
             EXPECT_EQ(t.sifra(r), *at) << what << ", " << key;
             EXPECT_EQ(seq, at - keys.begin() + 1) << what << ", " << key;
         }
     }},
};

struct TableImage {
    std::vector<std::uint8_t> db;
    std::vector<std::uint8_t> px;
};

class IndexClaims : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            GoodsTable table(dbPath_);
            ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
            for (int key : keys_)
                ASSERT_EQ(table.insert(key), Result::Ok);
            ASSERT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok);
        }
        files_ = TableImage{ReadFile(dbPath_), ReadFile(pxPath_)};
    }

    // Writes the files, reads them each way on an open of its own, and checks that the
    // index was taken as it was and put right once read.
    void readEveryWay(const std::vector<std::uint8_t>& db, const std::vector<std::uint8_t>& px,
                      const std::vector<int>& expected, const std::string& name)
    {
        for (const Reading& reading : Readings) {
            const std::string what = name + ", " + reading.name;
            WriteFile(dbPath_, db);
            WriteFile(pxPath_, px);
            GoodsTable table(dbPath_, false, OpenMode::ReadWrite);
            ASSERT_EQ(table.openResult_, Result::Ok) << what;
            // Else the open walked the table and these reads prove nothing about the claims.
            ASSERT_TRUE(ReadFile(pxPath_) == px) << what << ": the open did not take the index as it is";
            reading.check(table, expected, what);
            const std::vector<check::Problem> left = check::CheckTable(dbPath_).problems;
            EXPECT_TRUE(left.empty()) << what << ": the index was not put right: " << (left.empty() ? "" : left.front().line());
        }
        // Changes work on the table file's chain, and leave both files sound.
        WriteFile(pxPath_, px);
        GoodsTable table(dbPath_, false, OpenMode::ReadWrite);
        ASSERT_EQ(table.insert(5), Result::Ok) << name;
        EXPECT_EQ(table.engine_.deleteRecord(table.cursor_), Result::Ok) << name;
        EXPECT_EQ(table.keys(), expected) << name;
        const std::vector<check::Problem> problems = check::CheckTable(dbPath_).problems;
        EXPECT_TRUE(problems.empty()) << name << ": " << problems.front().line();
    }

    // Adds records with the keys from 4000 on; the table's keys.
    std::vector<int> grow(int records)
    {
        GoodsTable table(dbPath_, false);
        EXPECT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
        for (int key = 4000; key < 4000 + records; ++key)
            EXPECT_EQ(table.insert(key), Result::Ok);
        EXPECT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok);
        return table.keys();
    }
    // Adds records until the index has two levels.
    std::vector<int> growToTwoLevels()
    {
        const std::vector<int> many = grow(10400);
        EXPECT_GT(many.size(), 255u * 40u);
        EXPECT_EQ(ReadFile(pxPath_)[0x20], 2) << "two levels";
        return many;
    }

    MemoryFolder folder_;
    std::string dbPath_ = folder_.file("Robe.db");
    std::string pxPath_ = folder_.file("Robe.px");
    std::vector<int> keys_ = TableKeys();
    TableImage files_;
};

TEST_F(IndexClaims, ASoundIndexIsTakenAndReadsAreRight)
{
    readEveryWay(files_.db, files_.px, keys_, "sound index");
}

TEST_F(IndexClaims, AnIndexThatLiesAboutTheChainIsFoundOutByTheBlocks)
{
    struct Lie {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> apply;
    };
    const Lie lies[] = {
        {"blocks 4 and 5 in each other's place",
         [](auto& px) {
             PutSortable(px, Entries + 3 * Entry + 2, 5);
             PutSortable(px, Entries + 4 * Entry + 2, 4);
         }},
        {"block 6's first key lower than it is", [](auto& px) { PutSortable(px, Entries + 5 * Entry, 2005); }},
        // Not damage of block 2, whose keys run from 410 to 800: a claim that block 3's tells.
        {"block 3's first key among block 2's keys", [](auto& px) { PutSortable(px, Entries + 2 * Entry, 500); }},
        {"block 3 one record short, block 10 one over",
         [](auto& px) {
             PutSortable(px, Entries + 2 * Entry + 4, 39);
             PutSortable(px, Entries + 9 * Entry + 4, 31);
         }},
        {"block 1 one record short, block 10 one over",
         [](auto& px) {
             PutSortable(px, Entries + 0 * Entry + 4, 39);
             PutSortable(px, Entries + 9 * Entry + 4, 31);
         }},
    };
    for (const Lie& lie : lies) {
        std::vector<std::uint8_t> px = files_.px;
        lie.apply(px);
        readEveryWay(files_.db, px, keys_, lie.name);
    }
}

// The index of before a change that moved a record to another block: blocks, record count
// and key order as the table has them, the blocks' counts not. (A change does not flush the
// index file, so a power cut can leave it so.)
TEST_F(IndexClaims, AStaleIndexOfTheSameCountsIsFoundOutByTheBlocks)
{
    WriteFile(dbPath_, files_.db);
    WriteFile(pxPath_, files_.px);
    {
        GoodsTable table(dbPath_, false, OpenMode::ReadWrite);
        ASSERT_EQ(table.openResult_, Result::Ok);
        ASSERT_EQ(table.seek(20), Result::Ok);
        RecordBuffer r;
        PositionMarker m;
        std::int32_t seq = 0;
        ASSERT_EQ(table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::WriteLock, r, m, seq),
                  Result::Ok);
        ASSERT_EQ(table.engine_.modifyRecord(table.cursor_, table.record(3905), true), Result::Ok);
    }
    std::vector<int> expected = keys_;
    expected.erase(expected.begin() + 1);
    expected.push_back(3905);
    readEveryWay(ReadFile(dbPath_), files_.px, expected, "stale index");
}

// Over 255 blocks the index has two levels; the upper one is checked against the blocks below
// it, so that the claims of an index of this engine's own making are taken at any size.
TEST_F(IndexClaims, ATwoLevelIndexIsTakenAndFoundOutAsWell)
{
    const std::vector<int> many = growToTwoLevels();
    std::vector<std::uint8_t> px = ReadFile(pxPath_);
    PutSortable(px, Entries + 100 * Entry + 2, 102);
    PutSortable(px, Entries + 101 * Entry + 2, 101);
    WriteFile(pxPath_, px);
    GoodsTable table(dbPath_, false, OpenMode::ReadWrite);
    ASSERT_EQ(table.openResult_, Result::Ok);
    ASSERT_TRUE(ReadFile(pxPath_) == px) << "the open did not take the index as it is";
    EXPECT_EQ(table.keys(), many);
    ASSERT_EQ(table.engine_.setToSequenceNumber(table.cursor_, static_cast<std::int32_t>(many.size())), Result::Ok);
    ResultCode result = Result::Ok;
    EXPECT_EQ(Current(table, result).key, many.back());
    const std::vector<check::Problem> problems = check::CheckTable(dbPath_).problems;
    EXPECT_TRUE(problems.empty()) << problems.front().line();
}

// The open checks the index's upper levels and takes its level-1 entries a few at a time as
// reads need them: a lie in a part not yet taken is found when it is taken (a part not as
// this engine writes it) or when its blocks are read, and reads stay right either way.
TEST_F(IndexClaims, ALieInAPartOfTheIndexNotYetTakenIsFoundOutLater)
{
    const std::vector<int> many = growToTwoLevels();
    const TableImage grown{ReadFile(dbPath_), ReadFile(pxPath_)};
    const std::size_t blocksInUse = grown.db[0x0A] | (grown.db[0x0B] << 8);
    ASSERT_GT(blocksInUse, EntriesPerIndexBlock + 3) << "a second level-1 block";
    struct Lie {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> apply;
    };
    const auto copyEntry = [](std::vector<std::uint8_t>& px, std::size_t from, std::size_t to, std::size_t offset,
                              std::size_t size) {
        std::copy_n(px.begin() + static_cast<std::ptrdiff_t>(LevelOneEntry(from) + offset), size,
                    px.begin() + static_cast<std::ptrdiff_t>(LevelOneEntry(to) + offset));
    };
    const std::size_t second = EntriesPerIndexBlock; // the first entry of the second level-1 block
    const Lie lies[] = {
        {"two blocks of the second level-1 block in each other's place",
         [&](auto& px) {
             std::vector<std::uint8_t> was = px;
             copyEntry(px, second + 2, second + 1, 2, 2);
             std::copy_n(was.begin() + static_cast<std::ptrdiff_t>(LevelOneEntry(second + 1) + 2), 2,
                         px.begin() + static_cast<std::ptrdiff_t>(LevelOneEntry(second + 2) + 2));
         }},
        {"a block of the second level-1 block named in the first as well",
         [&](auto& px) { copyEntry(px, 10, second + 1, 2, 2); }},
        {"a first key in a later part of the first level-1 block not above the one before",
         [&](auto& px) { copyEntry(px, 99, 100, 0, 2); }},
        {"a block of the second level-1 block one record over, its level-2 sum as before",
         [&](auto& px) { PutSortable(px, LevelOneEntry(second + 1) + 4, 41); }},
    };
    for (const Lie& lie : lies) {
        std::vector<std::uint8_t> px = grown.px;
        lie.apply(px);
        ASSERT_NE(px, grown.px) << lie.name;
        readEveryWay(grown.db, px, many, lie.name);
    }
}

// A split of a table block whose level-1 index block is full splits that index block in half
// and leaves room in both: such an index, which only this engine's changes make, is taken at
// the open like a packed one, and lies in its level-1 blocks with room are found out as well.
TEST_F(IndexClaims, AnIndexWithRoomInItsLevelOneBlocksIsTakenAndFoundOut)
{
    std::vector<int> many = growToTwoLevels();
    const std::size_t packedSize = ReadFile(pxPath_).size();
    {
        GoodsTable table(dbPath_, false);
        ASSERT_EQ(table.insert(15), Result::Ok) << "a split of the first, full table block";
    }
    many.insert(many.begin() + 1, 15);
    const TableImage split{ReadFile(dbPath_), ReadFile(pxPath_)};
    ASSERT_EQ(split.px.size(), packedSize + IndexBlockSize) << "one level-1 block more than packed";
    // The second level-1 block: where it lies, and its entry count.
    const std::size_t second = 0x800 + IndexBlockSize;
    const std::size_t count = ((split.px[second + 4] | (split.px[second + 5] << 8)) / Entry) + 1;
    ASSERT_LT(count, EntriesPerIndexBlock) << "room left in it";
    const auto entry = [&](std::size_t i) { return second + 6 + i * Entry; };
    readEveryWay(split.db, split.px, many, "room in level-1 blocks");

    struct Lie {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> apply;
    };
    const Lie lies[] = {
        {"two blocks of the second level-1 block in each other's place",
         [&](auto& px) {
             std::swap_ranges(px.begin() + static_cast<std::ptrdiff_t>(entry(40) + 2),
                              px.begin() + static_cast<std::ptrdiff_t>(entry(40) + 4),
                              px.begin() + static_cast<std::ptrdiff_t>(entry(41) + 2));
         }},
        {"the second level-1 block claiming an entry more than it holds",
         [&](auto& px) {
             const std::size_t word = count * Entry;
             px[second + 4] = static_cast<std::uint8_t>(word);
             px[second + 5] = static_cast<std::uint8_t>(word >> 8);
         }},
    };
    for (const Lie& lie : lies) {
        std::vector<std::uint8_t> px = split.px;
        lie.apply(px);
        readEveryWay(split.db, px, many, lie.name);
    }
}

// The open takes the chain's total as level 2 states it, or as the table header counts it
// for an index of one level. When that falls short of the chain by more than the level-1
// entries a read takes at a time (a damaged table's header, and level 2 made to agree), a
// read that comes to the stated end takes the rest of the claims first, finds that they do
// not add up, and reads every record of the chain.
TEST_F(IndexClaims, AReadAtTheEndOfTheStatedTotalTakesEveryClaimFirst)
{
    constexpr int Shortfall = 2000;
    for (const int levels : {1, 2}) {
        WriteFile(dbPath_, files_.db);
        WriteFile(pxPath_, files_.px);
        const std::vector<int> many = levels == 1 ? grow(7600) : growToTwoLevels();
        std::vector<std::uint8_t> db = ReadFile(dbPath_);
        std::vector<std::uint8_t> px = ReadFile(pxPath_);
        ASSERT_EQ(px[0x20], levels);
        const std::size_t blocksInUse = db[0x0A] | (db[0x0B] << 8);
        ASSERT_GT(blocksInUse, Shortfall / 40 + 32);
        if (levels == 2) {
            // The first level-1 block's statistic in the root, which follows the level-1 blocks.
            const std::size_t levelOneBlocks = (blocksInUse + EntriesPerIndexBlock - 1) / EntriesPerIndexBlock;
            const std::size_t root = 0x800 + levelOneBlocks * IndexBlockSize + 6;
            const int stated = static_cast<int>(((px[root + 4] << 8) | px[root + 5]) ^ 0x8000);
            ASSERT_GT(stated, Shortfall);
            PutSortable(px, root + 4, stated - Shortfall);
        }
        const std::uint32_t records = db[6] | (db[7] << 8) | (db[8] << 16) | (static_cast<std::uint32_t>(db[9]) << 24);
        ASSERT_EQ(records, many.size());
        for (int i = 0; i < 4; ++i)
            db[6 + i] = static_cast<std::uint8_t>((records - Shortfall) >> (8 * i));
        for (const bool bySequence : {false, true}) {
            const std::string what = std::to_string(levels) + (bySequence ? " level(s), by sequence number" : " level(s), forward");
            WriteFile(dbPath_, db);
            WriteFile(pxPath_, px);
            GoodsTable table(dbPath_, false, OpenMode::ReadWrite);
            ASSERT_EQ(table.openResult_, Result::Ok) << what;
            ASSERT_TRUE(ReadFile(pxPath_) == px) << what << ": the open did not take the index as it is";
            if (bySequence) {
                ASSERT_EQ(table.engine_.setToSequenceNumber(table.cursor_, static_cast<std::int32_t>(many.size())), Result::Ok)
                    << what;
                ResultCode result = Result::Ok;
                EXPECT_EQ(Current(table, result).key, many.back()) << what;
            } else {
                EXPECT_EQ(table.keys(), many) << what;
            }
        }
    }
}

// A key so long that 7 entries fill an index block: a few hundred records make an index of
// three levels, whose level-1 blocks are taken one by one (a part never reaches past its
// level-1 block), and whose level-2 sums the root states.
TEST(IndexClaimsOfThreeLevels, AreTakenPartByPartAndFoundOutWhereTheyLie)
{
    constexpr std::size_t LongKeySize = 255;
    constexpr std::size_t LongEntrySize = LongKeySize + 6;
    constexpr std::size_t LongEntriesPerBlock = (IndexBlockSize - 6) / LongEntrySize;
    const auto entryAt = [](std::size_t i) {
        return Entries + (i / LongEntriesPerBlock) * IndexBlockSize + (i % LongEntriesPerBlock) * LongEntrySize;
    };
    const auto keyText = [](int n) {
        char key[16];
        std::snprintf(key, sizeof key, "Oznaka %04d", n);
        return std::string(key);
    };
    MemoryFolder folder;
    const std::string dbPath = folder.file("Dugi.db");
    const std::string pxPath = folder.file("Dugi.px");
    TableDefinition definition;
    definition.fields = {{"Oznaka", FieldType::Alpha, 255}, {"Kolicina", FieldType::Number, 0}};
    ASSERT_TRUE(CreateTable(ThePosixFileSystem(), dbPath, definition).ok());
    std::vector<std::string> keys;
    {
        GoodsTable table(dbPath, false);
        ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
        for (int n = 1; n <= 600; ++n) {
            RecordBuffer r;
            table.engine_.blankRecord(table.cursor_, r);
            FieldValue v;
            v.blank = false;
            v.text = keyText(n);
            ASSERT_EQ(table.engine_.putField(table.cursor_, r, 1, v), Result::Ok);
            ASSERT_EQ(table.engine_.insertRecord(table.cursor_, r), Result::Ok);
            keys.push_back(v.text);
        }
        ASSERT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok);
    }
    const std::vector<std::uint8_t> db = ReadFile(dbPath);
    const std::vector<std::uint8_t> sound = ReadFile(pxPath);
    ASSERT_EQ(sound[0x20], 3) << "three levels";

    const auto readAll = [&](GoodsTable& t, bool forward) {
        std::vector<std::string> read;
        forward ? t.engine_.setToBegin(t.cursor_) : t.engine_.setToEnd(t.cursor_);
        RecordBuffer r;
        PositionMarker m;
        std::int32_t seq = 0;
        FieldValue v;
        while (t.engine_.readRecord(t.cursor_, forward ? ReadDirection::Next : ReadDirection::Prior, LockMode::NoLock, r,
                                   m, seq)
               == Result::Ok) {
            t.engine_.getField(t.cursor_, r, 1, v);
            read.insert(forward ? read.end() : read.begin(), v.text);
        }
        return read;
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> apply;
    };
    const Case cases[] = {
        {"a sound index", [](auto&) {}},
        {"two blocks of the sixth level-1 block in each other's place",
         [&](auto& px) {
             std::swap_ranges(px.begin() + static_cast<std::ptrdiff_t>(entryAt(36) + LongKeySize),
                              px.begin() + static_cast<std::ptrdiff_t>(entryAt(36) + LongKeySize + 2),
                              px.begin() + static_cast<std::ptrdiff_t>(entryAt(37) + LongKeySize));
         }},
        {"a block of the ninth level-1 block one record short, its level-2 sum as before",
         [&](auto& px) { PutSortable(px, entryAt(58) + LongKeySize + 2, 6); }},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> px = sound;
        c.apply(px);
        for (const bool forward : {true, false}) {
            const std::string what = std::string(c.name) + (forward ? ", forward" : ", backward");
            WriteFile(dbPath, db);
            WriteFile(pxPath, px);
            GoodsTable table(dbPath, false, OpenMode::ReadWrite);
            ASSERT_EQ(table.openResult_, Result::Ok) << what;
            ASSERT_TRUE(ReadFile(pxPath) == px) << what << ": the open did not take the index as it is";
            EXPECT_EQ(readAll(table, forward), keys) << what;
            const std::vector<check::Problem> left = check::CheckTable(dbPath).problems;
            EXPECT_TRUE(left.empty()) << what << ": the index was not put right: " << (left.empty() ? "" : left.front().line());
        }
    }
}

// Records of four bytes: 510 fill a table block and 204 entries a level-1 block, so that the
// first level-1 block can hold more records than level 2's 16-bit statistic states. Then
// level 2 does not give the chain's total, and the open takes every level-1 entry at once.
TEST(IndexClaimsWithACappedSum, AreTakenWholeAtTheOpen)
{
    MemoryFolder folder;
    const std::string dbPath = folder.file("Kratki.db");
    const std::string pxPath = folder.file("Kratki.px");
    TableDefinition definition;
    definition.fields = {{"Broj", FieldType::Long, 0}};
    ASSERT_TRUE(CreateTable(ThePosixFileSystem(), dbPath, definition).ok());
    constexpr int TableRecords = 204 * 510 + 2000;
    {
        GoodsTable table(dbPath, false);
        ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
        RecordBuffer r;
        table.engine_.blankRecord(table.cursor_, r);
        FieldValue v;
        v.blank = false;
        for (int n = 1; n <= TableRecords; ++n) {
            v.integer = n;
            ASSERT_EQ(table.engine_.putField(table.cursor_, r, 1, v), Result::Ok);
            ASSERT_EQ(table.engine_.insertRecord(table.cursor_, r), Result::Ok);
        }
        ASSERT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok);
    }
    const std::vector<std::uint8_t> px = ReadFile(pxPath);
    ASSERT_EQ(px[0x20], 2) << "two levels";
    // The root's first entry: its statistic is capped.
    const std::size_t root = 0x800 + 0x800 * ((TableRecords / 510 + 1 + 203) / 204) + 6;
    ASSERT_EQ(((px[root + 6] << 8) | px[root + 7]) ^ 0x8000, 0xFFFF);

    GoodsTable table(dbPath, false, OpenMode::ReadWrite);
    ASSERT_EQ(table.openResult_, Result::Ok);
    ASSERT_TRUE(ReadFile(pxPath) == px) << "the open did not take the index as it is";
    std::uint32_t count = 0;
    ASSERT_EQ(table.engine_.recordCount(table.cursor_, count), Result::Ok);
    EXPECT_EQ(count, static_cast<std::uint32_t>(TableRecords));
    for (const int sequence : {1, 510 * 204, TableRecords}) {
        ASSERT_EQ(table.engine_.setToSequenceNumber(table.cursor_, sequence), Result::Ok) << sequence;
        RecordBuffer r;
        PositionMarker m;
        std::int32_t seq = 0;
        ASSERT_EQ(table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq), Result::Ok);
        FieldValue v;
        table.engine_.getField(table.cursor_, r, 1, v);
        EXPECT_EQ(v.integer, sequence);
    }
    // Nothing needed putting right: the index file is as the open found it.
    EXPECT_TRUE(ReadFile(pxPath) == px);
}

} // namespace
} // namespace velkaro::storage::testing
