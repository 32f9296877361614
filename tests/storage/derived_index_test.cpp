// The index file is derived from the table file: an open that can write rebuilds an index
// that breaks the consistency rules (or makes a missing one), through the journal, and
// leaves a consistent one untouched; an open for reading only reads the table file alone.
// A hot journal that an open may not roll back makes it refuse to read.
#include "storage_test_support.h"
#include "support/unprivileged_user.h"

#include "data/storage/check/table_check.h"
#include "data/storage/file_io.h"

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

class DerivedIndex : public ::testing::Test {
protected:
    // One table of over 255 blocks (a two-level index), made once and copied for each test.
    static void SetUpTestSuite()
    {
        pristine_.make();
        GoodsTable table(pristine_.path());
        ASSERT_EQ(table.openResult_, Result::Ok);
        for (int k = 1; k <= 12000; ++k)
            ASSERT_EQ(table.insert(k, {"A", "kom", double(k), 1}), Result::Ok);
        for (int k = 100; k <= 3000; k += 3) {
            ASSERT_EQ(table.seek(k), Result::Ok);
            ASSERT_EQ(table.engine_.deleteRecord(table.cursor_), Result::Ok);
        }
    }
    static void TearDownTestSuite() { pristine_.drop(); }
    void SetUp() override
    {
        pristine_.copyTo(db_);
        goodIndex_ = ReadFile(px_);
        GoodsTable table(db_, false, OpenMode::ReadOnly);
        ASSERT_EQ(table.engine_.recordCount(table.cursor_, records_), Result::Ok);
        ASSERT_GT(records_, 10200u);
    }

    std::uint32_t countOf(GoodsTable& table)
    {
        std::uint32_t count = 0;
        EXPECT_EQ(table.engine_.recordCount(table.cursor_, count), Result::Ok);
        return count;
    }

    static inline SuiteTable pristine_;
    MemoryFolder folder_;
    std::string db_ = folder_.file("Robe.db");
    std::string px_ = folder_.file("Robe.px");
    std::vector<std::uint8_t> goodIndex_;
    std::uint32_t records_ = 0;
};

struct IndexDamage {
    const char* name;
    std::function<void(const std::string& px, std::vector<std::uint8_t> good)> apply;
};

TEST_F(DerivedIndex, AnOpenThatCanWriteRebuildsADamagedIndex)
{
    const std::vector<IndexDamage> damages = {
        {"missing", [](const std::string& p, auto) { fs::remove(p); }},
        {"empty", [](const std::string& p, auto) { WriteFile(p, {}); }},
        {"garbage header", [](const std::string& p, auto g) { std::fill(g.begin(), g.begin() + 0x60, 0xEE); WriteFile(p, g); }},
        {"a wrong statistic", [](const std::string& p, auto g) { g[0x800 + 6 + 3] ^= 0x01; WriteFile(p, g); }},
        {"a wrong key in level 1", [](const std::string& p, auto g) { g[0x800 + 6 + 8 * 9 + 1] ^= 0x40; WriteFile(p, g); }},
        {"cut short", [](const std::string& p, auto g) { g.resize(g.size() - 2048); WriteFile(p, g); }},
        {"a block too many", [](const std::string& p, auto g) { g.resize(g.size() + 2048, 0); WriteFile(p, g); }},
        {"wrong counts in the header", [](const std::string& p, auto g) { g[0x06] ^= 0x10; g[0x20] = 3; WriteFile(p, g); }},
        {"another table's index", [](const std::string& p, auto g) { g[0x00] = 10; WriteFile(p, g); }},
    };
    for (const IndexDamage& damage : damages) {
        damage.apply(px_, goodIndex_);
        {
            GoodsTable table(db_, false);
            ASSERT_EQ(table.openResult_, Result::Ok) << damage.name;
            EXPECT_EQ(countOf(table), records_) << damage.name;
        }
        // Byte for byte as before, but for the header's change count.
        std::vector<std::uint8_t> rebuilt = ReadFile(px_);
        std::vector<std::uint8_t> expected = goodIndex_;
        ASSERT_EQ(rebuilt.size(), expected.size()) << damage.name;
        rebuilt[0x2D] = expected[0x2D] = 0;
        const auto differs = std::mismatch(rebuilt.begin(), rebuilt.end(), expected.begin());
        EXPECT_EQ(differs.first, rebuilt.end()) << damage.name << ": first difference at byte "
                                                << (differs.first - rebuilt.begin());
        EXPECT_FALSE(fs::exists(db_ + "-journal")) << damage.name;
        const std::vector<check::Problem> problems = check::CheckTable(db_).problems;
        EXPECT_TRUE(problems.empty()) << damage.name << ": " << problems.front().line();
    }
}

TEST_F(DerivedIndex, AConsistentIndexIsNotWritten)
{
    struct stat before {};
    ASSERT_EQ(stat(px_.c_str(), &before), 0);
    usleep(20000);
    {
        GoodsTable table(db_, false);
        ASSERT_EQ(table.openResult_, Result::Ok);
    }
    struct stat after {};
    ASSERT_EQ(stat(px_.c_str(), &after), 0);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
}

TEST_F(DerivedIndex, AnOpenForReadingOnlyUsesTheTableFileAlone)
{
    fs::remove(px_);
    GoodsTable table(db_, false, OpenMode::ReadOnly);
    ASSERT_EQ(table.openResult_, Result::Ok);
    EXPECT_EQ(table.keys().size(), records_);
    EXPECT_FALSE(fs::exists(px_)) << "reading writes nothing";
}

TEST_F(DerivedIndex, AHotJournalThatMayNotBeRolledBackIsNeverReadAround)
{
    if (!test::CanBecomeNobody())
        GTEST_SKIP() << "needs root to change to the user nobody";
    // A change killed after its first write in place: the table file is half changed.
    const pid_t pid = fork();
    if (pid == 0) {
        FaultInjectingFileSystem faults(ThePosixFileSystem());
        faults.countOnlyChanges(true);
        GoodsTable table(db_, false, OpenMode::ReadWrite, &faults);
        faults.stopAfter(5); // journal created, written, flushed, folder flushed, one block
        table.insert(20000);
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(db_ + "-journal"));
    chmod(folder_.path().c_str(), 0755);
    for (const std::string& file : {db_, px_, db_ + "-journal"})
        chmod(file.c_str(), 0644);

    // The user nobody may not write the folder or the files.
    const int refused = test::RunAsNobody([&] {
        GoodsTable table(db_, false, OpenMode::ReadOnly);
        if (table.openResult_ != Result::UnfinishedChange)
            return 10 + (table.openResult_ & 0xF);
        ErrorEntry entry;
        bool named = false;
        for (int i = 0; table.engine_.lastErrorEntry(i, entry); ++i)
            named = named || entry.context == "File: " + db_ + "-journal";
        return named ? 0 : 2;
    });
    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(fs::exists(db_ + "-journal"));

    // An open that may write rolls it back; after that the other user reads the table.
    {
        GoodsTable table(db_, false, OpenMode::ReadOnly);
        ASSERT_EQ(table.openResult_, Result::Ok) << "root may write, so even a read-only open rolls back";
        EXPECT_EQ(countOf(table), records_);
    }
    EXPECT_FALSE(fs::exists(db_ + "-journal"));
    const int reads = test::RunAsNobody([&] {
        GoodsTable table(db_, false, OpenMode::ReadOnly);
        std::uint32_t count = 0;
        return table.openResult_ == Result::Ok && table.engine_.recordCount(table.cursor_, count) == Result::Ok
                       && count == records_
                   ? 0
                   : 1;
    });
    EXPECT_EQ(reads, 0);
    chmod(folder_.path().c_str(), 0700);
}

} // namespace
} // namespace velkaro::storage::testing
