// Where export and list write: a device, FIFO or socket is written into and stays what it is;
// a symbolic link is followed and stays; a replaced file keeps its mode, owner and group; a
// write error names the file and the system's reason and leaves the old file whole. Every
// node is made in the test's own folder (the tests run as root; the full file system is a
// small tmpfs mounted there).
#include "tool_runner.h"

#include <filesystem>
#include <set>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace velkaro::tool::test {
namespace {

namespace fs = std::filesystem;

// The character devices of the kernel's memory driver: one that takes everything, one that is
// always full.
const dev_t NullDevice = makedev(1, 3);
const dev_t FullDevice = makedev(1, 7);

class OutputTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        ASSERT_EQ(RunTool({"demo", db()}).exitCode, 0);
        const ToolRun exported = RunTool({"export", db()});
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        csv_ = exported.out;
        ASSERT_GT(csv_.size(), 100u);
    }
    std::string db() const { return path("Robe.db"); }
    const std::string& csv() const { return csv_; }
    // A device node of our own; skips the test where nodes cannot be made.
    bool makeDevice(const std::string& name, dev_t device)
    {
        return mknod(path(name).c_str(), S_IFCHR | 0666, device) == 0;
    }

private:
    std::string csv_;
};

// The names in a folder, but for the lock file that opening the table may leave.
std::set<std::string> NamesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "Robe.db-locks")
            names.insert(entry.path().filename().string());
    return names;
}

struct stat StatusOf(const std::string& path, bool followLinks = true)
{
    struct stat status {};
    EXPECT_EQ(followLinks ? stat(path.c_str(), &status) : lstat(path.c_str(), &status), 0) << path;
    return status;
}

TEST_F(OutputTest, DevicesFifosAndSocketsAreWrittenIntoNeverReplaced)
{
    if (!makeDevice("null", NullDevice))
        GTEST_SKIP() << "no device nodes can be made here";
    fs::create_symlink(path("null"), path("link-to-null"));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);

    // A FIFO: what its reader gets is the whole export.
    std::string fromFifo;
    std::thread reader([&] { fromFifo = ReadFile(path("fifo")); });
    const ToolRun toFifo = RunTool({"export", db(), path("fifo")});
    reader.join();
    EXPECT_EQ(toFifo.exitCode, 0) << toFifo.err;
    EXPECT_EQ(fromFifo, csv());
    EXPECT_TRUE(S_ISFIFO(StatusOf(path("fifo")).st_mode));

    // A socket: the export is sent over a connection to it.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = path("sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    std::string fromSocket;
    std::thread receiver([&] {
        const int connection = accept(listener, nullptr, nullptr);
        char buffer[4096];
        for (ssize_t got; (got = read(connection, buffer, sizeof buffer)) > 0;)
            fromSocket.append(buffer, static_cast<std::size_t>(got));
        close(connection);
    });
    const ToolRun toSocket = RunTool({"export", db(), socketPath});
    receiver.join();
    close(listener);
    EXPECT_EQ(toSocket.exitCode, 0) << toSocket.err;
    EXPECT_EQ(fromSocket, csv());
    EXPECT_TRUE(S_ISSOCK(StatusOf(socketPath).st_mode));

    // A device, directly and through a link.
    for (const char* name : {"null", "link-to-null"}) {
        const ToolRun run = RunTool({"export", db(), path(name)});
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        const struct stat node = StatusOf(path("null"));
        EXPECT_TRUE(S_ISCHR(node.st_mode)) << name;
        EXPECT_EQ(node.st_rdev, NullDevice) << name;
    }
    EXPECT_TRUE(S_ISLNK(StatusOf(path("link-to-null"), false).st_mode));
    EXPECT_EQ(NamesIn(path("")), (std::set<std::string>{"Robe.db", "Robe.px", "null", "link-to-null", "fifo", "sock"}));
}

TEST_F(OutputTest, AReplacedFileKeepsItsModeOwnerAndGroupAndALinkStays)
{
    WriteFile(path("old.csv"), "old\n");
    ASSERT_EQ(chmod(path("old.csv").c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path("old.csv").c_str(), 1234, 2345), 0);
    }
    fs::create_symlink("old.csv", path("link.csv"));
    fs::create_symlink("link.csv", path("link-to-link.csv"));

    for (const char* name : {"old.csv", "link.csv", "link-to-link.csv"}) {
        WriteFile(path("old.csv"), "old\n");
        const ToolRun run = RunTool({"export", db(), path(name)});
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_EQ(ReadFile(path("old.csv")), csv()) << name;
        const struct stat file = StatusOf(path("old.csv"), false);
        EXPECT_TRUE(S_ISREG(file.st_mode)) << name;
        EXPECT_EQ(file.st_mode & 07777, 0640u) << name;
        if (root) {
            EXPECT_EQ(file.st_uid, 1234u) << name;
            EXPECT_EQ(file.st_gid, 2345u) << name;
        }
    }
    EXPECT_TRUE(S_ISLNK(StatusOf(path("link.csv"), false).st_mode));
    EXPECT_TRUE(S_ISLNK(StatusOf(path("link-to-link.csv"), false).st_mode));
    EXPECT_EQ(NamesIn(path("")), (std::set<std::string>{"Robe.db", "Robe.px", "old.csv", "link.csv", "link-to-link.csv"}))
        << "no temporary file is left";

    // The file standard output is open on (as /dev/stdout names it): written through it,
    // the file stays the one the caller opened.
    WriteFile(path("same.csv"), "");
    const ino_t inode = StatusOf(path("same.csv")).st_ino;
    const ToolRun same = RunToolWithStreams({"export", db(), path("same.csv")}, path("same.csv"));
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(ReadFile(path("same.csv")), csv());
    EXPECT_EQ(StatusOf(path("same.csv")).st_ino, inode);
    std::remove(path("same.csv").c_str());

    // A new file gets the usual permissions; a link to nothing is refused, nothing is made.
    const mode_t mask = umask(022);
    ASSERT_EQ(RunTool({"export", db(), path("new.csv")}).exitCode, 0);
    umask(mask);
    EXPECT_EQ(StatusOf(path("new.csv")).st_mode & 07777, 0644u);
    fs::create_symlink("nowhere.csv", path("dangling.csv"));
    const ToolRun dangling = RunTool({"export", db(), path("dangling.csv")});
    EXPECT_EQ(dangling.exitCode, 1);
    EXPECT_EQ(dangling.err, "velkaro-table export: " + path("dangling.csv") + ": the symbolic link points to nothing\n");
    EXPECT_FALSE(Exists(path("nowhere.csv")));
}

TEST_F(OutputTest, WriteErrorsNameTheFileAndTheCause)
{
    if (!makeDevice("full", FullDevice))
        GTEST_SKIP() << "no device nodes can be made here";
    // A file system too small for the export, with the old file on it.
    fs::create_directory(path("small"));
    if (mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string folder;
        ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
    } unmount{path("small")};
    std::string rows = "Sifra,Naziv\n";
    for (int i = 1000; i < 3000; ++i)
        rows += std::to_string(i) + ",Artikal broj " + std::to_string(i) + "\n";
    WriteFile(path("rows.csv"), rows);
    ASSERT_EQ(RunTool({"import", db(), path("rows.csv")}).exitCode, 0);
    WriteFile(path("small/old.csv"), "old\n");

    const ToolRun toSmall = RunTool({"export", db(), path("small/old.csv")});
    EXPECT_EQ(toSmall.exitCode, 1);
    EXPECT_EQ(toSmall.err, "velkaro-table export: " + path("small/old.csv") + ": No space left on device\n");
    EXPECT_EQ(ReadFile(path("small/old.csv")), "old\n");
    EXPECT_EQ(NamesIn(path("small")), std::set<std::string>{"old.csv"}) << "no temporary file is left";

    const ToolRun toDevice = RunTool({"export", db(), path("full")});
    EXPECT_EQ(toDevice.exitCode, 1);
    EXPECT_EQ(toDevice.err, "velkaro-table export: " + path("full") + ": No space left on device\n");
    EXPECT_TRUE(S_ISCHR(StatusOf(path("full")).st_mode));

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"list", db()}, {"list", "--raw", db()}, {"export", db()}, {"export", db(), "-"}}) {
        const ToolRun run = RunToolWithStreams(arguments, path("full"));
        EXPECT_EQ(run.exitCode, 1) << arguments.front();
        EXPECT_EQ(run.err, "velkaro-table " + arguments.front() + ": standard output: No space left on device\n");
    }

    const ToolRun toFolder = RunTool({"export", db(), path("small")});
    EXPECT_EQ(toFolder.exitCode, 1);
    EXPECT_EQ(toFolder.err, "velkaro-table export: " + path("small") + ": Is a directory\n");
}

} // namespace
} // namespace velkaro::tool::test
