// protect, unprotect and password, and the other commands on a protected table: passwords
// from standard input, no record text in any file of a protected table, no password in any
// output, a protect killed at each of its flushes, another program's encrypted table.
#include "tool_runner.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace velkaro::tool::test {
namespace {

// Each article name imported here starts with this text, so one search of a file's bytes tells
// whether a record lies there in the clear.
const std::string Secret = "TajnaRoba";
const std::string Password = "Magacin 2026";
// The least key derivation cost, so that each password costs no third of a second.
const Environment Cheap = {"VELKARO_TABLE_KDF=1:8"};

// Hides the shared function of the same name within this namespace. An environment given to fed()
// takes the place of its default, so the cheap derivation cost has to be part of this one.
Environment KillAtFlush(int flush)
{
    // The entry built here replaces the inherited ASAN_OPTIONS, so options already set are carried
    // over: "a=1" becomes "a=1:verify_asan_link_order=0".
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {"LD_PRELOAD=" VELKARO_KILL_AT_FLUSH_LIBRARY, "VELKARO_KILL_AT_FLUSH=" + std::to_string(flush),
            std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
            Cheap.front()};
}

bool Holds(const Bytes& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Each test starts with an unprotected table of 120 records, keys 1 to 120, and with its listing
// taken in the clear. The tests compare later listings with that one to show that no record was
// lost or altered.
class ProtectTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        ASSERT_EQ(RunTool({"create", db()}).exitCode, 0);
        std::string csv = "Sifra,Naziv,Jed_mere,Kolicina,Cena\n";
        for (int i = 1; i <= 120; ++i)
            csv += std::to_string(i) + "," + Secret + std::to_string(i) + ",kom," + std::to_string(i) + ",2.5\n";
        WriteFile(path("in.csv"), csv);
        ASSERT_EQ(RunTool({"import", db(), path("in.csv")}).exitCode, 0);
        listing_ = RunTool({"list", db()}).out;
        // Shows that the listing does contain the names; otherwise comparing with it would prove
        // little.
        ASSERT_NE(listing_.find(Secret + "42"), std::string::npos);
    }
    std::string db() const { return path("Robe.db"); }
    // Runs a command with `input` as its standard input, one password to a line. `password` takes
    // two lines, the present password and then the new one. `env` replaces Cheap as a whole and is
    // not added to it.
    ToolRun fed(const std::vector<std::string>& arguments, const std::string& input, const Environment& env = Cheap)
    {
        std::vector<std::string> withOption = arguments;
        withOption.push_back("--password-stdin");
        return RunToolWithInput(withOption, input, env);
    }
    // The files of the folder that hold `text` in their bytes.
    std::vector<std::string> holding(const std::string& text) const
    {
        std::vector<std::string> found;
        // The CSV files are passed over because the tests write the names into them in the clear.
        // Table, index and any journal left in the folder are searched; folders below it are not.
        for (const auto& entry : std::filesystem::directory_iterator(path("")))
            if (entry.is_regular_file() && entry.path().extension() != ".csv" && Holds(ReadBytes(entry.path()), text))
                found.push_back(entry.path().filename().string());
        return found;
    }
    std::string listing_;
};

TEST_F(ProtectTest, EveryCommandWorksOnAProtectedTableWithItsPasswordOnly)
{
    const ToolRun protect = fed({"protect", db()}, Password + "\n");
    ASSERT_EQ(protect.exitCode, 0) << protect.err;
    EXPECT_EQ(protect.out, db() + ": protected with a password\n");
    EXPECT_EQ(holding(Secret), std::vector<std::string>{});
    EXPECT_EQ(holding(Password), std::vector<std::string>{});

    // Without the password, or with a wrong one: the engine's answer, nothing of the records.
    const ToolRun none = RunTool({"list", db()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("Insufficient rights to open the table: a password is needed."), std::string::npos) << none.err;
    // Differs from the password only in the case of its first letter, so this also shows that case
    // counts.
    const ToolRun wrong = fed({"export", db()}, "magacin 2026\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("a password is needed"), std::string::npos) << wrong.err;

    EXPECT_EQ(fed({"list", db()}, Password + "\n").out, listing_);
    const ToolRun exported = fed({"export", db()}, Password + "\n");
    EXPECT_NE(exported.out.find("42," + Secret + "42,kom,42,2.5"), std::string::npos) << exported.err;
    // One more key, 500, makes the 121 records that open reports below. It also makes the tool
    // write to a table that is already protected.
    WriteFile(path("more.csv"), "Sifra,Naziv\n500," + Secret + "500\n");
    const ToolRun imported = fed({"import", db(), path("more.csv")}, Password + "\n");
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    const ToolRun opened = fed({"open", db()}, Password + "\n");
    EXPECT_EQ(opened.out, "opened, 121 records\n") << opened.err;
    // Searched again after the import, since the new record and the blocks written for it must not
    // reach the disk in the clear either.
    EXPECT_EQ(holding(Secret), std::vector<std::string>{});

    // check needs no password: it judges what it can and says what it could not.
    const ToolRun check = RunTool({"check", db()});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_NE(check.out.find("note: the table is protected with a password"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("not checked"), std::string::npos) << check.out;

    // A new password: the old one no longer opens it.
    const ToolRun changed = fed({"password", db()}, Password + "\nDrugi\n");
    ASSERT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_EQ(fed({"list", db()}, Password + "\n").exitCode, 1);
    EXPECT_EQ(fed({"open", db()}, "Drugi\n").out, "opened, 121 records\n");
    const ToolRun removed = fed({"unprotect", db()}, "Drugi\n");
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(RunTool({"list", db()}).exitCode, 0);
    EXPECT_EQ(RunTool({"check", db()}).exitCode, 0);
    // The same kind of search finds the text once protection is gone, so the empty results above
    // come from the encryption and not from a search that cannot match.
    EXPECT_TRUE(Holds(ReadBytes(db()), Secret + "42"));

    for (const ToolRun* run : {&protect, &none, &wrong, &imported, &opened, &changed, &removed})
        EXPECT_EQ((run->out + run->err).find(Password), std::string::npos);
}

// Each refusal must leave the table byte for byte as it was, which is also what lets all the cases
// share one protected table.
TEST_F(ProtectTest, RefusesWhatItCannotDo)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        std::string said;
    };
    ASSERT_EQ(fed({"protect", db()}, Password + "\n").exitCode, 0);
    const Bytes before = ReadBytes(db());
    // The inputs sit on the edges: no input at all is told apart from an empty second line, and
    // 256 bytes is one more than the longest password allowed.
    for (const Case& c : {
             Case{"protect again", {"protect", db()}, "x\n", "The table is protected already."},
             Case{"unprotect with a wrong password", {"unprotect", db()}, "x\n", "a password is needed"},
             Case{"no password given", {"unprotect", db()}, "", "Standard input ended before a password was given."},
             Case{"an empty new password", {"password", db()}, Password + "\n\n", "A password has 1 to 255 bytes"},
             Case{"a password too long", {"password", db()}, Password + "\n" + std::string(256, 'p') + "\n",
                  "at most 255 bytes"},
             Case{"no table", {"protect", path("Nema.db")}, "x\n", "Nema.db"},
         }) {
        const ToolRun run = fed(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(ReadBytes(db()), before) << c.name;
    }
    // Zero passes is refused. The correct present password is fed, so it cannot be the cause of
    // the failure.
    const ToolRun badCost = fed({"password", db()}, Password + "\nnova\n", {"VELKARO_TABLE_KDF=0:8"});
    EXPECT_EQ(badCost.exitCode, 1);
    EXPECT_NE(badCost.err.find("VELKARO_TABLE_KDF must be PASSES:KIB"), std::string::npos) << badCost.err;
    const ToolRun recover = RunTool({"recover", db(), path("Nova.db")});
    EXPECT_EQ(recover.exitCode, 1);
    EXPECT_NE(recover.err.find("protected with a password"), std::string::npos) << recover.err;
    EXPECT_FALSE(Exists(path("Nova.db")));
}

TEST_F(ProtectTest, TableEncryptedByAnotherProgramIsRefused)
{
    // SetUp's table is in the clear, so this one byte is all that makes it look encrypted. The
    // password fed below cannot help, and protect must not encrypt such a table a second time.
    Bytes bytes = ReadBytes(db());
    bytes[0x5C] = 0x5A; // another program's encryption word, no protection record of ours
    WriteBytes(db(), bytes);
    const ToolRun list = fed({"list", db()}, Password + "\n");
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_NE(list.err.find("encrypted by another program"), std::string::npos) << list.err;
    const ToolRun protect = fed({"protect", db()}, Password + "\n");
    EXPECT_EQ(protect.exitCode, 1);
    EXPECT_NE(protect.err.find("encrypted by another program"), std::string::npos) << protect.err;
    EXPECT_EQ(ReadBytes(db()), bytes);
}

// check judges the protection record without the password: a record it cannot accept, and
// an index that does not say it is encrypted, are problems.
TEST_F(ProtectTest, CheckJudgesTheProtectionRecord)
{
    ASSERT_EQ(fed({"protect", db()}, Password + "\n").exitCode, 0);
    const Bytes table = ReadBytes(db());
    const std::string marker = "VLKPROT";
    // A marker that is not found gives the table's size, which the assertion below stops before
    // any offset is built on it. The offsets in the cases count from the marker's first byte; 0x07
    // is the byte right after its seven letters.
    const auto at = static_cast<std::size_t>(std::search(table.begin(), table.end(), marker.begin(), marker.end()) - table.begin());
    ASSERT_LT(at, table.size());
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t value;
        std::string said;
    };
    for (const Case& c : {Case{"memory", at + 0x13, 0xFF, "outside what a reader accepts"},
                          Case{"cipher", at + 0x0B, 7, "unknown key derivation or cipher"},
                          Case{"version", at + 0x07, 2, "which this program does not know"}}) {
        // Each case starts from the intact protected table, so exactly one byte is wrong at a
        // time.
        Bytes changed = table;
        changed[c.offset] = c.value;
        WriteBytes(db(), changed);
        const ToolRun check = RunTool({"check", db()});
        EXPECT_EQ(check.exitCode, 1) << c.name;
        EXPECT_NE(check.out.find(c.said), std::string::npos) << c.name << ": " << check.out;
    }
    // The good table goes back first, so that the cleared index bytes are the only thing left for
    // check to report.
    WriteBytes(db(), table);
    Bytes index = ReadBytes(path("Robe.px"));
    index[0x25] = index[0x26] = index[0x27] = index[0x28] = 0;
    WriteBytes(path("Robe.px"), index);
    const ToolRun check = RunTool({"check", db()});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("where the index of a protected table holds"), std::string::npos) << check.out;
}

// Killed at each of its flushes, protect leaves the table as it was (in the clear, the same
// listing_ without a password) or protected (the same listing_ with it), never between.
TEST_F(ProtectTest, KilledAtEveryFlushLeavesTheOldStateOrTheNew)
{
    const Bytes table = ReadBytes(db());
    const Bytes index = ReadBytes(path("Robe.px"));
    int flush = 1;
    // Each turn kills protect one flush later than the last. The first turn that exits with 0 made
    // fewer than `flush` flushes, so every one of them has been tried; the limit of 20 keeps the
    // loop from running for ever.
    for (;; ++flush) {
        ASSERT_LT(flush, 20) << "protect never ran to its end";
        const ToolRun run = fed({"protect", db()}, Password + "\n", KillAtFlush(flush));
        if (run.exitCode == 0)
            break;
        // 128 plus the signal's number is how the runner reports a killed tool, here 137. Other
        // exit codes mean that protect failed by itself.
        ASSERT_EQ(run.exitCode, 128 + SIGKILL) << "flush " << flush << ": " << run.err;
        EXPECT_EQ(holding(Password), std::vector<std::string>{}) << "flush " << flush;
        // The listing comes before the byte comparisons, so what is judged is the state after the
        // table has been opened again, not the one right after the kill.
        const ToolRun clear = RunTool({"list", db()});
        if (clear.exitCode == 0) {
            EXPECT_EQ(clear.out, listing_) << "flush " << flush;
            EXPECT_EQ(ReadBytes(db()), table) << "flush " << flush;
            EXPECT_EQ(ReadBytes(path("Robe.px")), index) << "flush " << flush;
        } else {
            EXPECT_EQ(fed({"list", db()}, Password + "\n").out, listing_) << "flush " << flush << ": " << clear.err;
            EXPECT_EQ(holding(Secret), std::vector<std::string>{}) << "flush " << flush;
            // The next turn needs a table in the clear: protect refuses one that is protected
            // already, and its exit code 1 would fail the assertion above.
            ASSERT_EQ(fed({"unprotect", db()}, Password + "\n").exitCode, 0);
        }
        EXPECT_EQ(RunTool({"check", db()}).exitCode, 0) << "flush " << flush;
        // A journal file may remain, but only an empty one.
        EXPECT_FALSE(Exists(db() + "-journal") && !ReadBytes(db() + "-journal").empty()) << "flush " << flush;
    }
    // The loop ends one past the last kill, so 3 means that protect was killed in turns 1 and 2
    // and finished in turn 3.
    EXPECT_GE(flush, 3) << "a change flushes its journal, its folder and the table file";
    EXPECT_EQ(fed({"list", db()}, Password + "\n").out, listing_);
    EXPECT_EQ(holding(Secret), std::vector<std::string>{});
}

TEST_F(ProtectTest, HelpListsTheCommands)
{
    const std::string help = RunTool({"--help"}).out;
    // The two spaces in front keep the line for "unprotect" from passing as the one for "protect".
    for (const char* name : {"protect", "unprotect", "password"})
        EXPECT_NE(help.find(std::string("  ") + name + " "), std::string::npos) << name;
    EXPECT_NE(RunTool({"help", "protect"}).out.find("--password-stdin"), std::string::npos);
}

} // namespace
} // namespace velkaro::tool::test
