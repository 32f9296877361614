// velkaro-table open: what the program would see when it opens a table file.
#include "tool_runner.h"

namespace velkaro::tool::test {
namespace {

class ToolOpenTest : public ToolTest {};

TEST_F(ToolOpenTest, TellsTheRecordsOrTheErrorAsTheProgramWouldShowIt)
{
    ASSERT_EQ(RunTool({"create", path("Robe.db")}).exitCode, 0);
    ASSERT_EQ(RunTool({"demo", path("Demo.db")}).exitCode, 0);
    // Leaves out Cena while the other four fields keep their usual types, so the missing field is
    // the one error that open can report.
    ASSERT_EQ(RunTool({"create", path("NoCena.db"), "--field", "Sifra:S", "--field", "Naziv:A:30", "--field",
                       "Jed_mere:A:3", "--field", "Kolicina:N"})
                  .exitCode,
              0);
    // All five names are present, but Sifra is declared N instead of S, so open gets past the name
    // lookup and fails on the type, Float where SmallInt is expected.
    ASSERT_EQ(RunTool({"create", path("FloatSifra.db"), "--field", "Sifra:N", "--field", "Naziv:A:30", "--field",
                       "Jed_mere:A:3", "--field", "Kolicina:N", "--field", "Cena:N"})
                  .exitCode,
              0);
    struct Case {
        std::string file;
        int exitCode;
        std::string out;
        std::string err; // its first line
    };
    // Missing.db is never created, so its row covers a failure to open the file itself, and only
    // the error's class name is expected.
    const std::vector<Case> cases = {
        {"Robe.db", 0, "opened, 0 records\n", ""},
        {"NoCena.db", 1, "", "EDatabaseError: Table1: Field 'Cena' not found"},
        {"FloatSifra.db", 1, "", "EDatabaseError: Table1: Type mismatch for field 'Sifra', expecting: SmallInt actual: Float"},
        {"Missing.db", 1, "", "EDBEngineError: "},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool({"open", path(c.file)});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.file;
        EXPECT_EQ(run.out, c.out) << c.file;
        // Cuts stderr at its first line end, then to the expected length, so c.err is matched as a
        // prefix: "EDBEngineError: " compares 16 characters and leaves the engine's wording open.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')).substr(0, c.err.size()), c.err) << c.file << ": " << run.err;
    }
    const ToolRun demo = RunTool({"open", path("Demo.db")});
    EXPECT_EQ(demo.exitCode, 0);
    // Only the text around the number is checked, so the demo table's size can change without
    // touching this test.
    EXPECT_TRUE(demo.out.starts_with("opened, ") && demo.out.ends_with(" records\n")) << demo.out;
}

} // namespace
} // namespace velkaro::tool::test
