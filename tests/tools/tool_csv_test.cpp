// import and export: CSV round trips and the refusals of import, which leave the table as it
// was, byte for byte.
#include "tool_runner.h"

#include <algorithm>

namespace velkaro::tool::test {
namespace {

// Sends CSV text through import into an empty goods table, then reads it back with export and list
// or checks that a refusal left the files alone. The import helper writes the text to in.csv and
// returns the run without judging it, so the tests assert success or failure themselves. Accepted
// input is compared as whole output, which also fixes the order of the records and the form of the
// numbers. Refused input is held against a snapshot of the table's bytes taken before it, and its
// message against the expected line, field and reason.
class CsvTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        ASSERT_EQ(RunTool({"create", db()}).exitCode, 0);
    }
    std::string db() const { return path("Robe.db"); }
    std::string px() const { return path("Robe.px"); }
    ToolRun import(const std::string& csv)
    {
        WriteFile(path("in.csv"), csv);
        return RunTool({"import", db(), path("in.csv")});
    }
};

// LF line ends, keys out of order, quotes, commas and line ends inside text, the Serbian
// letters, blanks, and numbers that need all their digits.
const char* const Input =
    "Sifra,Naziv,Jed_mere,Kolicina,Cena\n"
    "7,\"Kaput, zimski\",kom,-1.5,89.5\n"
    "-32767,\"Rečenica sa \"\"navodnicima\"\"\",kg,0.1,1e300\n"
    "32767,\"Dva\nreda\",l,,\n"
    "1,Čaša ćup đak šal žica,m,123456789.125,-0.000001\n"
    "2,,,0,\n";
const char* const ExpectedExport =
    "Sifra,Naziv,Jed_mere,Kolicina,Cena\r\n"
    "-32767,\"Rečenica sa \"\"navodnicima\"\"\",kg,0.1,1e+300\r\n"
    "1,Čaša ćup đak šal žica,m,123456789.125,-1e-06\r\n"
    "2,,,0,\r\n"
    "7,\"Kaput, zimski\",kom,-1.5,89.5\r\n"
    "32767,\"Dva\nreda\",l,,\r\n";

TEST_F(CsvTest, ImportThenExportRoundTrips)
{
    const ToolRun imported = import(Input);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    const ToolRun exported = RunTool({"export", db()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, ExpectedExport);

    // The exported file imports into a fresh table and exports to the same text.
    ASSERT_EQ(RunTool({"export", db(), path("out.csv")}).exitCode, 0);
    EXPECT_EQ(ReadFile(path("out.csv")), ExpectedExport);
    ASSERT_EQ(RunTool({"create", path("Kopija.db")}).exitCode, 0);
    ASSERT_EQ(RunTool({"import", path("Kopija.db"), path("out.csv")}).exitCode, 0);
    // Text that was exported once must come back unchanged, so a number or quote that alters a
    // little on each trip fails here.
    EXPECT_EQ(RunTool({"export", path("Kopija.db")}).out, ExpectedExport);
    EXPECT_EQ(RunTool({"check", path("Kopija.db")}).exitCode, 0);
}

TEST_F(CsvTest, ListShowsRecordsInKeyOrderOnOneLineEach)
{
    ASSERT_EQ(import(Input).exitCode, 0);
    const ToolRun listed = RunTool({"list", "--raw", db()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The raw listing is not CSV: quotes and commas stand as they are in the text, and a line end
    // inside it is written as \n in two characters, which keeps record 32767 on one line.
    EXPECT_EQ(listed.out,
              "Sifra\tNaziv\tJed_mere\tKolicina\tCena\n"
              "-32767\tRečenica sa \"navodnicima\"\tkg\t0.1\t1e+300\n"
              "1\tČaša ćup đak šal žica\tm\t123456789.125\t-1e-06\n"
              "2\t\t\t0\t\n"
              "7\tKaput, zimski\tkom\t-1.5\t89.5\n"
              "32767\tDva\\nreda\tl\t\t\n");
}

TEST_F(CsvTest, HeaderNamesIgnoreCaseAndMissingColumnsStayBlank)
{
    // The text begins with a UTF-8 byte order mark. If it were left on, the first title would not
    // match Sifra and the key field would have no column.
    const ToolRun imported = import("\xEF\xBB\xBFsIFRA,NAZIV\r\n5,Test\r\n");
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(RunTool({"export", db()}).out, "Sifra,Naziv,Jed_mere,Kolicina,Cena\r\n5,Test,,,\r\n");
}

struct Refusal {
    const char* name;
    // Rows without a title line, which the test puts in front; null where the title line itself is
    // what is refused.
    const char* csv;
    std::vector<const char*> expected; // each must appear in stderr
};

const char* const Header = "Sifra,Naziv,Jed_mere,Kolicina,Cena\n";
const Refusal Refusals[] = {
    {"key already in the table", "3,Novi,kom,1,1\n100,Stari,kom,1,1\n", {"line 3: the key Sifra 100 is in the table already"}},
    {"key repeats an earlier row", "3,A,kom,1,1\n4,B,kom,1,1\n3,C,kom,1,1\n", {"line 4: the key Sifra 3 repeats the key of line 2"}},
    {"blank key", ",Bez sifre,kom,1,1\n", {"line 2: the key field Sifra is blank"}},
    {"short integer out of range", "40000,A,kom,1,1\n", {"line 2: Sifra: \"40000\" is outside the field's range -32767..32767"}},
    {"the blank pattern of S", "-32768,A,kom,1,1\n", {"line 2: Sifra: \"-32768\" cannot be stored"}},
    {"not an integer", "1.5,A,kom,1,1\n", {"line 2: Sifra: \"1.5\" is not an integer"}},
    {"a decimal comma without --decimal-comma", "1,A,kom,\"1,5\",1\n", {"line 2, column 4: Kolicina: \"1,5\" is ambiguous"}},
    {"not a number", "1,A,kom,1.5x,1\n", {"line 2: Kolicina: \"1.5x\" is not a number"}},
    {"number with blanks", "1,A,kom, 1,1\n", {"line 2: Kolicina: \" 1\" is not a number"}},
    {"NaN", "1,A,kom,nan,1\n", {"line 2: Kolicina: \"nan\" cannot be stored"}},
    {"infinity", "1,A,kom,1,-inf\n", {"line 2: Cena: \"-inf\" cannot be stored"}},
    {"beyond a double", "1,A,kom,1e400,1\n", {"line 2: Kolicina: \"1e400\" is outside the range of a double"}},
    {"text too long", "1,Ovo je naziv od trideset i jednog,kom,1,1\n", {"line 2: Naziv: the text has 33 characters, the field holds 30"}},
    {"unit too long", "1,A,komad,1,1\n", {"line 2: Jed_mere: the text has 5 characters, the field holds 3"}},
    {"character outside the code page", "1,Чај,kom,1,1\n", {"line 2: Naziv: code page 1250 has no character U+0427"}},
    {"cells missing", "1,A,kom\n", {"line 2: the row has 3 cells, the header has 5"}},
    {"text after a closing quote", "1,\"A\"B,kom,1,1\n", {"line 2: the row is malformed: text follows the closing quote"}},
    {"quote in an unquoted cell", "1,A\"B,kom,1,1\n", {"line 2: the row is malformed: a quote inside unquoted cell 2"}},
    {"quote never closed", "1,A,kom,1,1\n2,\"Bez kraja,kom,1,1\n", {"line 3: the row is malformed: a quoted cell is never closed"}},
    {"every refused row is named", "1,A,kom,1,1\n2,B,kom,x,1\n3,\"Dva\nreda\",kom,1,1\n4,D,kom,1,y\n",
     {"line 3: Kolicina", "line 6: Cena", "2 of 4 rows refused"}},
    {"unknown column", nullptr, {"column \"Boja\" is not a field of the table"}},
    {"key column missing", nullptr, {"the key field Sifra has no column"}},
};

TEST_F(CsvTest, RefusedImportsChangeNothing)
{
    // Key 100 must be in the table before the snapshot, as the first case collides with it.
    ASSERT_EQ(import(std::string(Header) + "100,Stari,kom,1,1\n").exitCode, 0);
    const Bytes table = ReadBytes(db());
    const Bytes index = ReadBytes(px());
    for (const Refusal& refusal : Refusals) {
        std::string csv;
        // The two cases without rows are picked out by name and bring their own title line. They
        // must not reach the last branch, since adding a null pointer to a std::string is
        // undefined; a new entry with a null csv needs a branch here.
        if (std::string(refusal.name) == "unknown column") {
            csv = "Sifra,Naziv,Boja\n5,A,crvena\n";
        } else if (std::string(refusal.name) == "key column missing") {
            csv = "Naziv,Cena\nA,1\n";
        } else {
            csv = std::string(Header) + refusal.csv;
        }
        const ToolRun run = import(csv);
        EXPECT_EQ(run.exitCode, 1) << refusal.name;
        for (const char* expected : refusal.expected) {
            EXPECT_NE(run.err.find(expected), std::string::npos) << refusal.name << ": expected \"" << expected << "\" in:\n" << run.err;
        }
        EXPECT_EQ(ReadBytes(db()), table) << refusal.name;
        // The index is compared too: a key added there and not taken back would leave the .db
        // looking untouched.
        EXPECT_EQ(ReadBytes(px()), index) << refusal.name;
    }
}

// 100,000 refused columns or rows name the first 20 problems and count the rest, and the
// table stays as it was.
TEST_F(CsvTest, ManyRefusalsGiveABoundedReport)
{
    const Bytes table = ReadBytes(db());
    std::string columns = "Sifra";
    for (int i = 0; i < 100000; ++i)
        columns += ",Boja" + std::to_string(i);
    std::string rows = "Sifra,Naziv\n";
    for (int i = 0; i < 100000; ++i)
        rows += "x" + std::to_string(i) + ",A\n";
    struct Case {
        const char* name;
        std::string csv;
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        {"columns", columns + "\n1\n",
         {"column \"Boja0\" is not", "column \"Boja19\" is not", "... and 99980 more problems"}},
        {"rows", rows,
         {"line 2: Sifra", "line 21: Sifra", "... and 99980 more problems", "nothing imported; 100000 of 100000 rows refused"}},
    };
    for (const Case& c : cases) {
        const ToolRun run = import(c.csv);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        // Leaves room for the 20 problems and at most four more lines, such as the count of the
        // rest and the summary. The printed text is cut so that an unbounded report does not flood
        // the test log.
        EXPECT_LE(std::count(run.err.begin(), run.err.end(), '\n'), 24) << c.name << ":\n" << run.err.substr(0, 2000);
        for (const char* expected : c.expected)
            EXPECT_NE(run.err.find(expected), std::string::npos) << c.name << ": expected \"" << expected << "\" in:\n" << run.err.substr(0, 2000);
        EXPECT_EQ(run.err.find("Boja20"), std::string::npos) << c.name;
        EXPECT_EQ(run.err.find("line 22:"), std::string::npos) << c.name;
        EXPECT_EQ(ReadBytes(db()), table) << c.name;
    }
}

TEST_F(CsvTest, ExportToAFolderThatDoesNotExistFailsCleanly)
{
    const ToolRun run = RunTool({"export", db(), path("missing/out.csv")});
    EXPECT_EQ(run.exitCode, 1);
    // The whole of err is compared, so nothing may follow the one line with the system's reason.
    EXPECT_EQ(run.err, "velkaro-table export: " + path("missing/out.csv") + ": No such file or directory\n");
    // export does not create the folder it lacks.
    EXPECT_FALSE(Exists(path("missing")));
}

} // namespace
} // namespace velkaro::tool::test
