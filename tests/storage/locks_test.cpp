// Record locks and the table lock across processes (fork) and across two opens in one
// process, and concurrent posting by two processes with no update lost.
#include "storage_test_support.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace velkaro::storage::testing {
namespace {

// Runs `body` in a child process; its return value is the child's exit code.
template <typename Body>
int inChild(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

ResultCode readLocked(GoodsTable& table, int sifra)
{
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    if (ResultCode code = table.seek(sifra); code != Result::Ok)
        return code;
    return table.engine.readRecord(table.cursor, ReadDirection::Current, LockMode::WriteLock, r, m, seq);
}

class RecordLocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(table.openResult, Result::Ok);
        for (int i = 1; i <= 5; ++i)
            ASSERT_EQ(table.insert(i), Result::Ok);
    }
    TempFolder folder;
    GoodsTable table{folder.file("Robe.db")};
};

TEST_F(RecordLocks, AnotherProcessIsRefusedAtOnce)
{
    ASSERT_EQ(readLocked(table, 3), Result::Ok);
    const std::string db = folder.file("Robe.db");
    const int child = inChild([&] {
        GoodsTable other(db, false);
        if (other.openResult != Result::Ok)
            return 1;
        if (readLocked(other, 3) != Result::RecordLocked)
            return 2;
        ErrorEntry entry;
        bool named = false;
        for (int i = 0; other.engine.lastErrorEntry(i, entry); ++i)
            named = named || entry.context == "Table: " + db;
        if (!named)
            return 3;
        if (readLocked(other, 4) != Result::Ok)
            return 4; // other records stay free
        if (other.seek(3) != Result::Ok || other.engine.deleteRecord(other.cursor) != Result::RecordLocked)
            return 5;
        return 0;
    });
    EXPECT_EQ(child, 0);
    // Released by modify with releaseLock: the other process may lock it then.
    ASSERT_EQ(table.engine.modifyRecord(table.cursor, table.record(3, {"Promena", "kom", 1, 1}), true), Result::Ok);
    EXPECT_EQ(inChild([&] {
                  GoodsTable other(db, false);
                  return readLocked(other, 3) == Result::Ok ? 0 : 1;
              }),
              0);
}

TEST_F(RecordLocks, SecondCursorInTheSameProcess)
{
    GoodsTable other(folder.file("Robe.db"), false);
    ASSERT_EQ(other.openResult, Result::Ok);
    ASSERT_EQ(readLocked(table, 2), Result::Ok);
    EXPECT_EQ(readLocked(other, 2), Result::RecordLocked);
    EXPECT_EQ(readLocked(table, 2), Result::Ok) << "the holder may read it locked again";
    ASSERT_EQ(table.engine.releaseRecordLock(table.cursor), Result::Ok);
    EXPECT_EQ(readLocked(other, 2), Result::Ok);
    EXPECT_EQ(readLocked(table, 2), Result::RecordLocked);
    // Locking another record gives up the first; closing the cursor releases its lock.
    ASSERT_EQ(readLocked(other, 4), Result::Ok);
    EXPECT_EQ(readLocked(table, 2), Result::Ok);
    EXPECT_EQ(readLocked(table, 4), Result::RecordLocked);
    ASSERT_EQ(other.engine.closeCursor(other.cursor), Result::Ok);
    EXPECT_EQ(readLocked(table, 4), Result::Ok);
}

TEST(ConcurrentPosting, TwoProcessesLoseNoUpdate)
{
    TempFolder folder;
    const std::string db = folder.file("Robe.db");
    ASSERT_EQ(createTable(db, goodsTableDefinition()), Result::Ok);
    auto writer = [&](int first) {
        return [&, first] {
            GoodsTable table(db, false);
            if (table.openResult != Result::Ok) {
                ErrorEntry entry;
                for (int e = 0; table.engine.lastErrorEntry(e, entry); ++e)
                    std::fprintf(stderr, "open failed: code %x, native %d, %s\n", entry.code, entry.nativeCode,
                                 entry.context.c_str());
                return 1;
            }
            for (int i = 0; i < 300; ++i) {
                if (table.insert(first + 2 * i, {"P" + std::to_string(first), "kom", double(i), 1}) != Result::Ok)
                    return 2;
            }
            // Each also modifies its own records, which share blocks with the other's.
            for (int i = 0; i < 300; i += 7) {
                if (table.seek(first + 2 * i) != Result::Ok)
                    return 3;
                if (table.engine.modifyRecord(table.cursor, table.record(first + 2 * i, {"M", "kom", -1.0, 2}), true)
                    != Result::Ok)
                    return 4;
            }
            return 0;
        };
    };
    std::vector<pid_t> children;
    for (int first : {0, 1}) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(writer(first)());
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    RawTable raw = walkRawTable(db, folder.file("Robe.px"));
    ASSERT_TRUE(raw.problems.empty()) << raw.problems.front();
    GoodsTable table(db, false);
    std::vector<int> expected(600);
    for (int i = 0; i < 600; ++i)
        expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(table.keys(), expected);
    for (int i = 0; i < 300; i += 7) {
        for (int first : {0, 1}) {
            ASSERT_EQ(table.seek(first + 2 * i), Result::Ok);
            RecordBuffer r;
            PositionMarker m;
            std::int32_t seq = 0;
            table.engine.readRecord(table.cursor, ReadDirection::Current, LockMode::NoLock, r, m, seq);
            EXPECT_EQ(table.goods(r).naziv, "M") << first + 2 * i;
        }
    }
}

} // namespace
} // namespace velkaro::storage::testing
