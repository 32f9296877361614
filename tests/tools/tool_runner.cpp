/*
 * Runs the velkaro-table program as a child process and hands back its exit code and what it
 * wrote, and reads and writes the files the tests examine. Spawn starts the child with its output
 * going to temporary files; ToolEnded or FinishTool then waits for it and lets Collect read and
 * remove them. The Run functions do both steps in one call. Whoever calls StartTool directly has
 * to finish the tool, or its temporary files and its process entry remain.
 */
#include "tool_runner.h"

#include <algorithm>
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

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace velkaro::tool::test {

namespace {

// The test's environment, with the entries of `environment` in place of those of the same name.
std::vector<std::string> EnvironmentFor(const Environment& environment)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // The '=' is part of the name, so that an entry for "PATH=" does not replace "PATHS=".
        const std::string name = text.substr(0, text.find('=') + 1);
        const bool replaced = std::any_of(environment.begin(), environment.end(),
                                          [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
        if (!replaced) {
            entries.push_back(text);
        }
    }
    entries.insert(entries.end(), environment.begin(), environment.end());
    return entries;
}

// The pointers lead into `texts`, which must stay alive and unchanged while they are used. The
// null at the end is how posix_spawn finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Turns the status from waitpid into a result. A tool ended by a signal gets 128 plus its number,
// so SIGKILL gives 137. It is called once the child has been waited for, when its output is
// complete.
void Collect(StartedTool& tool, int status, ToolRun& run)
{
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = tool.outName.empty() ? std::string() : ReadFile(tool.outName);
    run.err = ReadFile(tool.errName);
    unlink(tool.outName.c_str());
    unlink(tool.errName.c_str());
    // Marks the tool as collected, so a later ToolEnded or FinishTool does not wait for a process
    // number that may by then belong to another process.
    tool.pid = -1;
}

// Starts the tool with stdout on `givenOut` (or a file of its own when that is negative) and
// stdin on `givenIn`, or on a file holding `input`, or the test's own.
StartedTool Spawn(const std::vector<std::string>& arguments, const Environment& environment, int givenOut, int givenIn,
                  const std::string* input)
{
    char inName[] = "/tmp/velkaro-tool-in-XXXXXX";
    int inFd = -1;
    if (input) {
        inFd = mkstemp(inName);
        // The child's standard input shares its position with this descriptor. Without going back
        // to the start it would find the end of the file at once.
        if (inFd >= 0 && write(inFd, input->data(), input->size()) == static_cast<ssize_t>(input->size()))
            lseek(inFd, 0, SEEK_SET);
        // The file has no name from here on but lives as long as a descriptor is open on it, so
        // nothing has to remove it later.
        unlink(inName);
    }
    char outName[] = "/tmp/velkaro-tool-out-XXXXXX";
    char errName[] = "/tmp/velkaro-tool-err-XXXXXX";
    const int outFd = givenOut >= 0 ? givenOut : mkstemp(outName);
    const int errFd = mkstemp(errName);
    // An empty name tells Collect that the output went to the caller's descriptor and that there
    // is no file to read.
    if (givenOut >= 0) {
        outName[0] = '\0';
    }
    std::vector<std::string> argv = {VELKARO_TABLE_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = EnvironmentFor(environment);
    std::vector<char*> argPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    // `givenIn` goes before `input`; with neither, the child inherits the test's standard input.
    if (givenIn >= 0) {
        posix_spawn_file_actions_adddup2(&actions, givenIn, 0);
    } else if (inFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    }
    pid_t pid = 0;
    StartedTool tool{-1, outName, errName};
    // posix_spawn returns an error number, not -1, so only 0 is success. After a failure pid stays
    // -1, which FinishTool answers with an empty result.
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argPointers.data(), envPointers.data()) == 0) {
        tool.pid = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
    // A descriptor given by the caller stays open, as it is the caller's to close.
    if (givenOut < 0) {
        close(outFd);
    }
    close(errFd);
    if (inFd >= 0)
        close(inFd);
    return tool;
}

} // namespace

Environment KillAtFlush(int flush)
{
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=" VELKARO_KILL_AT_FLUSH_LIBRARY, "VELKARO_KILL_AT_FLUSH=" + std::to_string(flush),
            // The sanitizer's run time would insist on being loaded first.
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
}

// `input` is written to a file before this returns, so the string need not outlive the call.
StartedTool StartTool(const std::vector<std::string>& arguments, const Environment& environment,
                      const std::string* input)
{
    return Spawn(arguments, environment, -1, -1, input);
}

// The tool's standard output goes to `outputPath`, so `out` in the result stays empty. An existing
// file is not truncated: it is overwritten from its start.
ToolRun RunToolWithStreams(const std::vector<std::string>& arguments, const std::string& outputPath, const std::string& inputPath)
{
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const int in = inputPath.empty() ? -1 : open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(out, 0) << outputPath;
    StartedTool tool = Spawn(arguments, {}, out, in, nullptr);
    close(out);
    if (in >= 0) {
        close(in);
    }
    return FinishTool(tool);
}

ToolRun RunToolWithInput(const std::vector<std::string>& arguments, const std::string& input,
                         const Environment& environment)
{
    StartedTool tool = StartTool(arguments, environment, &input);
    return FinishTool(tool);
}

// Does not block. False means that the tool still runs or has no process to wait for, and `run` is
// then left as it was.
bool ToolEnded(StartedTool& tool, ToolRun& run)
{
    int status = 0;
    if (tool.pid < 0 || waitpid(tool.pid, &status, WNOHANG) != tool.pid) {
        return false;
    }
    Collect(tool, status, run);
    return true;
}

ToolRun FinishTool(StartedTool& tool)
{
    ToolRun run;
    int status = 0;
    if (tool.pid >= 0 && waitpid(tool.pid, &status, 0) == tool.pid) {
        Collect(tool, status, run);
    } else {
        unlink(tool.outName.c_str());
        unlink(tool.errName.c_str());
    }
    return run;
}

ToolRun RunTool(const std::vector<std::string>& arguments, const Environment& environment)
{
    StartedTool tool = StartTool(arguments, environment);
    return FinishTool(tool);
}

ToolRun RunToolWithin(const std::vector<std::string>& arguments, std::chrono::seconds limit)
{
    StartedTool tool = StartTool(arguments);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ToolRun run;
    while (!ToolEnded(tool, run)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(tool.pid, SIGKILL);
            run = FinishTool(tool);
            // Set after FinishTool, whose result replaces the whole of `run`.
            run.timedOut = true;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return run;
}

// A file that cannot be opened reads as empty, so a test that cares about the difference has to
// ask Exists.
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

// Low byte first: the bytes 34 12 give 0x1234. at() throws when the word does not lie wholly
// within the bytes.
std::uint16_t U16(const Bytes& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

void PutU16(Bytes& bytes, std::size_t offset, std::uint16_t value)
{
    bytes.at(offset) = static_cast<std::uint8_t>(value);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

} // namespace velkaro::tool::test
