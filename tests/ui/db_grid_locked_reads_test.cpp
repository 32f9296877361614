// How often one user action on the grid reads the table under its lock: the grid asks the
// table for the record count and the current sequence number many times while it lays itself
// out and sets its scroll bar, and each of those must not be a locked read of the file (each
// one takes the table lock, checks the file and, on a shared folder, drops the client's
// caches). The table answers them from the read burst that filled its window. The count the
// grid shows still follows what another program did, at the next action that reads.
#include "db_grid_editing_fixture.h"
#include "support/lock_counting_file_system.h"

namespace velkaro::test {
namespace {

// The counting file system is made before the fixture's engine, which uses it.
struct CountingFiles {
    storage::testing::LockCountingFileSystem files;
};

class GridLockedReadsTest : private CountingFiles, public GridEditingTest {
protected:
    GridLockedReadsTest() : GridEditingTest(CountingFiles::files) {}

    // The locked reads that `action` makes.
    template <typename Action> int lockedReads(Action action)
    {
        files.resetCount();
        action();
        return files.sharedTableLocks();
    }

    // Another program appends records `from`..`to`.
    void addElsewhere(int from, int to)
    {
        std::vector<GoodsRecord> records;
        for (int i = from; i <= to; ++i)
            records.push_back({i, "Elsewhere " + std::to_string(i), "kom", 1.0, 1.0});
        InsertGoods(folder_.path(), "Robe.db", records);
    }
};

TEST_F(GridLockedReadsTest, EachActionWithoutAChangeReadsAtMostOnce)
{
    buildEditing(NumberedGoods(40));
    const int shown = grid_->verticalScrollBar()->pageStep();
    ASSERT_GT(shown, 2);
    // Each case: keys that prepare it (not counted), the action, and the current Sifra after.
    struct Case {
        const char* name;
        std::string setUp;
        std::function<void()> action;
        int code;
    };
    const Case cases[] = {
        {"Down within the rows shown", "", [&] { key(Qt::Key_Down); }, 2},
        {"Down past the last row shown", "Down*" + std::to_string(shown - 2), [&] { key(Qt::Key_Down); }, shown + 1},
        {"PageDown", "", [&] { key(Qt::Key_PageDown); }, 2 * shown + 1},
        {"Ctrl+End", "", [&] { key(Qt::Key_End, Qt::ControlModifier); }, 40},
        {"Ctrl+Home", "", [&] { key(Qt::Key_Home, Qt::ControlModifier); }, 1},
        {"a typed character that starts an edit", "", [&] { typeText("7"); }, 1},
        {"Escape, which takes back the typed text", "", [&] { key(Qt::Key_Escape); }, 1},
        {"Down, which ends the unchanged edit", "", [&] { key(Qt::Key_Down); }, 2},
    };
    for (const Case& c : cases) {
        if (!c.setUp.empty())
            run(c.setUp);
        EXPECT_LE(lockedReads(c.action), 1) << c.name;
        EXPECT_EQ(current(), c.code) << c.name;
    }
}

TEST_F(GridLockedReadsTest, TheEditStartedByAKeyReadsOnceAndItsPostOnceAfterTheChange)
{
    buildEditing(NumberedGoods(40));
    run("Right*3"); // Kolicina
    EXPECT_LE(lockedReads([&] { typeText("5"); }), 1);
    ASSERT_EQ(goods_->table.state(), dsEdit);
    // Down posts (a change, under the exclusive lock) and moves: one hold of the table before
    // the change, to find the record, and one after it, for the re-read and the move.
    EXPECT_LE(lockedReads([&] { key(Qt::Key_Down); }), 2);
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(StoredGoods(folder_.path()).front().kolicina, 5.0);
    expectValidFile();
}

TEST_F(GridLockedReadsTest, TheCountFollowsAnotherProgramsChangeAtTheNextRead)
{
    buildEditing(NumberedGoods(20));
    QScrollBar* bar = grid_->verticalScrollBar();
    const int maximum = bar->maximum(); // the bar's range grows with the record count
    EXPECT_EQ(goods_->table.recordCount(), 20);

    addElsewhere(21, 30);
    // Asking again reads nothing: the count is that of the last read.
    EXPECT_EQ(lockedReads([&] { EXPECT_EQ(goods_->table.recordCount(), 20); }), 0);
    // The next action that reads sees the new records, and the scroll bar with it.
    EXPECT_LE(lockedReads([&] { typeText("9"); }), 1);
    EXPECT_EQ(goods_->table.recordCount(), 30);
    EXPECT_EQ(bar->maximum(), maximum + 10);
    key(Qt::Key_Escape);

    addElsewhere(31, 35);
    // Still editing (one Escape only took back the typed text): the cancel and the move share
    // one read.
    ASSERT_EQ(goods_->table.state(), dsEdit);
    EXPECT_LE(lockedReads([&] { key(Qt::Key_End, Qt::ControlModifier); }), 1);
    EXPECT_EQ(current(), 35);
    EXPECT_EQ(goods_->table.recordCount(), 35);
    EXPECT_EQ(bar->maximum(), maximum + 15);
    EXPECT_EQ(bar->value(), 35);
}

} // namespace
} // namespace velkaro::test
