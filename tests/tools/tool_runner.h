// Runs the real velkaro-table program on real files in a temporary folder, for the tool's
// tests: ToolTest gives each test its own folder and helpers to run the tool and to read,
// write and patch files.
#pragma once

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velkaro::tool::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    bool timedOut = false; // killed for running longer than its limit
};

// Environment entries ("NAME=value") that one run of the tool gets in place of (or besides)
// the test's own.
using Environment = std::vector<std::string>;

// The environment of a run of the tool that stops it by SIGKILL at its `flush`th flush call
// (fsync or fdatasync), as a crash at that moment would.
Environment KillAtFlush(int flush);

// Runs velkaro-table with the arguments, capturing stdout and stderr.
ToolRun RunTool(const std::vector<std::string>& arguments, const Environment& environment = {});
// The same with the tool's standard output opened on `outputPath` (a device node, say) and
// its standard input on `inputPath` when that is given; `out` stays empty.
ToolRun RunToolWithStreams(const std::vector<std::string>& arguments, const std::string& outputPath,
                           const std::string& inputPath = {});
// The same, killing the tool when it runs for longer than `limit`.
ToolRun RunToolWithin(const std::vector<std::string>& arguments, std::chrono::seconds limit);

// A run of velkaro-table started without waiting for it.
struct StartedTool {
    int pid = -1;
    std::string outName;
    std::string errName;
};
// `input`, when given, is what the tool reads on its standard input (else it shares the test's).
StartedTool StartTool(const std::vector<std::string>& arguments, const Environment& environment = {},
                      const std::string* input = nullptr);
// Runs it with `input` on its standard input.
ToolRun RunToolWithInput(const std::vector<std::string>& arguments, const std::string& input,
                         const Environment& environment = {});
// Whether it has ended; FinishTool then (or at once, waiting) collects its exit code and output.
bool ToolEnded(StartedTool& tool, ToolRun& run);
ToolRun FinishTool(StartedTool& tool);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
bool Exists(const std::string& path);

using Bytes = std::vector<std::uint8_t>;
Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);

// Little-endian field access for patching table files.
std::uint16_t U16(const Bytes& bytes, std::size_t offset);
void PutU16(Bytes& bytes, std::size_t offset, std::uint16_t value);

// A test with a folder of its own.
class ToolTest : public ::testing::Test {
protected:
    // A path inside the test's folder.
    std::string path(const std::string& name) const { return folder_.file(name); }

private:
    velkaro::test::TempFolder folder_;
};

} // namespace velkaro::tool::test
