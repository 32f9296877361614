// The tool's conventions, as command-line tools keep them (--version is tool_commands_test's):
// "--" ends the options, errors as "velkaro-table COMMAND: FILE: message" on their first line,
// exit code 2 for a wrong command line and for a file check cannot read, 1 for every other
// failure, and the refusals of a damaged file pointing to recover.
#include "tool_runner.h"

#include <algorithm>
#include <unistd.h>

namespace velkaro::tool::test {
namespace {

class ConventionsTest : public ToolTest {};

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST_F(ConventionsTest, OperandsThatStartWithADashFollowTheEndOfOptions)
{
    // Operands that start with '-' follow "--"; before it they are refused as options.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(path("").c_str()), 0);
    struct Restore {
        char* folder;
        ~Restore()
        {
            EXPECT_EQ(chdir(folder), 0);
            free(folder);
        }
    } restore{previous};
    const ToolRun refused = RunTool({"create", "-Robe.db"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(FirstLine(refused.err), "velkaro-table create: unknown option '-Robe.db'");
    ASSERT_EQ(RunTool({"create", "--", "-Robe.db"}).exitCode, 0);
    EXPECT_TRUE(Exists(path("-Robe.db")));
    WriteFile(path("-rows.csv"), "Sifra,Naziv\n1,Prvi\n");
    const ToolRun imported = RunTool({"import", "--decimal-comma", "--", "-Robe.db", "-rows.csv"});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    const ToolRun exported = RunTool({"export", "--", "-Robe.db", "-"});
    EXPECT_EQ(exported.out, "Sifra,Naziv,Jed_mere,Kolicina,Cena\r\n1,Prvi,,,\r\n") << exported.err;
    for (const char* command : {"list", "check", "open"}) {
        const ToolRun run = RunTool({command, "--", "-Robe.db"});
        EXPECT_EQ(run.exitCode, 0) << command << ": " << run.err;
    }
    // After "--" even --help is a file name.
    const ToolRun help = RunTool({"list", "--", "--help"});
    EXPECT_EQ(help.exitCode, 1);
    EXPECT_EQ(FirstLine(help.err), "velkaro-table list: --help: The table file does not exist.");
}

TEST_F(ConventionsTest, ErrorsNameTheCommandAndTheFileOnOneLine)
{
    const std::string missing = path("Nema.db");
    ASSERT_EQ(RunTool({"demo", path("Robe.db")}).exitCode, 0);
    WriteFile(path("rows.csv"), "Sifra\n1\n");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string firstLine;
    };
    const Case cases[] = {
        {{"list", missing}, 1, "velkaro-table list: " + missing + ": The table file does not exist."},
        {{"list", "--raw", missing}, 1, "velkaro-table list: " + missing + ": The table file does not exist."},
        {{"export", missing}, 1, "velkaro-table export: " + missing + ": The table file does not exist."},
        {{"import", missing, path("rows.csv")}, 1, "velkaro-table import: " + missing + ": The table file does not exist."},
        {{"import", path("Robe.db"), path("none.csv")}, 1, "velkaro-table import: " + path("none.csv") + ": No such file or directory"},
        {{"recover", missing, path("Nova.db")}, 1, "velkaro-table recover: " + missing + ": The table file does not exist."},
        {{"open", missing}, 1, ""},
        {{"create", path("Robe.db")}, 1, "velkaro-table create: " + path("Robe.db") + ": The file already exists."},
        {{"check", missing}, 2, "velkaro-table check: " + missing + ": cannot be read, so it cannot be checked"},
        {{"list", "--bogus", missing}, 2, "velkaro-table list: unknown option '--bogus'"},
        {{"export", path("Robe.db"), "a.csv", "b.csv"}, 2, "velkaro-table export: too many arguments"},
        {{"import", "--separator"}, 2, "velkaro-table import: --separator needs a value"},
        {{"frobnicate"}, 2, "velkaro-table: no command 'frobnicate'; see velkaro-table --help"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.front() << ": " << run.err;
        if (!c.firstLine.empty()) {
            EXPECT_EQ(FirstLine(run.err), c.firstLine) << run.err;
        }
    }
    // An existing table is named by its .db, also when its index is gone.
    std::remove(path("Robe.px").c_str());
    const ToolRun exists = RunTool({"create", path("Robe.db")});
    EXPECT_EQ(exists.err, "velkaro-table create: " + path("Robe.db") + ": The file already exists.\nFile: " + path("Robe.db") + "\n");
}

TEST_F(ConventionsTest, ReadsOfADamagedFilePointToRecover)
{
    const std::string db = path("Robe.db");
    ASSERT_EQ(RunTool({"demo", db}).exitCode, 0);
    // Two records of block 2 swapped: the keys are out of order, and the file is damaged.
    constexpr std::size_t Block2 = 0x1000;
    constexpr std::size_t RecordSize = 51;
    Bytes damaged = ReadBytes(db);
    std::swap_ranges(damaged.begin() + Block2 + 6, damaged.begin() + Block2 + 6 + RecordSize,
                     damaged.begin() + Block2 + 6 + RecordSize);
    WriteBytes(db, damaged);
    const std::string hint = "'velkaro-table recover " + db + " NEW' copies what can be read into a new table NEW.";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"list", db}, {"list", "--raw", db}, {"export", db}}) {
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 1) << arguments.front();
        EXPECT_EQ(run.err.rfind("velkaro-table " + arguments.front() + ": " + db + ": ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;
    }
    // recover does what the hint says.
    const ToolRun recovered = RunTool({"recover", db, path("Nova.db")});
    EXPECT_EQ(recovered.exitCode, 0) << recovered.err;
    EXPECT_EQ(RunTool({"check", path("Nova.db")}).exitCode, 0);
}

} // namespace
} // namespace velkaro::tool::test
