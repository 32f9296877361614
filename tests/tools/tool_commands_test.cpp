// create, demo, help and the tool's behaviour on files that are not good tables.
#include "tool_runner.h"
#include "velkaro_version.h"

#include "data/goods_table_definition.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace velkaro::tool::test {
namespace {

// Runs the tool's commands and judges them by exit code, by the captured out and err, and by the
// files they leave in the test folder. A table made by one command is read back by others: create
// or demo writes it, check accepts it, and list or export shows what it holds, so a fault in a
// reading command can also fail a test named for create. A few header bytes are compared directly,
// which catches an option that was accepted but not stored. Where create refuses, the tests also
// look at what is left on disk.
class CommandsTest : public ToolTest {};

// Counts line ends, not lines: text after the last '\n' adds nothing.
std::size_t LineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(CommandsTest, CreateMakesTheGoodsTableByDefault)
{
    const ToolRun run = RunTool({"create", path("Robe.db")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(RunTool({"check", path("Robe.db")}).exitCode, 0);
    // The title line alone means that there are no records. --raw also leaves out the total line
    // that ends the plain listing of a goods table.
    EXPECT_EQ(RunTool({"list", "--raw", path("Robe.db")}).out, "Sifra\tNaziv\tJed_mere\tKolicina\tCena\n");
    const Bytes table = ReadBytes(path("Robe.db"));
    // An empty table is its header and nothing more: 0x800 is 2048 bytes, and the first block of
    // records would begin there.
    ASSERT_EQ(table.size(), 0x800u);
    // The header keeps the code page in 16 bits at 0x6A and the number of key fields in the byte
    // at 0x23. These are the defaults; the next test changes both through options.
    EXPECT_EQ(U16(table, 0x6A), 1250);
    EXPECT_EQ(table[0x23], 1);
}

TEST_F(CommandsTest, CreateTakesFieldsKeysAndCodePage)
{
    // Both spellings of an option are used on purpose, "--field X" and "--field=X". The order of
    // the fields matters: --keys 2 takes the first two, Grupa and Broj, as the key.
    const ToolRun run = RunTool({"create", path("Kupci.db"), "--field", "Grupa:S", "--field=Broj:I", "--field", "Ime:A:12", "--field",
                                 "Dug:$", "--field", "Ocena:N", "--field", "Redni:+", "--keys", "2", "--codepage", "852"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(RunTool({"check", path("Kupci.db")}).exitCode, 0);
    // Even without --raw, a table with other fields than the goods table lists just its own
    // titles, with no computed column and no total line.
    EXPECT_EQ(RunTool({"list", path("Kupci.db")}).out, "Grupa\tBroj\tIme\tDug\tOcena\tRedni\n");
    const Bytes table = ReadBytes(path("Kupci.db"));
    EXPECT_EQ(U16(table, 0x6A), 852);
    EXPECT_EQ(table[0x23], 2);

    WriteFile(path("k.csv"), "Grupa,Broj,Ime,Dug\n1,70000,Šime,12.5\n1,-5,Žana,\n");
    const ToolRun imported = RunTool({"import", path("Kupci.db"), path("k.csv")});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(RunTool({"check", path("Kupci.db")}).exitCode, 0);
    const std::string exported = RunTool({"export", path("Kupci.db")}).out;
    // The text searched for ends at the comma before Redni, so the test does not fix what an
    // import without that column puts there. The empty cells before it are Dug and Ocena.
    EXPECT_NE(exported.find("1,-5,Žana,,,"), std::string::npos) << exported;
    // The file has 70000 before -5; the export has them in key order, the negative number first.
    EXPECT_LT(exported.find("1,-5,"), exported.find("1,70000,Šime,12.5,,")) << exported;
}

TEST_F(CommandsTest, CreateRefusesBadDefinitionsAndLeavesNoFile)
{
    // What the command line's own reading refuses is a usage error (exit code 2); what the
    // engine refuses of the definition, a failure (1).
    const std::vector<std::vector<std::string>> cases = {
        {"--field", "Ime"},
        {"--field", ":S"},
        {"--field", "Ime:Q"},
        {"--field", "Ime:A"},
        {"--field", "Ime:A:0"},
        {"--field", "Ime:A:256"},
        {"--field", "Broj:S:2"},
        {"--field", "Datum:D"},
        {"--field", "Broj:S", "--keys", "0"},
        {"--field", "Broj:S", "--keys", "2"},
        {"--field", "Broj:S", "--field", "BROJ:N"},
        {"--field", "Ovo ime polja je predugacko za tabelu:S"},
        {"--codepage", "x"},
        {"--codepage", "9999"},
        {"--field"},
        {"--bogus"},
    };
    for (const auto& options : cases) {
        std::vector<std::string> arguments = {"create", path("Los.db")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ToolRun run = RunTool(arguments);
        const std::string name = options.front() + (options.size() > 1 ? " " + options[1] : "");
        // Whole option lists are compared because the first option does not tell the cases apart:
        // "Broj:S" followed by "--keys 2" is a usage error, while "Broj:S" followed by "BROJ:N"
        // reaches the engine, which finds the name repeated. Likewise "--codepage x" is no number,
        // but 9999 is one and is refused later.
        const bool engineRefusal = options == std::vector<std::string>{"--field", "Broj:S", "--field", "BROJ:N"}
                                   || (options.size() > 1 && options[1].find("predugacko") != std::string::npos)
                                   || options == std::vector<std::string>{"--codepage", "9999"};
        EXPECT_EQ(run.exitCode, engineRefusal ? 1 : 2) << name;
        EXPECT_FALSE(run.err.empty()) << name;
        // The cases share one path, so a file left by one would also make the next create fail
        // because the table exists, and hide the refusal under test.
        EXPECT_FALSE(Exists(path("Los.db"))) << name;
        EXPECT_FALSE(Exists(path("Los.px"))) << name;
    }

    // create and demo both refuse a path that has a table already, even with a valid definition,
    // and the bytes compared below show that it was not rewritten.
    ASSERT_EQ(RunTool({"create", path("Robe.db")}).exitCode, 0);
    const Bytes before = ReadBytes(path("Robe.db"));
    EXPECT_EQ(RunTool({"create", path("Robe.db"), "--field", "X:S"}).exitCode, 1);
    EXPECT_EQ(RunTool({"demo", path("Robe.db")}).exitCode, 1);
    EXPECT_EQ(ReadBytes(path("Robe.db")), before);
}

// A path whose file name is empty, only an extension or only dots would make hidden ".db" and
// ".px" files (or name a folder): refused, with nothing created.
TEST_F(CommandsTest, CreateRefusesANameWithoutABaseName)
{
    // The folders must exist, so that "a/" and "a/b/../../" name real folders and are refused for
    // the missing base name rather than for a missing folder.
    std::filesystem::create_directories(path("a/b"));
    for (const std::string& name : {path(""), path("a/"), path("a/b/../../"), path(".db"), path("a/.DB"), path("a/."), path("a/..")}) {
        const ToolRun run = RunTool({"create", name});
        EXPECT_EQ(run.exitCode, 1) << name;
        // rfind with position 0 can match only at the start, so this tests how the message begins.
        EXPECT_EQ(run.err.rfind("velkaro-table create: " + name + ": Invalid parameter.\n", 0), 0u) << name << ": " << run.err;
        EXPECT_NE(run.err.find("needs a name before its extension"), std::string::npos) << name << ": " << run.err;
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path("")))
        left.push_back(entry.path().string());
    EXPECT_EQ(left.size(), 2u) << "only the folders a and a/b: " << ::testing::PrintToString(left);
    // This comes after the count because it succeeds and adds files to the folder.
    EXPECT_EQ(RunTool({"create", path("a/Robe.")}).exitCode, 0) << "an empty extension is no empty name";
}

TEST_F(CommandsTest, DemoMakesAValidGoodsTable)
{
    const ToolRun run = RunTool({"demo", path("Robe.db")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ToolRun check = RunTool({"check", path("Robe.db")});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    const std::string listed = RunTool({"list", path("Robe.db")}).out;
    // A demo of 38 to 45 records gives 40 to 47 lines, as list keeps a record on one line.
    EXPECT_GE(LineCount(listed), 1u + 38u + 1u); // titles, records, total
    EXPECT_LE(LineCount(listed), 1u + 45u + 1u);
    // The units are searched for with a tab on both sides, so that "m" must be a whole cell and is
    // not found inside a name.
    for (const char* letters : {"č", "ć", "đ", "š", "ž", "Č", "Ć", "Đ", "Š", "Ž", "\tkom\t", "\tkg\t", "\tl\t", "\tm\t"}) {
        EXPECT_NE(listed.find(letters), std::string::npos) << letters;
    }
    EXPECT_NE(listed.find("\t\t"), std::string::npos) << "some quantities or prices are blank";
}

TEST_F(CommandsTest, HelpListsAndExplainsCommands)
{
    const ToolRun overview = RunTool({"--help"});
    EXPECT_EQ(overview.exitCode, 0);
    for (const char* command : {"create", "import", "export", "list", "check", "demo"}) {
        EXPECT_NE(overview.out.find(command), std::string::npos) << command;
    }
    // Both ways of asking for a command's help must lead to the same usage line and to exit code
    // 0.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"help", "import"}, {"import", "--help"}}) {
        const ToolRun help = RunTool(arguments);
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_NE(help.out.find("Usage: velkaro-table import [OPTIONS] FILE CSV"), std::string::npos) << help.out;
    }
    // No command at all is a wrong command line, unlike --help, which is a request that succeeds.
    EXPECT_EQ(RunTool({}).exitCode, 2);
    EXPECT_EQ(RunTool({"frobnicate"}).exitCode, 2);
    const ToolRun usage = RunTool({"list"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("Usage: velkaro-table list [--raw] [OPTIONS] FILE"), std::string::npos) << usage.err;
}

TEST_F(CommandsTest, VersionPrintsTheProductVersionAlone)
{
    const ToolRun version = RunTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The literals are joined by the compiler, so VELKARO_VERSION must be a string literal. The
    // next check looks at the macro itself, since an empty version would pass this comparison.
    EXPECT_EQ(version.out, "velkaro-table " VELKARO_VERSION "\n");
    EXPECT_NE(std::string(VELKARO_VERSION).find('.'), std::string::npos);
    EXPECT_EQ(RunTool({"--version", "list"}).exitCode, 2) << "a wrong command line";
}

TEST_F(CommandsTest, AMissingTableIsNamedByItsFullPathWithHowToMakeOne)
{
    const ToolRun run = RunTool({"list", path("Nema.db")}); // the test folder's path is absolute
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("The table file does not exist."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Table: " + path("Nema.db")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("velkaro-table create " + path("Nema.db")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("velkaro-table demo " + path("Nema.db")), std::string::npos) << run.err;

    // A folder whose name needs quoting: the command as shown, run by the shell, makes the table.
    const std::string folder = path("it's a \"folder\"");
    std::filesystem::create_directory(folder);
    const ToolRun quoted = RunTool({"list", folder + "/Robe.db"});
    // The hint is cut out between the command and the remark that follows it; a change to either
    // wording in the tool must be made here too.
    const std::size_t start = quoted.err.find("velkaro-table demo ");
    const std::size_t end = quoted.err.find(" (a goods table with sample records)");
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << quoted.err;
    // 19 is the length of "velkaro-table demo " with its last space, so word is the path exactly
    // as the tool quoted it.
    const std::string word = quoted.err.substr(start + 19, end - start - 19);
    // std::system hands the text to the shell, which undoes the quoting. With the apostrophe, the
    // spaces or the double quotes badly quoted, the tool would get another path and the file would
    // not appear where the next line looks.
    EXPECT_EQ(std::system((std::string(VELKARO_TABLE_TOOL) + " demo " + word + " >/dev/null").c_str()), 0) << word;
    EXPECT_TRUE(Exists(folder + "/Robe.db")) << word;
}

// The help of the commands that work on the goods table names its fields: a field added to
// the goods table's definition is missed by none of them.
TEST_F(CommandsTest, HelpOfTheGoodsCommandsNamesEveryGoodsField)
{
    for (const char* command : {"create", "demo", "list", "open"}) {
        const ToolRun help = RunTool({"help", command});
        ASSERT_EQ(help.exitCode, 0) << command;
        for (const GoodsField& field : GoodsFileFields)
            EXPECT_NE(help.out.find(field.name), std::string::npos) << command << " " << field.name;
    }
    // The value column is not among the file's fields, so the loop above does not cover it.
    EXPECT_NE(RunTool({"help", "list"}).out.find(GoodsValueFieldName), std::string::npos);
}

TEST_F(CommandsTest, BadFilesGiveEngineMessagesNotCrashes)
{
    ASSERT_EQ(RunTool({"demo", path("Robe.db")}).exitCode, 0);
    Bytes truncated = ReadBytes(path("Robe.db"));
    // 0x900 keeps the 0x800 bytes of the header and 256 bytes of the first block, so the file ends
    // inside a block.
    truncated.resize(0x900);
    WriteBytes(path("Kratka.db"), truncated);
    // The index is copied whole, so that the short table is what is wrong and not a missing index.
    WriteBytes(path("Kratka.px"), ReadBytes(path("Robe.px")));
    WriteFile(path("Prazna.db"), "");
    WriteFile(path("Smece.db"), std::string(5000, '\x5A'));
    for (const char* name : {"Nema.db", "Kratka.db", "Prazna.db", "Smece.db"}) {
        for (const char* command : {"list", "export", "check"}) {
            const ToolRun run = RunTool({command, path(name)});
            // check tells a file it cannot read (2) from one it finds problems in (1).
            const bool unreadable = std::string(command) == "check" && std::string(name) == "Nema.db";
            EXPECT_EQ(run.exitCode, unreadable ? 2 : 1) << command << " " << name;
            // check reports what it finds on standard output, where the other commands write their
            // errors to standard error.
            const std::string& message = std::string(command) == "check" ? run.out : run.err;
            EXPECT_NE(message.find(name), std::string::npos) << command << " " << name << ":\n" << message;
        }
        // The CSV is valid for a goods table, so the refusal must come from the table file.
        WriteFile(path("x.csv"), "Sifra\n1\n");
        EXPECT_EQ(RunTool({"import", path(name), path("x.csv")}).exitCode, 1) << name;
    }
}

} // namespace
} // namespace velkaro::tool::test
