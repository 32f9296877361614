// `velkaro-table check` on files that are no table files at all: a named pipe, a device or a
// folder in place of the table, its index or its journal is reported at once, without waiting
// for a writer and without reading a byte, and a huge file is read only as far as its header
// says it holds. Each run has a deadline (an alarm the tool inherits), so a check that blocks
// fails instead of hanging the suite, and its peak memory is measured.
#include "tool_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkaro::tool::test {
namespace {

struct BoundedRun {
    ToolRun run;
    bool killedByDeadline = false;
    long peakKilobytes = 0; // the tool's largest resident set
};

// Runs `velkaro-table check PATH` with a deadline of `seconds`.
BoundedRun CheckWithin(unsigned seconds, const std::string& path)
{
    BoundedRun result;
    char outName[] = "/tmp/velkaro-check-out-XXXXXX";
    const int outFd = mkstemp(outName);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, 1);
        dup2(outFd, 2);
        alarm(seconds); // kept across exec: the tool dies of SIGALRM when it overruns
        execl(VELKARO_TABLE_TOOL, VELKARO_TABLE_TOOL, "check", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    close(outFd);
    result.killedByDeadline = WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM;
    result.run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.run.out = ReadFile(outName);
    result.peakKilobytes = usage.ru_maxrss;
    unlink(outName);
    return result;
}

class CheckOddFilesTest : public ToolTest {};

// A check of a small table takes a fraction of a second; this is only the point at which a
// blocked one is given up.
constexpr unsigned Deadline = 20;

TEST_F(CheckOddFilesTest, ReportsAFileThatIsNoRegularFileWithoutWaitingOrReadingIt)
{
    const std::string db = path("Robe.db");
    const struct {
        const char* name;
        const char* file; // replaced by the odd file
        const char* kind; // "fifo", "zero" (a link to /dev/zero) or "folder"
        const char* expected;
    } cases[] = {
        {"a named pipe as the table", "Robe.db", "fifo", "Robe.db: is not a regular file but a named pipe"},
        {"a link to /dev/zero as the table", "Robe.db", "zero", "Robe.db: is not a regular file but a character device"},
        {"a folder as the table", "Robe.db", "folder", "Robe.db: is not a regular file but a folder"},
        {"a named pipe as the index", "Robe.px", "fifo", "Robe.px: is not a regular file but a named pipe"},
        {"a link to /dev/zero as the index", "Robe.px", "zero", "Robe.px: is not a regular file but a character device"},
        {"a named pipe as the journal", "Robe.db-journal", "fifo", "Robe.db-journal: is not a regular file but a named pipe"},
        {"a link to /dev/zero as the journal", "Robe.db-journal", "zero", "Robe.db-journal: is not a regular file but a character device"},
    };
    for (const auto& c : cases) {
        for (const char* file : {"Robe.db", "Robe.px", "Robe.db-journal"}) {
            std::filesystem::remove_all(path(file));
        }
        ASSERT_EQ(RunTool({"demo", db}).exitCode, 0) << c.name;
        const std::string odd = path(c.file);
        std::filesystem::remove_all(odd);
        const std::string kind = c.kind;
        if (kind == "fifo") {
            ASSERT_EQ(mkfifo(odd.c_str(), 0600), 0) << c.name;
        } else if (kind == "zero") {
            std::filesystem::create_symlink("/dev/zero", odd);
        } else {
            std::filesystem::create_directory(odd);
        }
        const BoundedRun check = CheckWithin(Deadline, db);
        EXPECT_FALSE(check.killedByDeadline) << c.name << ": the check blocked or did not end";
        EXPECT_EQ(check.run.exitCode, 2) << c.name << ": a file that cannot be read:\n" << check.run.out;
        EXPECT_NE(check.run.out.find(c.expected), std::string::npos) << c.name << ":\n" << check.run.out;
        std::filesystem::remove_all(odd);
    }
}

// A table file far longer than its blocks (here a sparse gigabyte, as a file that something
// appended to could be) is read up to its last block; the rest is only counted.
TEST_F(CheckOddFilesTest, ReadsNoMoreThanTheHeaderSaysTheFileHolds)
{
    const std::string db = path("Robe.db");
    ASSERT_EQ(RunTool({"demo", db}).exitCode, 0);
    const BoundedRun small = CheckWithin(Deadline, db);
    ASSERT_EQ(small.run.exitCode, 0) << small.run.out;

    constexpr std::uintmax_t Gigabyte = std::uintmax_t{1} << 30;
    for (const char* name : {"Robe.db", "Robe.px"}) {
        const std::uintmax_t size = std::filesystem::file_size(path(name));
        std::filesystem::resize_file(path(name), Gigabyte);
        const BoundedRun huge = CheckWithin(Deadline, db);
        EXPECT_FALSE(huge.killedByDeadline) << name;
        EXPECT_EQ(huge.run.exitCode, 0) << name << ":\n" << huge.run.out;
        EXPECT_NE(huge.run.out.find(std::string(name) + ": note: the file has " + std::to_string(Gigabyte - size) + " bytes after its last block"),
                  std::string::npos)
            << huge.run.out;
        // Reading the gigabyte would take at least that much memory; a few pages more than
        // the small check took is the bound.
        EXPECT_LT(huge.peakKilobytes, small.peakKilobytes + 64 * 1024) << name << ": " << huge.peakKilobytes << " KiB against " << small.peakKilobytes;
        std::filesystem::resize_file(path(name), size);
    }
}

} // namespace
} // namespace velkaro::tool::test
