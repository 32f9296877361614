// A table reached through a symbolic link keeps its journal, index file and lock holder file
// beside the real file, where an open through the real path finds them: a change through
// the link keeps the real index up to date, and a change stopped midway leaves its journal
// where the next open through the real path rolls it back. Failures still name the path the
// table was opened by.
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"

#include <sys/wait.h>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

class TableThroughLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(folder_.path() / "real");
        fs::create_directory(folder_.path() / "other");
        GoodsTable seed(real_);
        for (int i = 1; i <= 20; ++i)
            ASSERT_EQ(seed.insert(i * 10), Result::Ok);
        // A relative link under another name: its own companions would be Roba.px and so on.
        fs::create_symlink("../real/Robe.db", link_);
    }

    // The entries of the link's folder besides the link itself.
    std::vector<std::string> strangersBesideTheLink() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path() / "other"))
            if (entry.path() != link_)
                names.push_back(entry.path().filename().string());
        return names;
    }

    MemoryFolder folder_;
    std::string real_ = folder_.file("real/Robe.db");
    std::string link_ = folder_.file("other/Roba.db");
};

TEST_F(TableThroughLink, AChangeKeepsTheRealIndexAndLockFileUpToDate)
{
    {
        GoodsTable table(link_, false);
        ASSERT_EQ(table.openResult_, Result::Ok);
        EXPECT_EQ(table.insert(5), Result::Ok);
        ASSERT_EQ(table.seek(10), Result::Ok);
        RecordBuffer record;
        PositionMarker marker;
        std::int32_t sequence = 0;
        EXPECT_EQ(table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::WriteLock, record, marker,
                                          sequence),
                  Result::Ok);
        EXPECT_EQ(table.insert(10), Result::KeyViolation);
        ErrorEntry entry;
        ASSERT_TRUE(table.engine_.lastErrorEntry(1, entry));
        EXPECT_EQ(entry.context, "Table: " + link_) << "failures name the table as it was opened";
    }
    EXPECT_TRUE(strangersBesideTheLink().empty()) << strangersBesideTheLink().front();
    EXPECT_TRUE(fs::exists(real_ + "-locks"));
    const check::CheckResult checked = check::CheckTable(real_);
    EXPECT_TRUE(checked.problems.empty()) << checked.problems.front().line();
    EXPECT_EQ(checked.keys.size(), 21u);
}

TEST_F(TableThroughLink, AChangeStoppedMidwayIsRolledBackThroughTheRealPath)
{
    const std::vector<std::uint8_t> before = ReadFile(real_);
    const pid_t pid = fork();
    if (pid == 0) {
        FaultInjectingFileSystem faults(ThePosixFileSystem());
        faults.countOnlyChanges(true);
        GoodsTable table(link_, false, OpenMode::ReadWrite, &faults);
        faults.stopAfter(5); // journal created, written, flushed, folder flushed, one block
        table.insert(15);
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(strangersBesideTheLink().empty()) << strangersBesideTheLink().front();
    ASSERT_TRUE(fs::exists(real_ + "-journal"));

    GoodsTable table(real_, false, OpenMode::ReadOnly);
    ASSERT_EQ(table.openResult_, Result::Ok);
    EXPECT_EQ(table.keys().size(), 20u);
    EXPECT_FALSE(fs::exists(real_ + "-journal"));
    EXPECT_EQ(ReadFile(real_), before);
}

} // namespace
} // namespace velkaro::storage::testing
