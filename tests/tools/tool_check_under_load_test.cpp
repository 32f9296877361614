// `velkaro-table check` while another process commits to the table in a loop: the check reads
// under the table's shared lock, as every reader does, so it only ever sees a state that a
// reader can see (a change whole or not at all, or a hot journal it checks as rolled back),
// and never reports damage that is not there.
#include "goods_engine_table.h"
#include "tool_runner.h"

#include "data/goods_table_definition.h"

#include <chrono>
#include <cstdio>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velkaro::tool::test {
namespace {

using namespace velkaro::storage;
class CheckUnderLoadTest : public ToolTest {};

TEST_F(CheckUnderLoadTest, ACheckDuringAnotherProcesssCommitsFindsNoProblem)
{
    const std::string db = path("Robe.db");
    ASSERT_TRUE(CreateTable(ThePosixFileSystem(), db, GoodsTableDefinition()).ok());
    {
        GoodsEngineTable table(db);
        ASSERT_EQ(table.result_, Result::Ok);
        for (int key = 2; key <= 2000; key += 2)
            ASSERT_EQ(table.insert(key), Result::Ok);
    }
    // Commits in a loop: a transaction that fills gaps in every block (splitting them), then
    // one that takes the same records out again, each writing many blocks and the index.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        GoodsEngineTable table(db);
        for (int round = 0; table.result_ == Result::Ok && round < 100000; ++round) {
            table.begin();
            for (int key = 1; key <= 1999; key += 8)
                table.insert(key);
            const ResultCode filled = table.commit();
            // Readers get their turn between two commits, as between two users' changes.
            ::usleep(1000);
            table.begin();
            for (int key = 1; key <= 1999; key += 8)
                table.remove(key);
            const ResultCode emptied = table.commit();
            ::usleep(1000);
            if (filled != Result::Ok || emptied != Result::Ok)
                ::_exit(1);
        }
        ::_exit(0);
    }
    int runs = 0;
    std::vector<std::string> reports;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < until && runs < 200) {
        const ToolRun run = RunTool({"check", db});
        ++runs;
        if (run.exitCode != 0 && reports.size() < 3)
            reports.push_back(run.out + run.err);
    }
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_GE(runs, 10);
    EXPECT_FALSE(WIFEXITED(status)) << "the other process stopped committing before the checks ended";
    std::printf("[ checks   ] %d checks during the other process's commits\n", runs);
    EXPECT_TRUE(reports.empty()) << reports.size() << " of " << runs << " checks reported problems, the first:\n"
                                 << reports.front();
    // Killed in the middle of a commit, perhaps: the check then judges the journal's rollback.
    const ToolRun after = RunTool({"check", db});
    EXPECT_EQ(after.exitCode, 0) << after.out << after.err;
}


// While another open holds the table write lock (a transaction under way), the check waits
// for it rather than read the files meanwhile, and then checks what its commit left.
TEST_F(CheckUnderLoadTest, ACheckWaitsForAChangeUnderWay)
{
    const std::string db = path("Robe.db");
    ASSERT_TRUE(CreateTable(ThePosixFileSystem(), db, GoodsTableDefinition()).ok());
    GoodsEngineTable table(db);
    ASSERT_EQ(table.result_, Result::Ok);
    ASSERT_EQ(table.begin(), Result::Ok);
    for (int key = 1; key <= 200; ++key)
        ASSERT_EQ(table.insert(key), Result::Ok);
    StartedTool check = StartTool({"check", db});
    ToolRun run;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_FALSE(ToolEnded(check, run)) << "the check did not wait for the change under way: " << run.out;
    ASSERT_EQ(table.commit(), Result::Ok);
    run = FinishTool(check);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("no problems found"), std::string::npos) << run.out;
}

} // namespace
} // namespace velkaro::tool::test
