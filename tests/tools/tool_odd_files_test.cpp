// The commands that open a table through the engine (list, export, open, import) on a table
// whose file, journal or index file is a pipe, or whose file is a link to /dev/zero: each
// ends at once with the engine's error naming the file, instead of waiting for a writer that
// never comes. A command that never reads the index file (list, export) is not stopped by it.
#include "tool_runner.h"

#include <filesystem>
#include <sys/stat.h>

namespace velkaro::tool::test {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds CommandLimit{30};

class OddFilesTest : public ToolTest {};

TEST_F(OddFilesTest, CommandsEndWithTheEngineErrorInsteadOfWaiting)
{
    struct Plant {
        const char* name;
        const char* file; // the odd file
        bool pipe;        // else a link to /dev/zero
        bool readOnlyCommandsWork;
    };
    const Plant plants[] = {
        {"the table file a pipe", "Robe.db", true, false},
        {"the table file a link to /dev/zero", "Robe.db", false, false},
        {"the journal a pipe", "Robe.db-journal", true, false},
        {"the index file a pipe", "Robe.px", true, true},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"export"}, {"open"}, {"import", "rows.csv"}};
    WriteFile(path("rows.csv"), "Sifra,Naziv\n999,Novo\n");
    for (const Plant& plant : plants) {
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(std::string(plant.name) + ", " + command.front());
            for (const char* name : {"Robe.db", "Robe.px", "Robe.db-journal"})
                fs::remove(path(name));
            ASSERT_EQ(RunTool({"demo", path("Robe.db")}).exitCode, 0);
            const std::string odd = path(plant.file);
            fs::remove(odd);
            if (plant.pipe)
                ASSERT_EQ(mkfifo(odd.c_str(), 0644), 0);
            else
                fs::create_symlink("/dev/zero", odd);

            std::vector<std::string> arguments = {command.front(), path("Robe.db")};
            for (std::size_t i = 1; i < command.size(); ++i)
                arguments.push_back(path(command[i]));
            const ToolRun run = RunToolWithin(arguments, CommandLimit);
            ASSERT_FALSE(run.timedOut) << "still waiting after " << CommandLimit.count() << " s";
            const bool readOnly = command.front() == "list" || command.front() == "export";
            if (plant.readOnlyCommandsWork && readOnly) {
                EXPECT_EQ(run.exitCode, 0) << run.err;
                continue;
            }
            EXPECT_EQ(run.exitCode, 1) << run.err;
            EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
            const std::string named = std::string(plant.file) == "Robe.db" ? "Table: " + odd : "File: " + odd;
            EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
        }
    }
}

} // namespace
} // namespace velkaro::tool::test
