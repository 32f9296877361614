// Between changes an open keeps the index file's image and the chain summary in memory and
// changes only what a change touches. The index file it keeps that way must hold what one
// built from scratch for the same table file holds, in this engine's layout (level-1 blocks
// may have room left), also when another open changed the table in between; an index with
// room left is kept as it is by the next open; and a change that fails leaves the remembered
// chain as it was.
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"
#include "data/storage/file_io.h"
#include "data/storage/index/kept_index_image.h"
#include "data/storage/layout/table_header.h"

#include <random>
#include <set>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t IndexHeaderProbe = 0x58;
constexpr std::size_t IndexHeaderSize = 0x800;

class KeptIndex : public ::testing::Test {
protected:
    // 12,000 records with even keys, in 300 full blocks: an index of two levels, with room for
    // odd keys between every two records. Made once and copied for each test.
    static void SetUpTestSuite()
    {
        pristine_.make();
        GoodsTable table(pristine_.path());
        ASSERT_EQ(table.openResult_, Result::Ok);
        ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
        for (int k = 2; k <= 24000; k += 2)
            ASSERT_EQ(table.insert(k, {"A", "kom", double(k), 1}), Result::Ok);
        ASSERT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok);
    }
    static void TearDownTestSuite() { pristine_.drop(); }
    void SetUp() override
    {
        pristine_.copyTo(db_);
        for (int k = 2; k <= 24000; k += 2)
            model_.insert(k);
    }

    // What an index file's bytes say about its own layout: whether it is laid out as this
    // engine writes an index (ReadOwnIndexLayout), its level-1 entries and their blocks' counts.
    struct OwnLayout {
        bool ours = false;
        std::vector<std::vector<std::uint8_t>> levelOne;
        std::vector<std::size_t> counts;
    };
    OwnLayout ownLayout(const std::vector<std::uint8_t>& index) const
    {
        const std::vector<std::uint8_t> table = ReadFile(db_);
        TableLayout tableLayout;
        IndexLayout indexLayout;
        OwnLayout layout;
        if (!ParseTableHeader(table.data(), table.size(), table.size(), tableLayout).ok()
            || !ParseIndexHeader(index.data(), index.size(), index.size(), tableLayout, indexLayout).ok())
            return layout;
        std::vector<const std::uint8_t*> entries;
        layout.ours = ReadOwnIndexLayout(index.data() + indexLayout.headerSize,
                                         (index.size() - indexLayout.headerSize) / indexLayout.blockSize,
                                         static_cast<std::uint16_t>(index[0x1E] | index[0x1F] << 8), index[0x20],
                                         static_cast<std::uint32_t>(index[6] | index[7] << 8 | index[8] << 16 | index[9] << 24),
                                         tableLayout, indexLayout, entries, layout.counts);
        for (const std::uint8_t* entry : entries)
            layout.levelOne.emplace_back(entry, entry + indexLayout.entrySize);
        return layout;
    }

    // The index file holds what an open that finds none builds for a copy of the table file:
    // the same level-1 entries (byte for byte), in this engine's layout, though its level-1
    // blocks may have room left where a build from scratch fills them; the header the same but
    // for the counts of its own blocks; the table as the model has it; and the checker finds
    // nothing wrong with either file.
    void expectIndexAsIfBuiltAnew(const std::string& when)
    {
        MemoryFolder other;
        fs::copy_file(db_, other.file("Robe.db"));
        {
            GoodsTable fresh(other.file("Robe.db"), false);
            ASSERT_EQ(fresh.openResult_, Result::Ok) << when;
            const std::vector<int> keys = fresh.keys();
            ASSERT_EQ(std::set<int>(keys.begin(), keys.end()), model_) << when;
        }
        std::vector<std::uint8_t> kept = ReadFile(px_);
        std::vector<std::uint8_t> built = ReadFile(other.file("Robe.px"));
        ASSERT_GT(kept.size(), IndexHeaderSize) << when;
        const OwnLayout keptLayout = ownLayout(kept);
        const OwnLayout builtLayout = ownLayout(built);
        ASSERT_TRUE(builtLayout.ours) << when << ": the index built from scratch";
        ASSERT_TRUE(keptLayout.ours) << when << ": the index is not laid out as this engine writes one";
        EXPECT_TRUE(keptLayout.levelOne == builtLayout.levelOne) << when << ": the level-1 entries";
        // The counts of the index's own blocks, and its change count, may differ.
        for (std::size_t at : {0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x1E, 0x1F, 0x20, 0x2D})
            kept[at] = built[at] = 0;
        EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + IndexHeaderProbe, built.begin())) << when << ": the header";
        const std::vector<check::Problem> problems = check::CheckTable(db_).problems;
        EXPECT_TRUE(problems.empty()) << when << ": " << problems.front().line();
    }

    ResultCode insert(GoodsTable& table, int key)
    {
        const ResultCode r = table.insert(key, {"N", "kg", double(key), 2});
        if (r == Result::Ok)
            model_.insert(key);
        return r;
    }
    ResultCode remove(GoodsTable& table, int key)
    {
        if (ResultCode r = table.seek(key); r != Result::Ok)
            return r;
        const ResultCode r = table.engine_.deleteRecord(table.cursor_);
        if (r == Result::Ok)
            model_.erase(key);
        return r;
    }
    // Removes the records the table holds with the keys from `first` to `last`, `step` apart.
    void removeHeld(GoodsTable& table, int first, int last, int step = 1)
    {
        for (int key = first; key <= last; key += step) {
            if (model_.count(key)) {
                ASSERT_EQ(remove(table, key), Result::Ok) << key;
            }
        }
    }
    ResultCode move(GoodsTable& table, int key, int newKey)
    {
        if (ResultCode r = table.seek(key); r != Result::Ok)
            return r;
        const ResultCode r = table.engine_.modifyRecord(table.cursor_, table.record(newKey, {"M", "l", 1, 1}), true);
        if (r == Result::Ok) {
            model_.erase(key);
            model_.insert(newKey);
        }
        return r;
    }
    // Odd keys not in the table yet, spread over it at random.
    std::vector<int> newKeys(std::size_t count)
    {
        std::vector<int> keys;
        std::uniform_int_distribution<int> any(0, 11999);
        while (keys.size() < count) {
            const int key = 2 * any(random_) + 1;
            if (!model_.count(key) && std::find(keys.begin(), keys.end(), key) == keys.end())
                keys.push_back(key);
        }
        return keys;
    }

    static inline SuiteTable pristine_;
    MemoryFolder folder_;
    std::string db_ = folder_.file("Robe.db");
    std::string px_ = folder_.file("Robe.px");
    std::set<int> model_;
    std::mt19937 random_{2024};
};

// One open through changes of every kind: splits all over the chain (moving the level-1
// entries after them), emptied blocks in the middle and at the start, records moved to other
// blocks, a transaction of many of them, and the table shrinking to a one-level index.
TEST_F(KeptIndex, AMixedRunLeavesTheEntriesOfTheIndexBuiltFromScratch)
{
    GoodsTable table(db_, false);
    ASSERT_EQ(table.openResult_, Result::Ok);

    for (int key : newKeys(150))
        ASSERT_EQ(insert(table, key), Result::Ok);
    expectIndexAsIfBuiltAnew("after single inserts that split blocks");

    // Whole blocks emptied: the first one (which takes over the next block's records) and a
    // run in the middle, then records moved below all keys and to the end.
    ASSERT_NO_FATAL_FAILURE(removeHeld(table, 1, 200));
    ASSERT_NO_FATAL_FAILURE(removeHeld(table, 9001, 9400));
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(move(table, 12000 + 2 * i, -1 - i), Result::Ok);
        ASSERT_EQ(move(table, 4000 + 2 * i, 30001 + i), Result::Ok);
    }
    expectIndexAsIfBuiltAnew("after emptied blocks and moved records");

    ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
    for (int key : newKeys(400))
        ASSERT_EQ(insert(table, key), Result::Ok);
    ASSERT_NO_FATAL_FAILURE(removeHeld(table, 15000, 15600, 2));
    ASSERT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok);
    expectIndexAsIfBuiltAnew("after a transaction");

    // Below 255 blocks the index has one level again.
    ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
    for (auto it = model_.lower_bound(6000); it != model_.end();) {
        const int key = *it++;
        ASSERT_EQ(remove(table, key), Result::Ok) << key;
    }
    ASSERT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok);
    ASSERT_LT(ReadFile(px_).size(), IndexHeaderSize + 2 * 2048u) << "one index block";
    for (int key : newKeys(60))
        ASSERT_EQ(insert(table, key), Result::Ok);
    expectIndexAsIfBuiltAnew("after the index lost its second level");
}

// Splits spread over a large table fill the level-1 index blocks unevenly: the next open
// keeps such an index as it is (its first change rewrites none of it), and the layout check
// that lets it do so refuses an index that is not one this engine writes.
TEST_F(KeptIndex, AnIndexWithRoomInItsBlocksIsKeptByTheNextOpen)
{
    {
        GoodsTable table(db_, false);
        ASSERT_EQ(table.openResult_, Result::Ok);
        for (int key : newKeys(300))
            ASSERT_EQ(insert(table, key), Result::Ok);
    }
    expectIndexAsIfBuiltAnew("after splits all over the table");
    const std::vector<std::uint8_t> before = ReadFile(px_);
    const OwnLayout layout = ownLayout(before);
    ASSERT_TRUE(layout.ours);
    ASSERT_GE(layout.counts.size(), 3u);
    const std::size_t capacity = (2048 - 6) / 8;
    ASSERT_TRUE(std::any_of(layout.counts.begin(), layout.counts.end() - 1, [&](std::size_t n) { return n < capacity; }))
        << "no level-1 block but the last has room: the case is not made";
    {
        GoodsTable table(db_, false);
        ASSERT_EQ(table.openResult_, Result::Ok);
        ASSERT_EQ(move(table, 20000, 20000), Result::Ok); // the record rewritten in place
    }
    EXPECT_TRUE(ReadFile(px_) == before) << "the next open rewrote the index";

    // Each fault makes the bytes one that this engine does not write.
    const std::size_t block2 = IndexHeaderSize + 2048;
    const struct {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    } faults[] = {
        {"a level-1 block's previous-block word", block2 + 2, 5},
        {"a level-1 block's entry count", block2 + 4, static_cast<std::uint8_t>(before[block2 + 4] - 8)},
        {"a byte after a level-1 block's last entry", block2 + 2047, 1},
        {"an entry's unknown word", block2 + 6 + 6, 1},
        {"a statistic in the root", before.size() - 2048 + 6 + 4 + 1, static_cast<std::uint8_t>(before[before.size() - 2048 + 6 + 4 + 1] + 1)},
        {"the header's entry count", 0x06, static_cast<std::uint8_t>(before[0x06] + 1)},
    };
    for (const auto& fault : faults) {
        std::vector<std::uint8_t> bytes = before;
        bytes[fault.at] = fault.value;
        EXPECT_FALSE(ownLayout(bytes).ours) << fault.what;
    }
}

// Filled in key order, an index whose last level-1 block holds one entry: single changes
// drop that block (the index falls back to one level) and make it again.
TEST_F(KeptIndex, TheLastLevelOneBlockGoesAndComesBackByItsOneEntry)
{
    fs::remove(db_);
    fs::remove(px_);
    model_.clear();
    const int capacity = (2048 - 6) / 8;
    const int records = 40 * (capacity + 1); // full blocks: one entry more than a level-1 block holds
    GoodsTable table(db_);
    ASSERT_EQ(table.openResult_, Result::Ok);
    ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
    for (int key = 1; key <= records; ++key)
        ASSERT_EQ(insert(table, key), Result::Ok);
    ASSERT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok);
    ASSERT_EQ(ReadFile(px_)[0x20], 2) << "two levels";
    expectIndexAsIfBuiltAnew("filled in key order");

    for (int key = records; key > records - 40; --key)
        ASSERT_EQ(remove(table, key), Result::Ok) << key;
    EXPECT_EQ(ReadFile(px_)[0x20], 1) << "one level";
    expectIndexAsIfBuiltAnew("after the last table block was emptied");

    ASSERT_EQ(insert(table, records + 1), Result::Ok);
    EXPECT_EQ(ReadFile(px_)[0x20], 2) << "two levels again";
    expectIndexAsIfBuiltAnew("after a record past the end");
}

// A change that adds and removes blocks at several places moves the level-1 entries between
// those places by different amounts; entries copied from the kept image must come from the
// right places. Each case is one transaction on the same open, checked before the next.
TEST_F(KeptIndex, BlocksAddedAndRemovedAtSeveralPlacesMoveTheEntriesBetweenThemRight)
{
    // Changes in their order: a key above 0 is inserted (it splits a full block); -k removes
    // the 100 keys from k on (at least one whole block freed).
    struct Case {
        const char* what;
        std::vector<int> changes;
    };
    const Case cases[] = {
        {"a split near the start, a block freed near the end", {3, -22400}},
        {"a block freed near the start, a split near the end", {-400, 23001}},
        {"a split near the end, then one near the start", {22001, 2001}},
        {"a block freed near the end, then a split near the start", {-19000, 1001}},
        {"splits around the end of the first level-1 index block", {20101, 20001, 20201}},
        {"splits and freed blocks, interleaved", {14001, -6000, 9001, -18000, 3001}},
        {"as many blocks freed as added, the chain's length unchanged", {-12000, 8001, -16000, 8201}},
    };
    GoodsTable table(db_, false);
    ASSERT_EQ(table.openResult_, Result::Ok);
    // A first single change leaves the open with its kept image.
    ASSERT_EQ(insert(table, 11001), Result::Ok);
    for (const Case& c : cases) {
        ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok) << c.what;
        for (int change : c.changes) {
            if (change > 0) {
                ASSERT_EQ(insert(table, change), Result::Ok) << c.what << ": " << change;
                continue;
            }
            ASSERT_NO_FATAL_FAILURE(removeHeld(table, -change, -change + 99)) << c.what;
        }
        ASSERT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok) << c.what;
        expectIndexAsIfBuiltAnew(c.what);
    }
    // The same as single changes, each its own commit.
    ASSERT_EQ(insert(table, 5), Result::Ok);
    ASSERT_NO_FATAL_FAILURE(removeHeld(table, 21000, 21099));
    ASSERT_EQ(insert(table, 23501), Result::Ok);
    expectIndexAsIfBuiltAnew("single changes");
}

// What one open keeps of the index must not outlive another open's changes of the table: its
// last change of each round only takes records out of blocks that keep others, so that it
// works out no more than one level-1 index block and the root, whose sums hold the other
// open's changes all over the table.
TEST_F(KeptIndex, AnotherOpensChangesAreNotWrittenOver)
{
    GoodsTable first(db_, false);
    GoodsTable second(db_, false);
    ASSERT_EQ(first.openResult_, Result::Ok);
    ASSERT_EQ(second.openResult_, Result::Ok);
    for (int round = 0; round < 3; ++round) {
        for (int key : newKeys(20))
            ASSERT_EQ(insert(first, key), Result::Ok);
        for (int key : newKeys(20))
            ASSERT_EQ(insert(second, key), Result::Ok);
        // A whole block emptied by the second open: the level-1 entries after it move.
        const int from = 3000 + 2000 * round;
        ASSERT_NO_FATAL_FAILURE(removeHeld(second, from, from + 99));
        for (int key = 20000 + 10 * round; key < 20010 + 10 * round; key += 2)
            ASSERT_EQ(remove(first, key), Result::Ok) << key;
        expectIndexAsIfBuiltAnew("round " + std::to_string(round));
    }
}

// An index file put back from an older copy behind the open's back (its header no longer the
// one the open's last change wrote) is compared whole again by the next change.
TEST_F(KeptIndex, AnIndexFilePutBackFromAnOlderCopyIsMadeRightByTheNextChange)
{
    GoodsTable table(db_, false);
    ASSERT_EQ(table.openResult_, Result::Ok);
    const std::vector<std::uint8_t> older = ReadFile(px_);
    for (int key : newKeys(40))
        ASSERT_EQ(insert(table, key), Result::Ok);
    WriteFile(px_, older);
    ASSERT_EQ(remove(table, 20000), Result::Ok);
    expectIndexAsIfBuiltAnew("after the older index file was put back");
}

// A change that moves a record out of a block it empties and then fails at any later call
// leaves the chain this open remembers as it was: the table reads as before, and the next
// change works from it.
TEST_F(KeptIndex, AChangeThatFailsLeavesTheChainAsItWas)
{
    FaultInjectingFileSystem faults(ThePosixFileSystem());
    GoodsTable table(db_, false, OpenMode::ReadWrite, &faults);
    ASSERT_EQ(table.openResult_, Result::Ok);
    // The last block holds one record, 24001; moving it below every key empties that block
    // and splits the first one.
    ASSERT_EQ(insert(table, 24001), Result::Ok);
    const std::vector<int> before(model_.begin(), model_.end());
    bool moved = false;
    for (long budget = 0; budget < 200 && !moved; ++budget) {
        faults.failAfter(budget, EIO);
        moved = move(table, 24001, -5) == Result::Ok;
        faults.failAfter(-1);
        if (!moved) {
            ASSERT_EQ(table.keys(), before) << "after failing at call " << budget;
        }
    }
    ASSERT_TRUE(moved);
    EXPECT_EQ(table.keys(), std::vector<int>(model_.begin(), model_.end()));
    for (int key : newKeys(10))
        ASSERT_EQ(insert(table, key), Result::Ok);
    expectIndexAsIfBuiltAnew("after the failed attempts");
}

} // namespace
} // namespace velkaro::storage::testing
