// CSV in the dialects of spreadsheets set up for Serbian and German: files as the two common
// spreadsheets write them (tests/tools/spreadsheet_csv: ';' or ',' between the cells, the
// decimal comma, Windows-1250 or UTF-8 with a byte order mark, CRLF or LF), round trips in
// each dialect, the refusals of numbers that are ambiguous in the dialect, and import --update.
#include "tool_runner.h"

#include <algorithm>

namespace velkaro::tool::test {
namespace {

// Moves goods records between CSV files and a table in several dialects and compares the results
// in one of them, the default export: commas, decimal points, UTF-8 and CRLF. Sample files or text
// written by the test go in through import, and what comes out is compared as exact text, so a
// lost digit or letter shows. Refusals are judged by their message and by the table's bytes, which
// must stay as they were. The tests start from the empty Robe.db that SetUp creates, and the steps
// within a test build on the records imported before them.
std::string Fixture(const std::string& name) { return std::string(VELKARO_SOURCE_DIR) + "/tests/tools/spreadsheet_csv/" + name; }

class CsvDialectTest : public ToolTest {
protected:
    void SetUp() override
    {
        // GoogleTest calls only the overriding SetUp, so the base one must be called here. A
        // failed ASSERT in SetUp keeps the test body from running.
        ToolTest::SetUp();
        ASSERT_EQ(RunTool({"create", db()}).exitCode, 0);
    }
    std::string db() const { return path("Robe.db"); }
    // The exit code is not looked at: a failed export shows up as text that differs from the
    // expected one.
    std::string exported() { return RunTool({"export", db()}).out; }
};

TEST_F(CsvDialectTest, ImportsWhatSpreadsheetsWrite)
{
    struct Case {
        const char* file;
        std::vector<std::string> options;
        const char* expected; // the export afterwards, in the default dialect
    };
    // No case gives --separator, so import has to find ';' or ',' from the file itself. The byte
    // order mark needs no option either, whereas Windows-1250 must be named; "windows-1250" and
    // "CP1250" are both taken for it.
    const Case cases[] = {
        {"excel_sr_RS_windows1250.csv", {"--decimal-comma", "--encoding", "windows-1250"},
         "Sifra,Naziv,Jed_mere,Kolicina,Cena\r\n"
         "10,Čokolada mlečna,kom,120,145.5\r\n"
         "20,Šećer kristal,kg,1250.75,109.99\r\n"
         "30,Sok; đumbir i limun,l,12.5,1234.5\r\n"
         "40,Žica pocinkovana,m,,89\r\n"},
        {"excel_de_DE_utf8_bom.csv", {"--decimal-comma"},
         "Sifra,Naziv,Jed_mere,Kolicina,Cena\r\n"
         "10,Čokolada mlečna,kom,120,145.5\r\n"
         "20,\"Äpfel \"\"Boskoop\"\"\",kg,0.25,-3.5\r\n"},
        {"libreoffice_de_DE_utf8.csv", {"--decimal", ","},
         "Sifra,Naziv,Jed_mere,Kolicina,Cena\r\n"
         "10,Čokolada mlečna,kom,120,145.5\r\n"
         "20,Čokolada crna 70%,kom,64,189.9\r\n"
         "30,Šećer kristal,kg,850,109.99\r\n"
         "40,Šećer u kocki,kg,95.5,164\r\n"},
        {"libreoffice_sr_RS_windows1250.csv", {"--decimal-comma", "--encoding", "CP1250"},
         "Sifra,Naziv,Jed_mere,Kolicina,Cena\r\n"
         "10,Čokolada mlečna,kom,120,145.5\r\n"
         "20,Čokolada crna 70%,kom,64,189.9\r\n"
         "30,Šećer kristal,kg,850,109.99\r\n"
         "40,Šećer u kocki,kg,95.5,164\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // create refuses a table that exists, so the one from SetUp or from the previous case goes
        // first, both the .db and its .px.
        std::remove(db().c_str());
        std::remove(path("Robe.px").c_str());
        ASSERT_EQ(RunTool({"create", db()}).exitCode, 0);
        std::vector<std::string> arguments = {"import"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(db());
        arguments.push_back(Fixture(c.file));
        const ToolRun run = RunTool(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(exported(), c.expected);
    }
}

TEST_F(CsvDialectTest, ExportsRoundTripInEachDialect)
{
    ASSERT_EQ(RunTool({"import", "--decimal-comma", "--encoding", "windows-1250", db(), Fixture("excel_sr_RS_windows1250.csv")}).exitCode, 0);
    // The reference for the round trips: each copy below is exported in this same default dialect,
    // so only the values count and not the dialect they travelled in.
    const std::string original = exported();
    struct Case {
        const char* name;
        std::vector<std::string> writing;
        // Differs from writing because import finds the separator and the byte order mark by
        // itself; the decimal comma and the code page have to be given again.
        std::vector<std::string> reading;
        const char* firstRecord; // the written bytes of the first record
    };
    // In Windows-1250 \xC8 is Č and \xE8 is č. When the comma is both separator and decimal
    // symbol, 145.5 has to be written as "145,5" in quotes, or it would read back as two cells.
    const Case cases[] = {
        {"sr_RS, Windows-1250", {"--separator", ";", "--decimal-comma", "--encoding", "windows-1250"},
         {"--decimal-comma", "--encoding", "1250"}, "\r\n10;\xC8okolada mle\xE8na;kom;120;145,5\r\n"},
        {"de_DE, UTF-8 with a byte order mark", {"--separator", ";", "--decimal-comma", "--bom"}, {"--decimal-comma"},
         "\r\n10;Čokolada mlečna;kom;120;145,5\r\n"},
        {"a comma both ways", {"--decimal-comma"}, {"--decimal-comma"}, "\r\n10,Čokolada mlečna,kom,120,\"145,5\"\r\n"},
        {"tabs", {"--separator", "tab"}, {}, "\r\n10\tČokolada mlečna\tkom\t120\t145.5\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> exporting = {"export"};
        exporting.insert(exporting.end(), c.writing.begin(), c.writing.end());
        exporting.push_back(db());
        exporting.push_back(path("out.csv"));
        ASSERT_EQ(RunTool(exporting).exitCode, 0);
        const std::string written = ReadFile(path("out.csv"));
        EXPECT_NE(written.find(c.firstRecord), std::string::npos) << written;
        // Compares two truths: the mark is there exactly when --bom was given, so one written
        // without being asked for fails as well.
        EXPECT_EQ(written.compare(0, 3, "\xEF\xBB\xBF") == 0,
                  std::find(c.writing.begin(), c.writing.end(), "--bom") != c.writing.end());

        const std::string copy = path("Kopija.db");
        // On the first pass there is nothing to remove and the failure is ignored; later passes
        // clear the copy of the previous dialect so that create can succeed.
        std::remove(copy.c_str());
        std::remove(path("Kopija.px").c_str());
        ASSERT_EQ(RunTool({"create", copy}).exitCode, 0);
        std::vector<std::string> importing = {"import"};
        importing.insert(importing.end(), c.reading.begin(), c.reading.end());
        importing.push_back(copy);
        importing.push_back(path("out.csv"));
        const ToolRun imported = RunTool(importing);
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        EXPECT_EQ(RunTool({"export", copy}).out, original);
    }

    // Standard input and output: "-".
    WriteFile(path("stdin.csv"), "Sifra;Naziv\r\n50;Novi artikal\r\n");
    // Record 50 joins the four from the sample file, which the listings below still need.
    const ToolRun fromStdin = RunToolWithStreams({"import", db(), "-"}, path("import.out"), path("stdin.csv"));
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
    const ToolRun toStdout = RunTool({"export", "--separator", ";", db(), "-"});
    EXPECT_NE(toStdout.out.find("\r\n50;Novi artikal;;;\r\n"), std::string::npos) << toStdout.out;

    // list in the dialect: the separator and the decimal symbol asked for, in the code page.
    const ToolRun listed = RunTool({"list", "--raw", "--separator", ";", "--decimal-comma", "--encoding", "1250", db()});
    // --raw writes a separator that occurs inside a text as \x3B, so that splitting the line at
    // ';' still gives the right cells. The byte \xF0 is đ in Windows-1250.
    EXPECT_NE(listed.out.find("\n30;Sok\\x3B \xF0umbir i limun;l;12,5;1234,5\n"), std::string::npos) << listed.out;
    const ToolRun goods = RunTool({"list", "--decimal-comma", "--separator", ";", db()}, {"LC_ALL=en_US.UTF-8"});
    // The locale is English, yet the grouping point and decimal comma follow the option. The last
    // cell is quantity times price: 1250.75 * 109.99 = 137569.9925, shown as 137.569,99.
    EXPECT_NE(goods.out.find("\n20;Šećer kristal;kg;1.250,75;109,99;137.569,99\n"), std::string::npos) << goods.out;
}

TEST_F(CsvDialectTest, RefusesWhatTheDialectCannotSayForCertain)
{
    const Bytes table = ReadBytes(db());
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string csv;
        const char* expected;
    };
    // A number that could be read in two ways is refused, not guessed: with a decimal comma
    // "1.234" may be 1234 or a mistyped 1,234. The literal "\xC8" "aj" is split because 'a' is a
    // hex digit and would be taken into the escape. As UTF-8, \xC8 must be followed by a
    // continuation byte, which 'a' is not.
    const Case cases[] = {
        {"grouping or a decimal point", {"--decimal-comma"}, "Sifra;Kolicina\n1;1.234\n",
         "line 2, column 2: Kolicina: \"1.234\" is ambiguous"},
        {"a decimal point under the comma", {"--decimal-comma"}, "Sifra;Naziv;Cena\n1;A;1.5\n",
         "line 2, column 3: Cena: \"1.5\" is ambiguous"},
        {"a decimal comma under the point", {}, "Sifra;Cena\n1;12,5\n", "line 2, column 2: Cena: \"12,5\" is ambiguous"},
        {"grouping in the wrong places", {"--decimal-comma"}, "Sifra;Cena\n1;12.34,5\n", "line 2, column 2: Cena: \"12.34,5\" is ambiguous"},
        {"Windows-1250 read as UTF-8", {"--decimal-comma"}, "Sifra;Naziv\n1;\xC8" "aj\n",
         "line 2: Naziv: the text is not valid UTF-8 (for a file in a code page, give --encoding"},
        {"a separator that is not the file's", {"--separator", ","}, "Sifra;Naziv\n1;A\n",
         "column \"Sifra;Naziv\" is not a field of the table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path("in.csv"), c.csv);
        std::vector<std::string> arguments = {"import"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(db());
        arguments.push_back(path("in.csv"));
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        // One snapshot of the empty table serves for the whole loop, as no case may change it.
        EXPECT_EQ(ReadBytes(db()), table);
    }

    // What the encoding cannot hold is refused with its line, and nothing is written.
    WriteFile(path("in.csv"), "Sifra,Naziv\n1,Kafa\n2,Čaj\n");
    ASSERT_EQ(RunTool({"import", db(), path("in.csv")}).exitCode, 0);
    // The target already has content, so that a file emptied before the refusal would be noticed.
    WriteFile(path("old.csv"), "old\n");
    const ToolRun western = RunTool({"export", "--encoding", "windows-1252", db(), path("old.csv")});
    EXPECT_EQ(western.exitCode, 1);
    EXPECT_EQ(western.err, "velkaro-table export: " + path("old.csv") + ": line 3: windows-1252 has no character U+010C; nothing was written\n");
    // This holds only if the whole text is encoded before the target file is replaced.
    EXPECT_EQ(ReadFile(path("old.csv")), "old\n");

    // Options it cannot take are usage errors.
    for (const std::vector<std::string>& options : {std::vector<std::string>{"--encoding", "klingon"}, {"--decimal", ";"},
                                                     {"--separator", "ab"}, {"--bom", "--encoding", "1250"}}) {
        std::vector<std::string> arguments = {"export"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(db());
        const ToolRun run = RunTool(arguments);
        // These are refused while the command line is read, hence 2 and not 1. ';' is no decimal
        // symbol, "ab" is more than one character, and a byte order mark does not go with a
        // single-byte code page.
        EXPECT_EQ(run.exitCode, 2) << options.front() << ": " << run.err;
        EXPECT_NE(run.err.find("Usage: velkaro-table export"), std::string::npos) << run.err;
    }
}

TEST_F(CsvDialectTest, UpdateReplacesKnownKeysAndAddsTheRestInOneTransaction)
{
    WriteFile(path("in.csv"), "Sifra,Naziv,Jed_mere,Kolicina,Cena\n1,Kafa,kg,2,10\n2,Čaj,kom,5,3\n");
    ASSERT_EQ(RunTool({"import", db(), path("in.csv")}).exitCode, 0);

    // Without --update a known key stays a refusal.
    WriteFile(path("update.csv"), "Sifra;Naziv;Cena\n2;Čaj zeleni;3,5\n3;Šećer;1,25\n");
    const ToolRun refused = RunTool({"import", "--decimal-comma", db(), path("update.csv")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("line 2: the key Sifra 2 is in the table already"), std::string::npos) << refused.err;

    // A refused row refuses the rest, the replacements too.
    const Bytes table = ReadBytes(db());
    WriteFile(path("bad.csv"), "Sifra;Naziv;Cena\n2;Čaj zeleni;3,5\n4;Sok;x\n");
    EXPECT_EQ(RunTool({"import", "--update", "--decimal-comma", db(), path("bad.csv")}).exitCode, 1);
    EXPECT_EQ(ReadBytes(db()), table);

    const ToolRun updated = RunTool({"import", "--update", "--decimal-comma", db(), path("update.csv")});
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    // Key 2 was in the table and counts as replaced, key 3 as added.
    EXPECT_EQ(updated.out, "Imported 2 records into " + db() + ": 1 replaced, 1 added.\n");
    // A row replaces the whole record and is not merged into it: key 2 had kom and 5, the update
    // has no columns for them, and they end up blank. Key 1 is not in the update and keeps its
    // values.
    EXPECT_EQ(exported(), "Sifra,Naziv,Jed_mere,Kolicina,Cena\r\n"
                          "1,Kafa,kg,2,10\r\n"
                          "2,Čaj zeleni,,,3.5\r\n"
                          "3,Šećer,,,1.25\r\n");
    EXPECT_EQ(RunTool({"check", db()}).exitCode, 0);
}

} // namespace
} // namespace velkaro::tool::test
