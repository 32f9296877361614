// Record locks and the table lock across processes (fork) and across two opens in one
// process, who holds a refused lock, and concurrent posting by two processes with no update
// lost.
#include "storage_test_support.h"
#include "support/lock_holder_text.h"

#include "data/storage/check/table_check.h"
#include "data/storage/files/table_locks.h"

#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace velkaro::storage::testing {
namespace {

// Runs `body` in a child process; its return value is the child's exit code.
template <typename Body>
int InChild(Body body)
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

ResultCode ReadLocked(GoodsTable& table, int sifra)
{
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    if (ResultCode code = table.seek(sifra); code != Result::Ok)
        return code;
    return table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::WriteLock, r, m, seq);
}

class RecordLocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(table_.openResult_, Result::Ok);
        for (int i = 1; i <= 5; ++i)
            ASSERT_EQ(table_.insert(i), Result::Ok);
    }
    MemoryFolder folder_;
    GoodsTable table_{folder_.file("Robe.db")};
};

TEST_F(RecordLocks, AnotherProcessIsRefusedAtOnce)
{
    ASSERT_EQ(ReadLocked(table_, 3), Result::Ok);
    const std::string db = folder_.file("Robe.db");
    const pid_t parent = getpid();
    const int child = InChild([&] {
        GoodsTable other(db, false);
        if (other.openResult_ != Result::Ok)
            return 1;
        if (ReadLocked(other, 3) != Result::RecordLocked)
            return 2;
        ErrorEntry entry;
        bool named = false;
        for (int i = 0; other.engine_.lastErrorEntry(i, entry); ++i)
            named = named || entry.context == "Table: " + db;
        if (!named)
            return 3;
        // The refusal names the record and who holds it: this test's user on this machine
        // (the host name up to its first dot) and the parent.
        bool key = false;
        bool holder = false;
        const LockHolder expected = test::HolderHere(parent);
        for (int i = 0; other.engine_.lastErrorEntry(i, entry); ++i) {
            key = key || entry.context == "Key: Sifra = 3";
            holder = holder || (entry.holder == expected && entry.context.empty());
        }
        if (!key || !holder)
            return 6;
        if (ReadLocked(other, 4) != Result::Ok)
            return 4; // other records stay free
        if (other.seek(3) != Result::Ok || other.engine_.deleteRecord(other.cursor_) != Result::RecordLocked)
            return 5;
        return 0;
    });
    EXPECT_EQ(child, 0);
    // Released by modify with releaseLock: the other process may lock it then.
    ASSERT_EQ(table_.engine_.modifyRecord(table_.cursor_, table_.record(3, {"Promena", "kom", 1, 1}), true), Result::Ok);
    EXPECT_EQ(InChild([&] {
                  GoodsTable other(db, false);
                  return ReadLocked(other, 3) == Result::Ok ? 0 : 1;
              }),
              0);
}

// A holder record is believed only while its owner is alive and names the refused lock: here
// the lock is held by an open that wrote no holder record, and a record left by a process that
// is gone names that very lock.
TEST_F(RecordLocks, AStaleHolderRecordIsNeverBelieved)
{
    const std::string db = folder_.file("Robe.db");
    std::vector<std::uint8_t> ghost(64 * 6, 0);
    std::uint8_t* slot = &ghost[64 * 5];
    std::memcpy(slot, "VLKH", 4);
    slot[4] = 0x9F; // process 99999
    slot[5] = 0x86;
    slot[6] = 0x01;
    const std::uint64_t offset = RecordLockOffset(std::string("\x80\x03", 2));
    for (int i = 0; i < 8; ++i)
        slot[8 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
    std::memcpy(slot + 0x10, "ghost", 5);
    WriteFile(db + "-locks", ghost);

    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        std::unique_ptr<File> file;
        if (ThePosixFileSystem().open(db, OpenFor::ReadingAndWriting, file) != 0
            || file->lock(LockKind::Exclusive, offset, 1, false) != 0)
            _exit(1);
        char c = 1;
        if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 1)
            _exit(2);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(ReadLocked(table_, 3), Result::RecordLocked);
    ErrorEntry entry;
    for (int i = 0; table_.engine_.lastErrorEntry(i, entry); ++i)
        EXPECT_EQ(entry.context.find("ghost"), std::string::npos) << entry.context;
    ASSERT_EQ(write(release[1], &c, 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadLocked(table_, 3), Result::Ok);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

TEST_F(RecordLocks, SecondCursorInTheSameProcess)
{
    GoodsTable other(folder_.file("Robe.db"), false);
    ASSERT_EQ(other.openResult_, Result::Ok);
    ASSERT_EQ(ReadLocked(table_, 2), Result::Ok);
    EXPECT_EQ(ReadLocked(other, 2), Result::RecordLocked);
    EXPECT_EQ(ReadLocked(table_, 2), Result::Ok) << "the holder may read it locked again";
    ASSERT_EQ(table_.engine_.releaseRecordLock(table_.cursor_), Result::Ok);
    EXPECT_EQ(ReadLocked(other, 2), Result::Ok);
    EXPECT_EQ(ReadLocked(table_, 2), Result::RecordLocked);
    // Locking another record gives up the first; closing the cursor releases its lock.
    ASSERT_EQ(ReadLocked(other, 4), Result::Ok);
    EXPECT_EQ(ReadLocked(table_, 2), Result::Ok);
    EXPECT_EQ(ReadLocked(table_, 4), Result::RecordLocked);
    ASSERT_EQ(other.engine_.closeCursor(other.cursor_), Result::Ok);
    EXPECT_EQ(ReadLocked(table_, 4), Result::Ok);
}

TEST(ConcurrentPosting, TwoProcessesLoseNoUpdate)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    ASSERT_EQ(CreateTable(ThePosixFileSystem(), db, GoodsTableDefinition()), Result::Ok);
    auto writer = [&](int first) {
        return [&, first] {
            GoodsTable table(db, false);
            if (table.openResult_ != Result::Ok) {
                ErrorEntry entry;
                for (int e = 0; table.engine_.lastErrorEntry(e, entry); ++e)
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
                if (table.engine_.modifyRecord(table.cursor_, table.record(first + 2 * i, {"M", "kom", -1.0, 2}), true)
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
    const std::vector<check::Problem> problems = check::CheckTable(db).problems;
    ASSERT_TRUE(problems.empty()) << problems.front().line();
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
            table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq);
            EXPECT_EQ(table.goods(r).naziv, "M") << first + 2 * i;
        }
    }
}

// An exclusive open refused because others have the table open tells apart whether one of
// them holds it exclusively or they only share it.
TEST(ExclusiveOpen, IsRefusedInOtherWordsWhileOthersOnlyShareTheTable)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    auto open = [&db](NativeEngine& engine, ShareMode share, CursorHandle& cursor) {
        engine.start(EngineLanguage);
        DatabaseHandle database = 0;
        engine.openDatabase("", "", database);
        return engine.openTable(database, db, "NATIVE", "", OpenMode::ReadWrite, share, cursor);
    };
    {
        GoodsTable sharing(db);
        ASSERT_EQ(sharing.openResult_, Result::Ok);
        NativeEngine engine;
        CursorHandle cursor = 0;
        EXPECT_EQ(open(engine, ShareMode::Exclusive, cursor), Result::TableInUse);
        EXPECT_EQ(ResultText(Result::TableInUse).find("exclusively"), std::string_view::npos);
        ErrorEntry entry;
        ASSERT_TRUE(engine.lastErrorEntry(1, entry));
        EXPECT_EQ(entry.context, "Table: " + db);
    }
    NativeEngine holder;
    CursorHandle held = 0;
    ASSERT_EQ(open(holder, ShareMode::Exclusive, held), Result::Ok);
    for (ShareMode share : {ShareMode::Shared, ShareMode::Exclusive}) {
        NativeEngine engine;
        CursorHandle cursor = 0;
        EXPECT_EQ(open(engine, share, cursor), Result::TableInUseExclusively);
    }
    ASSERT_EQ(holder.closeCursor(held), Result::Ok);
    NativeEngine engine;
    CursorHandle cursor = 0;
    EXPECT_EQ(open(engine, ShareMode::Exclusive, cursor), Result::Ok);
}

} // namespace
} // namespace velkaro::storage::testing
