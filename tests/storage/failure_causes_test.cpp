// Failures that name their real cause: a change on a full device says that the device is
// full (and changes nothing), and an exclusive open while others have the table open says
// that it is open elsewhere, not that someone has it exclusively. (A loop of links and a
// folder in place of a file: odd_files_test.cpp.)
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

// A small file system of its own (tmpfs), mounted for the test's lifetime.
class SmallDevice {
public:
    explicit SmallDevice(const fs::path& at) : path_(at)
    {
        fs::create_directory(at);
        mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDevice()
    {
        if (mounted_)
            umount2(path_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

    // Writes a file until the device has no room left.
    void fill(const fs::path& file) const
    {
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::vector<char> chunk(512, 'x');
        while (write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size())) {
        }
        EXPECT_EQ(errno, ENOSPC);
        close(fd);
    }

private:
    fs::path path_;
    bool mounted_ = false;
};

TEST(FailureCauses, AFullDeviceIsNamedAndTheTableStaysAsItWas)
{
    MemoryFolder folder;
    SmallDevice device(folder.path() / "device");
    if (!device.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    const std::string db = (folder.path() / "device" / "Robe.db").string();
    {
        GoodsTable table(db);
        ASSERT_EQ(table.openResult_, Result::Ok);
        for (int i = 1; i <= 10; ++i)
            ASSERT_EQ(table.insert(i), Result::Ok);
    }
    const fs::path filler = folder.path() / "device" / "filler";
    device.fill(filler);
    const std::vector<std::uint8_t> before = ReadFile(db);
    // A new open: the journal an open keeps between changes needs no new room, so the first
    // change of an open, which makes its journal, is the one a full device stops.
    GoodsTable table(db, false);
    ASSERT_EQ(table.openResult_, Result::Ok);

    EXPECT_EQ(table.insert(11), Result::DeviceFull);
    EXPECT_EQ(table.engine_.errorText(Result::DeviceFull), "The device holding the table is full.");
    ErrorEntry entry;
    ASSERT_TRUE(table.engine_.lastErrorEntry(1, entry));
    EXPECT_EQ(entry.nativeCode, ENOSPC);
    EXPECT_EQ(entry.context, "Table: " + db);
    EXPECT_EQ(ReadFile(db), before);
    EXPECT_FALSE(fs::exists(db + "-journal"));

    fs::remove(filler);
    EXPECT_EQ(table.insert(11), Result::Ok);
    const check::CheckResult checked = check::CheckTable(db);
    EXPECT_TRUE(checked.problems.empty()) << checked.problems.front().line();
    EXPECT_EQ(checked.keys.size(), 11u);
}

TEST(FailureCauses, AnExclusiveOpenRefusedByOpensThatAreNotExclusiveSaysSo)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    { GoodsTable seed(db); }
    NativeEngine engine;
    engine.start(EngineLanguage);
    DatabaseHandle database = 0;
    ASSERT_EQ(engine.openDatabase("", "", database), Result::Ok);
    auto open = [&](ShareMode share, CursorHandle& cursor) {
        return engine.openTable(database, db, "NATIVE", "", OpenMode::ReadWrite, share, cursor);
    };

    CursorHandle shared = 0;
    CursorHandle refused = 0;
    ASSERT_EQ(open(ShareMode::Shared, shared), Result::Ok);
    EXPECT_EQ(open(ShareMode::Exclusive, refused), Result::TableInUse);
    EXPECT_EQ(engine.errorText(Result::TableInUse),
              "The table is in use by another program; it cannot be opened for this one alone.");
    ASSERT_EQ(engine.closeCursor(shared), Result::Ok);

    CursorHandle exclusive = 0;
    ASSERT_EQ(open(ShareMode::Exclusive, exclusive), Result::Ok);
    EXPECT_EQ(open(ShareMode::Shared, refused), Result::TableInUseExclusively);
    EXPECT_EQ(open(ShareMode::Exclusive, refused), Result::TableInUseExclusively);
}

} // namespace
} // namespace velkaro::storage::testing
