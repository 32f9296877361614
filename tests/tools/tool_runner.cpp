#include "tool_runner.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velkaro::tool::test {

namespace {

// Waits for the child, killing it once `limit` (when not zero) has passed.
int WaitFor(pid_t pid, std::chrono::seconds limit, bool& timedOut)
{
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (limit.count() > 0 && waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (limit.count() == 0 || timedOut)
        waitpid(pid, &status, 0);
    return status;
}

} // namespace

ToolRun RunTool(const std::vector<std::string>& arguments)
{
    return RunToolWithin(arguments, std::chrono::seconds(0));
}

ToolRun RunToolWithin(const std::vector<std::string>& arguments, std::chrono::seconds limit)
{
    char outName[] = "/tmp/velkaro-tool-out-XXXXXX";
    char errName[] = "/tmp/velkaro-tool-err-XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    std::vector<std::string> argv = {VELKARO_TABLE_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) == 0) {
        const int status = WaitFor(pid, limit, run.timedOut);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    run.out = ReadFile(outName);
    run.err = ReadFile(errName);
    unlink(outName);
    unlink(errName);
    return run;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

Bytes ReadBytes(const std::string& path)
{
    const std::string content = ReadFile(path);
    return Bytes(content.begin(), content.end());
}

void WriteBytes(const std::string& path, const Bytes& bytes) { WriteFile(path, std::string(bytes.begin(), bytes.end())); }

std::uint16_t U16(const Bytes& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

void PutU16(Bytes& bytes, std::size_t offset, std::uint16_t value)
{
    bytes.at(offset) = static_cast<std::uint8_t>(value);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void ToolTest::SetUp()
{
    char name[] = "/tmp/velkaro-tool-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
}

void ToolTest::TearDown()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace velkaro::tool::test
