// import as one transaction: killed at any flush it leaves the table exactly as it was and
// can simply be run again; it makes one journal's flushes and one table flush; it runs while
// another process has the table open, which sees none of the rows or all of them; and it
// waits a bounded time for a table that another is changing, then says who that is.
#include "tool_runner.h"
#include "support/goods_table_file.h"
#include "support/lock_holder_text.h"

#include "data/storage/native_engine.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <random>
#include <set>
#include <unistd.h>

namespace velkaro::tool::test {
namespace {

using namespace storage;

// Rows with the keys `from` .. `to`, in a shuffled order (so that the import splits blocks).
std::string GoodsCsv(int from, int to)
{
    std::vector<int> keys;
    for (int k = from; k <= to; ++k) {
        keys.push_back(k);
    }
    std::mt19937 random(static_cast<unsigned>(from * 31 + to));
    std::shuffle(keys.begin(), keys.end(), random);
    std::string csv = "Sifra,Naziv,Jed_mere,Kolicina,Cena\n";
    for (int k : keys) {
        csv += std::to_string(k) + ",Artikal " + std::to_string(k) + ",kom," + std::to_string(k % 97) + ",2.5\n";
    }
    return csv;
}

class ImportTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        ASSERT_EQ(RunTool({"create", db()}).exitCode, 0);
        ASSERT_EQ(import(GoodsCsv(1, 50)).exitCode, 0);
    }
    std::string db() const { return path("Robe.db"); }
    ToolRun import(const std::string& csv, const Environment& environment = {})
    {
        WriteFile(path("in.csv"), csv);
        return RunTool({"import", db(), path("in.csv")}, environment);
    }
};

TEST_F(ImportTest, KilledAtAnyFlushItLeavesTheTableExactlyAsBeforeAndRunsAgain)
{
    const Bytes table = ReadBytes(db());
    const Bytes index = ReadBytes(path("Robe.px"));
    const std::string exported = RunTool({"export", db()}).out;
    const std::string rows = GoodsCsv(-3000, -1);
    // The journal's flush, its folder's, the table file's (after every row is written in place).
    for (int flush = 1; flush <= 3; ++flush) {
        const ToolRun killed = import(rows, KillAtFlush(flush));
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << "flush " << flush << ": " << killed.err;
        // The next open rolls back what the killed import wrote.
        EXPECT_EQ(RunTool({"export", db()}).out, exported) << "flush " << flush;
        EXPECT_EQ(ReadBytes(db()), table) << "flush " << flush;
        EXPECT_EQ(ReadBytes(path("Robe.px")), index) << "flush " << flush;
        EXPECT_FALSE(Exists(db() + "-journal")) << "flush " << flush;
        EXPECT_EQ(RunTool({"check", db()}).exitCode, 0) << "flush " << flush;
    }
    // Those were all its flushes: an import that would be killed at a fourth one completes.
    const ToolRun again = import(rows, KillAtFlush(4));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "Imported 3000 records into " + db() + ".\n");
    const ToolRun list = RunTool({"export", db()});
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1 + 3050);
    EXPECT_EQ(RunTool({"check", db()}).exitCode, 0);
}

TEST_F(ImportTest, RunsWhileAnotherProcessHasTheTableOpenWhichSeesNoneOfTheRowsOrAll)
{
    // One open of the table in this process, as the program has it: for reading and writing, shared.
    velkaro::test::GoodsTableFile reader("", db());
    std::uint32_t records = 0;
    ASSERT_EQ(reader.engine().recordCount(reader.cursor(), records), Result::Ok);
    ASSERT_EQ(records, 50u);
    WriteFile(path("in.csv"), GoodsCsv(-20000, -1));
    StartedTool running = StartTool({"import", db(), path("in.csv")});
    ToolRun run;
    std::set<std::uint32_t> seen;
    int reads = 0;
    while (!ToolEnded(running, run)) {
        ASSERT_EQ(reader.engine().recordCount(reader.cursor(), records), Result::Ok);
        seen.insert(records);
        ++reads;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(reader.engine().recordCount(reader.cursor(), records), Result::Ok);
    EXPECT_EQ(records, 20050u);
    seen.insert(records);
    EXPECT_EQ(seen, (std::set<std::uint32_t>{50, 20050})) << reads << " reads while the import ran";
}

TEST_F(ImportTest, WaitsForAnotherChangeOfTheTableABoundedTimeAndNamesWhoHoldsIt)
{
    velkaro::test::GoodsTableFile changing("", db());
    ASSERT_EQ(changing.engine().beginTransaction(changing.cursor()), Result::Ok);
    const ToolRun busy = import(GoodsCsv(100, 110));
    EXPECT_EQ(busy.exitCode, 1);
    for (const std::string& expected : {std::string(ResultText(Result::TableLocked)), velkaro::test::HeldByText(getpid())}) {
        EXPECT_NE(busy.err.find(expected), std::string::npos) << "expected \"" << expected << "\" in:\n" << busy.err;
    }
    ASSERT_EQ(changing.engine().rollbackTransaction(changing.cursor()), Result::Ok);
    EXPECT_EQ(import(GoodsCsv(100, 110)).exitCode, 0);
}

} // namespace
} // namespace velkaro::tool::test
