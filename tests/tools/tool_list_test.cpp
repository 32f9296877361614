// list: the goods table as the window shows it (display texts, the computed value, the total)
// in the number format of the environment, what is said on stderr about values beyond the
// double's range, and the stored listing of other tables.
#include "tool_runner.h"

#include <cstdlib>
#include <optional>

namespace velkaro::tool::test {
namespace {

class ListTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        const char* all = std::getenv("LC_ALL");
        savedLocale_ = all ? std::optional<std::string>(all) : std::nullopt;
        ASSERT_EQ(RunTool({"create", db()}).exitCode, 0);
    }
    void TearDown() override
    {
        if (savedLocale_)
            setenv("LC_ALL", savedLocale_->c_str(), 1);
        else
            unsetenv("LC_ALL");
        ToolTest::TearDown();
    }
    std::string db() const { return path("Robe.db"); }
    void import(const std::string& csv)
    {
        WriteFile(path("in.csv"), csv);
        const ToolRun run = RunTool({"import", db(), path("in.csv")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    // list with LC_ALL set to `locale` in the tool's environment.
    ToolRun list(const char* locale, const std::string& file)
    {
        setenv("LC_ALL", locale, 1);
        return RunTool({"list", file});
    }

private:
    std::optional<std::string> savedLocale_;
};

// Keys out of order, blanks, a trailing blank, a tab and a line end inside text, grouping,
// rounding to two decimals, and a negative value.
const char* const Goods = "Sifra,Naziv,Jed_mere,Kolicina,Cena\n"
                           "7,\"Kaput, zimski\",kom,-1.5,89.5\n"
                           "1,Čaša ćup đak šal žica,m,1234.5,2\n"
                           "2,\"Dva\nreda\",\"l \",,0.5\n"
                           "-5,,,1234567.891,1000\n"
                           "32767,\"Tab\there\",kg,0.005,1\n";

TEST_F(ListTest, ShowsTheGoodsTableAsTheWindowInTheUsersNumberFormat)
{
    import(Goods);
    struct Case {
        const char* locale;
        const char* listing;
    };
    const Case cases[] = {
        {"en_US.UTF-8",
         "Sifra\tNaziv\tJed_mere\tKolicina\tCena\tVrednost\n"
         "-5\t\t\t1,234,567.89\t1,000.00\t1,234,567,891.00\n"
         "1\tČaša ćup đak šal žica\tm\t1,234.50\t2.00\t2,469.00\n"
         "2\tDva\\nreda\tl \t\t.50\t.00\n"
         "7\tKaput, zimski\tkom\t-1.50\t89.50\t-134.25\n"
         "32767\tTab\\there\tkg\t.01\t1.00\t.01\n"
         "Total\t\t\t\t\t1,234,570,225.76\n"},
        {"de_DE.UTF-8",
         "Sifra\tNaziv\tJed_mere\tKolicina\tCena\tVrednost\n"
         "-5\t\t\t1.234.567,89\t1.000,00\t1.234.567.891,00\n"
         "1\tČaša ćup đak šal žica\tm\t1.234,50\t2,00\t2.469,00\n"
         "2\tDva\\nreda\tl \t\t,50\t,00\n"
         "7\tKaput, zimski\tkom\t-1,50\t89,50\t-134,25\n"
         "32767\tTab\\there\tkg\t,01\t1,00\t,01\n"
         "Total\t\t\t\t\t1.234.570.225,76\n"},
        {"C", // no grouping symbol
         "Sifra\tNaziv\tJed_mere\tKolicina\tCena\tVrednost\n"
         "-5\t\t\t1234567.89\t1000.00\t1234567891.00\n"
         "1\tČaša ćup đak šal žica\tm\t1234.50\t2.00\t2469.00\n"
         "2\tDva\\nreda\tl \t\t.50\t.00\n"
         "7\tKaput, zimski\tkom\t-1.50\t89.50\t-134.25\n"
         "32767\tTab\\there\tkg\t.01\t1.00\t.01\n"
         "Total\t\t\t\t\t1234570225.76\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = list(c.locale, db());
        EXPECT_EQ(run.exitCode, 0) << c.locale << ": " << run.err;
        EXPECT_EQ(run.out, c.listing) << c.locale;
        EXPECT_EQ(run.err, "") << c.locale;
    }
    // An empty goods table still has its titles and a total.
    ASSERT_EQ(RunTool({"create", path("Prazna.db")}).exitCode, 0);
    EXPECT_EQ(list("en_US.UTF-8", path("Prazna.db")).out,
              "Sifra\tNaziv\tJed_mere\tKolicina\tCena\tVrednost\nTotal\t\t\t\t\t.00\n");
}

// The listing's texts to the byte where numbers round twice (to 18 digits, then to the
// hundredths), where a value rounds to a zero without its sign, at either side of the range
// the tool writes itself (2^-10, 2^53, 1E18), with a three-byte grouping symbol or none, and
// with text whose UTF-8 holds the byte that also leads the C1 controls (§ ° µ).
TEST_F(ListTest, AwkwardValuesShowExactlyAsTheWindowShowsThem)
{
    import("Sifra,Naziv,Jed_mere,Kolicina,Cena\n"
           "-32767,\"čćđšž ČĆĐŠŽ § ° µ\",kg,-0.005,1\n"
           "-1,,,,\n"
           "0,\"a\x7F" "b\\c\x01\",m,-0.004,2.5\n"
           "1,Tačka,l,1000000000000000.125,1\n"
           "2,x,kom,9007199254740993,1\n"
           "3,y,kom,0.0009765625,1000\n"
           "4,z,kom,0.995,-1\n"
           "5,big,kom,1e18,2\n"
           "6,neg,kom,-1234567.891,-1000\n"
           "7,tiny,kom,5e-324,1\n");
    const auto listing = [](const std::string& group) {
        const auto grouped = [&](std::string text) {
            for (std::size_t at = text.find('_'); at != std::string::npos; at = text.find('_', at + group.size()))
                text.replace(at, 1, group);
            return text;
        };
        return "Sifra\tNaziv\tJed_mere\tKolicina\tCena\tVrednost\n"
               "-32767\tčćđšž ČĆĐŠŽ § ° µ\tkg\t-,01\t1,00\t-,01\n"
               "-1\t\t\t\t\t,00\n"
               "0\ta\\x7Fb\\\\c\\x01\tm\t,00\t2,50\t-,01\n"
               "1\tTačka\tl\t" + grouped("1_000_000_000_000_000,12\t1,00\t1_000_000_000_000_000,12") + "\n"
               "2\tx\tkom\t" + grouped("9_007_199_254_740_992,00\t1,00\t9_007_199_254_740_992,00") + "\n"
               "3\ty\tkom\t,00\t" + grouped("1_000,00") + "\t,98\n"
               "4\tz\tkom\t,99\t-1,00\t-,99\n"
               "5\tbig\tkom\t1E18\t2,00\t2E18\n"
               "6\tneg\tkom\t" + grouped("-1_234_567,89\t-1_000,00\t1_234_567_891,00") + "\n"
               "7\ttiny\tkom\t,00\t1,00\t,00\n"
               "Total\t\t\t\t\t2,01000720048931E18\n";
    };
    const std::pair<const char*, std::string> cases[] = {
        {"fr_FR.UTF-8", listing("\u202F")}, // a narrow no-break space between the groups
        {"sr_RS.UTF-8@latin", listing("")},  // no grouping
    };
    for (const auto& [locale, expected] : cases) {
        const ToolRun run = list(locale, db());
        EXPECT_EQ(run.exitCode, 0) << locale << ": " << run.err;
        EXPECT_EQ(run.out, expected) << locale;
    }
}

TEST_F(ListTest, ValuesBeyondTheDoubleAreReportedAndLeftOutOfTheTotal)
{
    import("Sifra,Naziv,Jed_mere,Kolicina,Cena\n1,A,kg,1e200,1e200\n2,B,kg,2,3\n3,C,kg,-1e200,1e200\n");
    const ToolRun run = list("en_US.UTF-8", db());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Sifra\tNaziv\tJed_mere\tKolicina\tCena\tVrednost\n"
                       "1\tA\tkg\t1E200\t1E200\t\n"
                       "2\tB\tkg\t2.00\t3.00\t6.00\n"
                       "3\tC\tkg\t-1E200\t1E200\t\n"
                       "Total\t\t\t\t\t6.00\n");
    EXPECT_NE(run.err.find("record with Sifra 1 "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("record with Sifra 3 "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Sifra 2"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Floating point overflow"), std::string::npos) << run.err;
}

TEST_F(ListTest, ATotalBeyondTheDoubleIsShownInTheGeneralForm)
{
    import("Sifra,Kolicina,Cena\n1,1.5e308,1\n2,1e308,1\n3,-1e290,1\n");
    for (const auto& [locale, total] : {std::pair{"en_US.UTF-8", "2.5E308"}, {"de_DE.UTF-8", "2,5E308"}}) {
        const ToolRun run = list(locale, db());
        EXPECT_EQ(run.exitCode, 0) << locale << ": " << run.err;
        const std::string last = run.out.substr(run.out.rfind("Total"));
        EXPECT_EQ(last, std::string("Total\t\t\t\t\t") + total + "\n") << locale;
        EXPECT_NE(run.err.find("total of the values is beyond the range of a double"), std::string::npos) << run.err;
    }
}

TEST_F(ListTest, OtherTablesAreListedAsStored)
{
    import(Goods);
    // Fields that do not bind to the goods table's field objects: the stored values, and why.
    ASSERT_EQ(RunTool({"create", path("Kupci.db"), "--field", "Broj:I", "--field", "Ime:A:10"}).exitCode, 0);
    ASSERT_EQ(RunTool({"create", path("Cudna.db"), "--field", "Sifra:N", "--field", "Naziv:A:30", "--field",
                       "Jed_mere:A:3", "--field", "Kolicina:N", "--field", "Cena:N"})
                  .exitCode,
              0);
    WriteFile(path("k.csv"), "Broj,Ime\n70000,Šime\n");
    ASSERT_EQ(RunTool({"import", path("Kupci.db"), path("k.csv")}).exitCode, 0);
    struct Case {
        const char* file;
        const char* listing;
        const char* reason;
    };
    const Case cases[] = {
        {"Kupci.db", "Broj\tIme\n70000\tŠime\n", "Field 'Sifra' not found"},
        {"Cudna.db", "Sifra\tNaziv\tJed_mere\tKolicina\tCena\n",
         "Type mismatch for field 'Sifra', expecting: SmallInt actual: Float"},
    };
    for (const Case& c : cases) {
        const ToolRun run = list("de_DE.UTF-8", path(c.file));
        EXPECT_EQ(run.exitCode, 0) << c.file << ": " << run.err;
        EXPECT_EQ(run.out, c.listing) << c.file;
        EXPECT_NE(run.err.find(std::string(c.file) + " is not the goods table (" + c.reason + ")"), std::string::npos)
            << run.err;
    }
    // --raw lists the goods table as stored too, with "." whatever the locale.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    const ToolRun raw = RunTool({"list", "--raw", db()});
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_EQ(raw.out.substr(0, raw.out.find('\n', raw.out.find('\n') + 1) + 1),
              "Sifra\tNaziv\tJed_mere\tKolicina\tCena\n-5\t\t\t1234567.891\t1000\n");
    EXPECT_EQ(raw.err, "");
    // A file that cannot be opened is a failure, whichever listing was asked for.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"list", path("Nema.db")},
                                                      {"list", "--raw", path("Nema.db")}}) {
        const ToolRun missing = RunTool(arguments);
        EXPECT_EQ(missing.exitCode, 1) << arguments.size();
        EXPECT_EQ(missing.err.rfind("velkaro-table list: " + path("Nema.db") + ": The table file does not exist.\n", 0), 0u)
            << missing.err;
        EXPECT_EQ(missing.out, "");
    }
}

// Every control character of a value or a field name is shown escaped, so that a table cannot
// send escape sequences to the terminal: C0 controls and DEL as \xHH, C1 controls (from a
// code page that holds them, here the EBCDIC code page 500) as \uHHHH.
TEST_F(ListTest, ControlCharactersAreShownEscaped)
{
    import("Sifra,Naziv,Jed_mere\n1,\"a\x1B[2Jb\x07\x01\x7F\x1F\",\"\x1B]0\"\n");
    ASSERT_EQ(RunTool({"create", path("Ebcdic.db"), "--codepage", "500", "--field", "K\x1B:S", "--field", "T\xC2\x9B:A:10"}).exitCode, 0);
    WriteFile(path("e.csv"), "K\x1B,T\xC2\x9B\n1,\"x\xC2\x85y\xC2\x9B[z\x1B\"\n");
    const ToolRun imported = RunTool({"import", path("Ebcdic.db"), path("e.csv")});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;

    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {{"list", db()}, "\n1\ta\\x1B[2Jb\\x07\\x01\\x7F\\x1F\t\\x1B]0\t"},
        {{"list", "--raw", db()}, "\n1\ta\\x1B[2Jb\\x07\\x01\\x7F\\x1F\t\\x1B]0\t\t\n"},
        {{"list", path("Ebcdic.db")}, "K\\x1B\tT\\u009B\n1\tx\\u0085y\\u009B[z\\x1B\n"},
        {{"list", "--raw", path("Ebcdic.db")}, "K\\x1B\tT\\u009B\n1\tx\\u0085y\\u009B[z\\x1B\n"},
    };
    for (const Case& c : cases) {
        setenv("LC_ALL", "C.UTF-8", 1);
        const ToolRun run = RunTool(c.arguments);
        const std::string name = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << name << ":\n" << run.out;
        std::size_t control = 0;
        for (; control < run.out.size(); ++control) {
            const auto byte = static_cast<unsigned char>(run.out[control]);
            const auto following = control + 1 < run.out.size() ? static_cast<unsigned char>(run.out[control + 1]) : 0;
            if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F || (byte == 0xC2 && following >= 0x80 && following < 0xA0))
                break;
        }
        EXPECT_EQ(control, run.out.size()) << name << ": a control character at this byte of the listing";
    }
}

} // namespace
} // namespace velkaro::tool::test
