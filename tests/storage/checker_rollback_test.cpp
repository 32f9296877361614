// The table checker beside the journal of a change that was killed part way: before anything
// opens the table, it judges the files as the rollback will leave them, finds them valid, and
// the engine's rollback at the next open then leaves exactly the chain and the keys it
// predicted. A change is killed by the file layer at each of its calls in turn, so the journal
// is seen in every state a crash can leave it in (created, written, flushed, with the table
// half written, and the moments before it is emptied).
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"
#include "data/storage/file_io.h"
#include "data/storage/format/primary_index_path.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

Goods Article(int n) { return Goods{"Artikal " + std::to_string(n), "kom", double(n), 2.5}; }

struct Change {
    const char* name;
    int lastKey; // the table holds the even keys 2 .. lastKey before the change
    std::function<ResultCode(GoodsTable&)> run;
};

bool HasNote(const check::CheckResult& result, const std::string& words)
{
    for (const check::Problem& note : result.notes) {
        if (note.message.find(words) != std::string::npos)
            return true;
    }
    return false;
}

TEST(CheckerBesideAKilledChange, JudgesTheFilesAsTheRollbackWillLeaveThem)
{
    const Change changes[] = {
        // 40 records fill block 1: the 41st chains a new block and the file grows.
        {"ChainANewBlock", 80, [](GoodsTable& t) { return t.insert(100, Article(100)); }},
        {"InsertIntoABlock", 60, [](GoodsTable& t) { return t.insert(31, Article(31)); }},
        {"DeleteTheLastOfABlock", 82,
         [](GoodsTable& t) { return t.remove(82); }},
    };
    for (const Change& change : changes) {
        MemoryFolder folder;
        const std::string pristine = folder.file("Pristine.db");
        {
            GoodsTable table(pristine);
            ASSERT_EQ(table.openResult_, Result::Ok);
            for (int k = 2; k <= change.lastKey; k += 2)
                ASSERT_EQ(table.insert(k, Article(k)), Result::Ok) << k;
        }
        const std::string db = folder.file("Robe.db");
        int pending = 0;
        bool completed = false;
        for (long calls = 0; calls < 100 && !completed; ++calls) {
            fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
            fs::copy_file(PrimaryIndexPath(pristine), PrimaryIndexPath(db), fs::copy_options::overwrite_existing);
            ASSERT_NO_FATAL_FAILURE(RunInChildStoppedAfter(db, calls, change.run, completed))
                << change.name << ", call " << calls + 1;

            const std::string where = std::string(change.name) + ", killed at call " + std::to_string(calls + 1);
            const check::CheckResult predicted = check::CheckTable(db);
            EXPECT_TRUE(predicted.problems.empty()) << where << ": " << predicted.problems.front().line();
            if (HasNote(predicted, "a change is pending and will be rolled back at the next open"))
                ++pending;
            {
                GoodsTable reopened(db, false);
                ASSERT_EQ(reopened.openResult_, Result::Ok) << where;
            }
            ASSERT_FALSE(HasJournal(db)) << where;
            const check::CheckResult actual = check::CheckTable(db);
            EXPECT_TRUE(actual.problems.empty()) << where << ": " << actual.problems.front().line();
            EXPECT_TRUE(actual.notes.empty()) << where << ": " << actual.notes.front().line();
            EXPECT_EQ(predicted.chain, actual.chain) << where;
            EXPECT_EQ(predicted.keys, actual.keys) << where;
        }
        ASSERT_TRUE(completed) << change.name << " never completed";
        std::printf("[ journal  ] %s: %d kills left a pending change, each judged as its rollback left it\n", change.name, pending);
        EXPECT_GE(pending, 3) << change.name << ": the table written in place, flushed, and the journal emptied";
    }
}

} // namespace
} // namespace velkaro::storage::testing
