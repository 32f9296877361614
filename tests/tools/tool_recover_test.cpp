// `velkaro-table recover FILE NEW`: every record of a damaged table that can still be read
// goes into a new, valid table in key order, FILE and its index stay byte for byte as they
// were, and what was read past or left out is told with the reason.
#include "tool_runner.h"

#include <algorithm>
#include <functional>

namespace velkaro::tool::test {
namespace {

// The demo table: 43 articles (Sifra 10, 20, ..., 430), block 1 holding 40 and block 2 three.
constexpr std::size_t Block1 = 0x800;
// Blocks are 0x800 bytes long, so block 2 starts where block 1 ends.
constexpr std::size_t Block2 = 0x1000;
// 40 records and the 6 bytes before them take 6 + 40 * 51 = 2046 of a block's 2048 bytes, so a
// 41st does not fit.
constexpr std::size_t Record = 51;
// `index` counts from 0 while the tool's reports count from 1: RecordAt(Block1, 5) is 0x800 + 6 +
// 255 = 2309, the place reported as "Block 1, record 6".
std::size_t RecordAt(std::size_t block, std::size_t index) { return block + 6 + index * Record; }

// SetUp keeps the bytes of the undamaged table and index. The tests damage copies of them and
// write both back before each case, so no case sees what an earlier one did.
class RecoverTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        db_ = path("Robe.db");
        px_ = path("Robe.px");
        recovered_ = path("Nova.db");
        ASSERT_EQ(RunTool({"demo", db_}).exitCode, 0);
        table_ = ReadBytes(db_);
        index_ = ReadBytes(px_);
        const ToolRun exported = RunTool({"export", db_});
        ASSERT_EQ(exported.exitCode, 0);
        csv_ = exported.out;
    }
    // The CSV lines of `text` (header row included).
    static std::size_t countLines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

    // In the test's folder, which SetUp makes.
    std::string db_;
    std::string px_;
    std::string recovered_;
    Bytes table_;
    Bytes index_;
    std::string csv_; // the undamaged table's export
};

// One way to damage the demo table and what recover has to make of it. `apply` changes the table's
// bytes in memory; the test writes them to disk.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
    // Records the new table must hold, out of the 43.
    std::size_t kept;
    const char* told;     // a sentence of the report
    bool sameRecords;     // the new table exports exactly as the undamaged one
};

// PutU16 stores the low byte first, so the repeated key 0x0A80 lands as the bytes 80 0A, which the
// tool reads as 10, the key of the very first record. Where only a link, a count or the order is
// wrong, all 43 records come back; a blank or repeated key or a cut record costs one. The last two
// cases keep the record and lose part of a field, so their export differs though the count is
// full.
const Damage Damages[] = {
    {"offset word -32768", [](Bytes& b) { PutU16(b, Block1 + 4, 0x8000); }, 43,
     "Block 1's last-record offset word (-32768) is damaged; all 40 places of the block were read.", true},
    {"next link beyond the file", [](Bytes& b) { PutU16(b, Block1, 9); }, 43,
     "Block 2 is in neither the chain nor the free list; 3 records were read from it.", true},
    {"chain ends after block 1", [](Bytes& b) { PutU16(b, Block1, 0); }, 43,
     "Block 2 is in neither the chain nor the free list; 3 records were read from it.", true},
    {"chain loops", [](Bytes& b) { PutU16(b, Block2, 1); }, 43,
     "Block 2's next block is block 1, which is in the chain already.", true},
    {"header record count", [](Bytes& b) { PutU16(b, 0x06, 60); }, 43, "counts 60.", true},
    {"keys out of order", [](Bytes& b) { std::swap_ranges(b.begin() + RecordAt(Block1, 0), b.begin() + RecordAt(Block1, 1), b.begin() + RecordAt(Block1, 1)); },
     43, "Recovered 43 records", true},
    {"file cut inside a record", [](Bytes& b) { b.resize(RecordAt(Block2, 2) + 10); }, 42,
     "The file ends inside block 2; 2 of its 3 records were read.", false},
    {"blank key", [](Bytes& b) { PutU16(b, RecordAt(Block1, 5), 0); }, 42,
     "Block 1, record 6: a field of its key is blank.", false},
    {"key found twice", [](Bytes& b) { PutU16(b, RecordAt(Block2, 0), 0x0A80); }, 42,
     "Block 2, record 1: its key (Sifra = 10) is that of the record kept from block 1, record 1.", false},
    {"NaN quantity",
     [](Bytes& b) {
         // With the highest byte first, FF F8 sets all exponent bits and a fraction bit, which
         // makes the eight bytes a NaN.
         const std::uint8_t nan[8] = {0xFF, 0xF8, 0, 0, 0, 0, 0, 0};
         std::copy(nan, nan + 8, b.begin() + RecordAt(Block1, 0) + 35);
     },
     43, "Block 1, record 1: Kolicina held a value the format cannot hold; it was left blank.", false},
    {"byte outside the code page", [](Bytes& b) { b[RecordAt(Block1, 0) + 2] = 0x98; }, 43,
     "Block 1, record 1: Naziv held bytes that are no character of code page 1250; each became '?'.", false},
};

TEST_F(RecoverTest, CopiesWhatCanBeReadIntoAValidTableAndNeverChangesTheFile)
{
    for (const Damage& damage : Damages) {
        Bytes damaged = table_;
        damage.apply(damaged);
        WriteBytes(db_, damaged);
        // Written afresh each time, so that an index changed in one case could not fail the next
        // one too.
        WriteBytes(px_, index_);
        // recover refuses a NEW that exists, or whose index does, so the files of the turn before
        // have to go first.
        std::remove(recovered_.c_str());
        std::remove(path("Nova.px").c_str());

        const ToolRun run = RunTool({"recover", db_, recovered_});
        ASSERT_EQ(run.exitCode, 0) << damage.name << ":\n" << run.err;
        EXPECT_TRUE(run.out.starts_with("Recovered " + std::to_string(damage.kept) + " records of " + db_ + " into "
                                        + recovered_))
            << damage.name << ":\n" << run.out;
        EXPECT_NE(run.out.find(damage.told), std::string::npos) << damage.name << ":\n" << run.out;
        // Compared inside EXPECT_TRUE so that a failure prints its message and not the bytes of
        // two whole files.
        EXPECT_TRUE(ReadBytes(db_) == damaged) << damage.name << ": recover changed the table file";
        EXPECT_TRUE(ReadBytes(px_) == index_) << damage.name << ": recover changed the index file";

        const ToolRun check = RunTool({"check", recovered_});
        EXPECT_EQ(check.exitCode, 0) << damage.name << ":\n" << check.out;
        const ToolRun exported = RunTool({"export", recovered_});
        ASSERT_EQ(exported.exitCode, 0) << damage.name << ":\n" << exported.err;
        // One line more than the records, for the header row: 43 records give 44 lines.
        EXPECT_EQ(countLines(exported.out), damage.kept + 1) << damage.name;
        // An equal export shows more than the count does: every field has its value and the
        // records are in key order again, also after two of them were swapped.
        if (damage.sameRecords) {
            EXPECT_EQ(exported.out, csv_) << damage.name;
        }
    }
}

// Uses a table unlike the demo one, with two key fields, other field types and code page 852, so a
// recover that built its new table to a fixed layout would fail here.
TEST_F(RecoverTest, KeepsTheStructureOfOtherTables)
{
    const std::string other = path("Kupci.db");
    ASSERT_EQ(RunTool({"create", other, "--field", "Grad:A:12", "--field", "Broj:I", "--field", "Ime:A:20", "--field",
                       "Iznos:$", "--keys", "2", "--codepage", "852"})
                  .exitCode,
              0);
    // The rows are out of key order, one amount is blank and one negative, and the names need
    // letters beyond ASCII.
    WriteFile(path("k.csv"), "Grad,Broj,Ime,Iznos\nNiš,2,Đorđe,10.5\nNiš,1,Šime,\nBor,7,Žika,-3\n");
    ASSERT_EQ(RunTool({"import", other, path("k.csv")}).exitCode, 0);
    const std::string before = RunTool({"list", "--raw", other}).out;
    Bytes damaged = ReadBytes(other);
    // The word at 0x02 gives the length of the header, and so the start of block 1. Block1 is not
    // used because this table's header need not be as long as the demo table's.
    PutU16(damaged, U16(damaged, 0x02) + 4, 0x7FFF); // block 1's offset word
    WriteBytes(other, damaged);

    const ToolRun run = RunTool({"recover", other, recovered_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("Recovered 3 records")) << run.out;
    EXPECT_EQ(RunTool({"list", "--raw", recovered_}).out, before);
    EXPECT_EQ(RunTool({"check", recovered_}).exitCode, 0);
    const Bytes header = ReadBytes(recovered_);
    EXPECT_EQ(U16(header, 0x6A), 852) << "code page";
    EXPECT_EQ(header[0x23], 2) << "key fields";
}

TEST_F(RecoverTest, RefusesWhatItCannotDoWithoutTouchingAnyFile)
{
    struct Case {
        const char* name;
        // Runs after the files have been put back to their undamaged state, and brings about the
        // one thing recover must refuse.
        std::function<void()> prepare;
        std::string told;
        const char* kept; // a file of NEW's that prepare made and that must stay as it was
    };
    const Case cases[] = {
        {"NEW exists", [&] { WriteFile(recovered_, "mine"); }, "The file already exists.", "Nova.db"},
        {"NEW's index exists", [&] { WriteFile(path("Nova.px"), "mine"); }, "File: " + path("Nova.px"), "Nova.px"},
        {"a journal beside FILE", [&] { WriteFile(db_ + "-journal", "half"); }, "'velkaro-table list", nullptr},
        {"an unknown field type", [&] {
             Bytes b = table_;
             // The field list starts at 0x78 with two bytes to a field, type first, so + 2 is the
             // type of the second field.
             b[0x78 + 2] = 0x07;
             WriteBytes(db_, b);
         },
         "Field 2 has the unknown type 0x07.", nullptr},
        {"FILE missing", [&] { std::remove(db_.c_str()); }, "The table file does not exist.", nullptr},
    };
    for (const Case& c : cases) {
        WriteBytes(db_, table_);
        WriteBytes(px_, index_);
        std::remove((db_ + "-journal").c_str());
        std::remove(recovered_.c_str());
        std::remove(path("Nova.px").c_str());
        c.prepare();
        // Taken after prepare, which may have changed FILE or removed it. A missing FILE counts as
        // empty here and is not compared below.
        const Bytes dbBefore = Exists(db_) ? ReadBytes(db_) : Bytes{};
        const ToolRun run = RunTool({"recover", db_, recovered_});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << c.name << ":\n" << run.err;
        EXPECT_TRUE(!Exists(db_) || ReadBytes(db_) == dbBefore) << c.name;
        EXPECT_TRUE(ReadBytes(px_) == index_) << c.name;
        for (const char* name : {"Nova.db", "Nova.px"}) {
            // `kept` is tested first because comparing a string with a null pointer is undefined.
            // The file prepare made must still hold its text, and the other one must not have
            // appeared.
            if (c.kept && std::string(name) == c.kept)
                EXPECT_EQ(ReadFile(path(name)), "mine") << c.name;
            else
                EXPECT_FALSE(Exists(path(name))) << c.name << ": " << name << " was left behind";
        }
    }
    std::remove((db_ + "-journal").c_str());
}

// The new table is written as one transaction: as many flushes for 3000 records as for one
// (making its files, then the commit), where a durable insert per record made two flushes
// each.
TEST_F(RecoverTest, WritesTheNewTableInOneTransaction)
{
    // The flushes a recover of a one-record table makes: the first flush it is not stopped at.
    ASSERT_EQ(RunTool({"create", path("Mali.db")}).exitCode, 0);
    WriteFile(path("one.csv"), "Sifra,Naziv\n1,Jedan\n");
    ASSERT_EQ(RunTool({"import", path("Mali.db"), path("one.csv")}).exitCode, 0);
    // Ends as the number of the first flush at which recover is no longer killed. If one record
    // takes 4 flushes, turns 1 to 4 are killed and budget stays at 5.
    int budget = 1;
    for (; budget < 30; ++budget) {
        // A killed run may leave any of these behind, and the next recover would then be refused
        // for that reason, whatever its flushes.
        std::remove(recovered_.c_str());
        std::remove(path("Nova.px").c_str());
        std::remove((recovered_ + "-journal").c_str());
        if (RunTool({"recover", path("Mali.db"), recovered_}, KillAtFlush(budget)).exitCode == 0)
            break;
    }
    // Reaching 30 means that no run succeeded, and the comparison below would have no measure.
    ASSERT_LT(budget, 30);
    std::remove(recovered_.c_str());
    std::remove(path("Nova.px").c_str());

    const std::string large = path("Veliki.db");
    ASSERT_EQ(RunTool({"create", large}).exitCode, 0);
    std::string rows = "Sifra,Naziv,Jed_mere,Kolicina,Cena\n";
    for (int key = 1; key <= 3000; ++key)
        rows += std::to_string(key) + ",Artikal " + std::to_string(key) + ",kom," + std::to_string(key % 97) + ",2.5\n";
    WriteFile(path("rows.csv"), rows);
    ASSERT_EQ(RunTool({"import", large, path("rows.csv")}).exitCode, 0);
    // A record count in block 1 that is wrong: the table is damaged, and recover reads past it.
    Bytes damaged = ReadBytes(large);
    PutU16(damaged, Block1 + 4, 0x8000);
    WriteBytes(large, damaged);

    // Killed at the same flush number, this run can succeed only if 3000 records take no more
    // flushes than one did.
    const ToolRun run = RunTool({"recover", large, recovered_}, KillAtFlush(budget));
    ASSERT_EQ(run.exitCode, 0) << "more flushes than for one record (" << budget - 1 << "): " << run.err;
    EXPECT_NE(run.out.find("Recovered 3000 records"), std::string::npos) << run.out;
    EXPECT_EQ(RunTool({"check", recovered_}).exitCode, 0);
    const ToolRun exported = RunTool({"export", recovered_});
    // 3000 records and the header row.
    EXPECT_EQ(countLines(exported.out), 3001u);
    EXPECT_FALSE(Exists(recovered_ + "-journal"));
}

TEST_F(RecoverTest, IsListedInTheHelp)
{
    const ToolRun help = RunTool({"--help"});
    EXPECT_NE(help.out.find("  recover  Copy every record"), std::string::npos) << help.out;
    const ToolRun details = RunTool({"help", "recover"});
    EXPECT_EQ(details.exitCode, 0);
    EXPECT_TRUE(details.out.starts_with("Usage: velkaro-table recover FILE NEW\n")) << details.out;
}

} // namespace
} // namespace velkaro::tool::test
