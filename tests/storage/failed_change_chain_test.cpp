// A change that fails partway puts the open's chain summary back as it was, first keys
// included, also when the summary compacts its key buffer while the change goes on or while it
// is undone: after every failed attempt each record is found by its key, the next changes go
// where they belong, and the files are sound. The successful changes made before the failing
// one vary in number, so that the buffer's compaction falls at every point of a change.
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"

#include <set>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

class FailedChangeChain : public ::testing::Test {
protected:
    // 200 records with even keys 2 to 400: ascending inserts fill five blocks whole, block b
    // holding the keys from 80b + 2 on.
    static void SetUpTestSuite()
    {
        pristine_.make();
        GoodsTable table(pristine_.path());
        ASSERT_EQ(table.openResult_, Result::Ok);
        for (int k = 2; k <= 400; k += 2)
            ASSERT_EQ(table.insert(k, {"A", "kom", double(k), 1}), Result::Ok);
    }
    static void TearDownTestSuite() { pristine_.drop(); }

    // Move `round` takes a block's first record (its first key changes) to another block, or
    // below every key (the first block splits).
    std::pair<int, int> move(int round) const
    {
        const int block = round % 5;
        const int from = *model_.lower_bound(80 * block + 2);
        const int to = round % 3 == 0 ? -1 - round : 80 * ((block + 2) % 5) + 1 + 2 * round;
        return {from, to};
    }
    void moved(int from, int to)
    {
        model_.erase(from);
        model_.insert(to);
    }
    void expectAllFound(GoodsTable& table, const std::string& when)
    {
        for (int key : model_)
            ASSERT_EQ(table.seek(key), Result::Ok) << "key " << key << " " << when;
        ASSERT_EQ(table.keys(), std::vector<int>(model_.begin(), model_.end())) << when;
    }

    static inline SuiteTable pristine_;
    std::set<int> model_;
};

TEST_F(FailedChangeChain, EveryRecordIsFoundByItsKeyAfterEachFailedAttempt)
{
    int failures = 0;
    for (int before = 0; before < 24; ++before) {
        const std::string when = "after " + std::to_string(before) + " changes";
        MemoryFolder folder;
        const std::string db = folder.file("Robe.db");
        pristine_.copyTo(db);
        model_.clear();
        for (int k = 2; k <= 400; k += 2)
            model_.insert(k);
        FaultInjectingFileSystem faults(ThePosixFileSystem());
        GoodsTable table(db, false, OpenMode::ReadWrite, &faults);
        ASSERT_EQ(table.openResult_, Result::Ok);
        for (int round = 0; round < before; ++round) {
            const auto [from, to] = move(round);
            ASSERT_EQ(table.modify(from, to, {"M", "l", 1, 1}), Result::Ok) << when;
            moved(from, to);
        }
        // The next move fails first at every file call in turn.
        const auto [from, to] = move(before);
        bool done = false;
        for (long budget = 0; budget < 400 && !done; ++budget) {
            faults.failAfter(budget, EIO);
            done = table.modify(from, to, {"M", "l", 1, 1}) == Result::Ok;
            faults.failAfter(-1);
            if (!done) {
                ++failures;
                ASSERT_NO_FATAL_FAILURE(expectAllFound(table, when + ", the next failing at call " + std::to_string(budget)));
            }
        }
        ASSERT_TRUE(done) << when;
        moved(from, to);
        for (int key = 3; key < 400; key += 38) {
            ASSERT_EQ(table.insert(key, {"N", "kg", 1, 1}), Result::Ok) << key << " " << when;
            model_.insert(key);
        }
        ASSERT_NO_FATAL_FAILURE(expectAllFound(table, when + " and the inserts"));
        const std::vector<check::Problem> problems = check::CheckTable(db).problems;
        ASSERT_TRUE(problems.empty()) << when << ": " << problems.front().line();
    }
    EXPECT_GT(failures, 24);
}

} // namespace
} // namespace velkaro::storage::testing
