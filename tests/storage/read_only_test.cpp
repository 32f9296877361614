// Tables that may only be read: a file or folder the user may not write (tested as the
// unprivileged user nobody, since root writes anything), write protection in the header,
// and secondary index files. Each answers ReadableOnly to a read-write open, and a
// read-only open then works and refuses every change.
#include "storage_test_support.h"
#include "support/unprivileged_user.h"

#include <sys/stat.h>

namespace velkaro::storage::testing {
namespace {

// The checks a read-only table must pass; 0 when all hold, else the failing step.
int ReadOnlyBehaviour(const std::string& db)
{
    {
        GoodsTable table(db, false, OpenMode::ReadWrite);
        if (table.openResult_ != Result::ReadableOnly)
            return 10 + (table.openResult_ & 0xF);
    }
    GoodsTable table(db, false, OpenMode::ReadOnly);
    if (table.openResult_ != Result::Ok)
        return 2;
    TableDescription description;
    table.engine_.describe(table.cursor_, description);
    if (!description.readOnly)
        return 3;
    if (table.keys() != std::vector<int>{1, 2})
        return 4;
    if (table.insert(9) != Result::TableIsReadOnly)
        return 5;
    if (table.seek(1) != Result::Ok || table.engine_.deleteRecord(table.cursor_) != Result::TableIsReadOnly)
        return 6;
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    if (table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::WriteLock, r, m, seq) != Result::TableIsReadOnly)
        return 7;
    return 0;
}

class ReadOnlyTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        GoodsTable table(db_);
        ASSERT_EQ(table.insert(1), Result::Ok);
        ASSERT_EQ(table.insert(2), Result::Ok);
    }
    // Runs the checks as the user nobody, with the folder and files given these modes.
    int asNobody(mode_t folderMode, mode_t fileMode)
    {
        chmod(folder_.path().c_str(), folderMode);
        chmod(db_.c_str(), fileMode);
        chmod(folder_.file("Robe.px").c_str(), fileMode);
        const int exitCode = test::RunAsNobody([&] { return ReadOnlyBehaviour(db_); });
        chmod(folder_.path().c_str(), 0700);
        return exitCode;
    }

    MemoryFolder folder_;
    std::string db_ = folder_.file("Robe.db");
};

TEST_F(ReadOnlyTables, FileTheUserMayNotWrite)
{
    if (!test::CanBecomeNobody())
        GTEST_SKIP() << "needs root to change to the user nobody";
    EXPECT_EQ(asNobody(0777, 0644), 0);
}

TEST_F(ReadOnlyTables, FolderTheUserMayNotWrite)
{
    if (!test::CanBecomeNobody())
        GTEST_SKIP() << "needs root to change to the user nobody";
    EXPECT_EQ(asNobody(0755, 0666), 0);
}

TEST_F(ReadOnlyTables, FileTheUserMayNotRead)
{
    if (!test::CanBecomeNobody())
        GTEST_SKIP() << "needs root to change to the user nobody";
    chmod(folder_.path().c_str(), 0755);
    chmod(db_.c_str(), 0600);
    EXPECT_EQ(test::RunAsNobody([&] {
                  GoodsTable table(db_, false, OpenMode::ReadOnly);
                  return table.openResult_ == Result::AccessDenied ? 0 : 1;
              }),
              0);
}

TEST_F(ReadOnlyTables, WriteProtectedInTheHeader)
{
    std::vector<std::uint8_t> bytes = ReadFile(db_);
    bytes[0x38] = 1;
    WriteFile(db_, bytes);
    EXPECT_EQ(ReadOnlyBehaviour(db_), 0);
}

TEST_F(ReadOnlyTables, SecondaryIndexFilesPresent)
{
    WriteFile(folder_.file("Robe.X02"), {0});
    EXPECT_EQ(ReadOnlyBehaviour(db_), 0);
}

TEST_F(ReadOnlyTables, EncryptedTableKeepsPasswordsWorking)
{
    std::vector<std::uint8_t> bytes = ReadFile(db_);
    bytes[0x5C] = 0x55;
    WriteFile(db_, bytes);
    GoodsTable table(db_, false, OpenMode::ReadOnly);
    EXPECT_EQ(table.openResult_, Result::EncryptedTable);
    EXPECT_EQ(table.engine_.addPassword("tajna"), Result::Ok);
    EXPECT_EQ(table.engine_.removePassword("tajna"), Result::Ok);
    EXPECT_EQ(table.engine_.removeAllPasswords(), Result::Ok);
    EXPECT_EQ(table.engine_.addPassword(""), Result::InvalidArgument);
    EXPECT_EQ(table.engine_.addPassword(std::string(256, 'x')), Result::InvalidArgument);
}

} // namespace
} // namespace velkaro::storage::testing
