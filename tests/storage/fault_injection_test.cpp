// Failing file calls during a change: the engine reports a write error (a full device as
// such) with the errno and the file, a write that never started leaves both files as they
// were, and one that failed midway is undone. Failing reads report the errno of the very
// call that failed.
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"
#include "data/storage/file_io.h"

#include <cerrno>

namespace velkaro::storage::testing {
namespace {

TEST(FaultInjection, FailedWritesAreReportedAndTheFirstLeavesNothing)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    const std::string px = folder.file("Robe.px");
    ASSERT_EQ(CreateTable(ThePosixFileSystem(), db, GoodsTableDefinition()), Result::Ok);
    {
        GoodsTable seed(db, false);
        for (int i = 1; i <= 50; ++i)
            ASSERT_EQ(seed.insert(i * 2), Result::Ok);
    }
    FaultInjectingFileSystem faults(ThePosixFileSystem());
    faults.countOnlyChanges(true);
    NativeEngine engine(faults);
    engine.start(EngineLanguage);
    DatabaseHandle database = 0;
    engine.openDatabase("", "", database);
    CursorHandle cursor = 0;
    ASSERT_EQ(engine.openTable(database, db, "NATIVE", "", OpenMode::ReadWrite, ShareMode::Shared, cursor), Result::Ok);
    RecordBuffer record;
    engine.blankRecord(cursor, record);
    FieldValue key;
    key.blank = false;
    key.integer = 7;
    engine.putField(cursor, record, 1, key);

    const auto dbBefore = ReadFile(db);
    const auto pxBefore = ReadFile(px);
    faults.failAfter(0, ENOSPC);
    EXPECT_EQ(engine.insertRecord(cursor, record), Result::DeviceFull);
    ErrorEntry entry;
    ASSERT_TRUE(engine.lastErrorEntry(1, entry));
    EXPECT_EQ(entry.nativeCode, ENOSPC);
    EXPECT_EQ(entry.context, "Table: " + db);
    EXPECT_EQ(ReadFile(db), dbBefore);
    EXPECT_EQ(ReadFile(px), pxBefore);

    // Given its writes, the same insert succeeds and the files are consistent.
    faults.failAfter(-1);
    ASSERT_EQ(engine.insertRecord(cursor, record), Result::Ok);
    check::CheckResult files = check::CheckTable(db);
    EXPECT_TRUE(files.problems.empty()) << files.problems.front().line();
    EXPECT_EQ(files.keys.size(), 51u);

    // Failing in the middle of a change (after the table file's writes), with every later
    // call failing too, so the writer cannot undo it at once: reported, the journal stays,
    // and the next read rolls the change back before it reads anything.
    key.integer = 9;
    engine.putField(cursor, record, 1, key);
    faults.failAfter(6, EIO);
    EXPECT_EQ(engine.insertRecord(cursor, record), Result::WriteError);
    EXPECT_TRUE(std::filesystem::exists(db + "-journal"));
    faults.failAfter(-1);
    std::uint32_t count = 0;
    EXPECT_EQ(engine.recordCount(cursor, count), Result::Ok);
    EXPECT_EQ(count, 51u) << "the unfinished insert is undone";
    EXPECT_FALSE(std::filesystem::exists(db + "-journal"));
    files = check::CheckTable(db);
    EXPECT_TRUE(files.problems.empty()) << files.problems.front().line();
}

// Every call of an open for reading and of a fresh read after it fails in turn: each answer
// carries the errno of the call that failed (also a read while the block chain is walked),
// until the calls run out and the reads succeed.
TEST(FaultInjection, FailedReadsTellTheErrnoOfTheFailedCall)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    {
        GoodsTable seed(db);
        for (int i = 1; i <= 200; ++i)
            ASSERT_EQ(seed.insert(i), Result::Ok);
    }
    int readErrors = 0;
    for (long calls = 0;; ++calls) {
        ASSERT_LT(calls, 1000) << "the reads never succeeded";
        FaultInjectingFileSystem faults(ThePosixFileSystem());
        faults.failAfter(calls, EIO);
        NativeEngine engine(faults);
        engine.start(EngineLanguage);
        DatabaseHandle database = 0;
        engine.openDatabase("", "", database);
        CursorHandle cursor = 0;
        ResultCode result = engine.openTable(database, db, "NATIVE", "", OpenMode::ReadOnly, ShareMode::Shared, cursor);
        if (result == Result::Ok)
            result = engine.reread(cursor);
        if (result == Result::Ok)
            break;
        readErrors += result == Result::ReadError;
        ErrorEntry entry;
        ASSERT_TRUE(engine.lastErrorEntry(1, entry));
        EXPECT_EQ(entry.nativeCode, EIO) << "after " << calls << " calls";
        EXPECT_EQ(entry.context, "Table: " + db);
    }
    EXPECT_GT(readErrors, 5);
}

} // namespace
} // namespace velkaro::storage::testing
