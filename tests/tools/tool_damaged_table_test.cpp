// A damaged demo table through the tool: `import` refuses to write into it and leaves both
// files as they were, while `list` and `open` still show the records that can be read.
#include "tool_runner.h"

#include <algorithm>
#include <functional>

namespace velkaro::tool::test {
namespace {

// The demo table: 43 articles, block 1 holding 40 of them and block 2 the other three.
constexpr std::size_t Block1 = 0x800;
constexpr std::size_t Block2 = 0x1000;
constexpr std::size_t Record = 51;

struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
    const char* refusal; // in what import says
    int listed;          // records `list` shows; -1: it fails and says why
    const char* opened;  // what `open` prints
    const char* unreadable = nullptr; // what `list` says when it fails, where not the refusal
};

const Damage Damages[] = {
    {"offset word -32768", [](Bytes& b) { PutU16(b, Block1 + 4, 0x8000); },
     "Block 1's last-record offset word is -32768", 3, "opened, 3 records\n"},
    {"chain ends after block 1", [](Bytes& b) { PutU16(b, Block1, 0); },
     "The blocks of the chain hold 40 records; the header (0x06) counts 43.", 40, "opened, 40 records\n"},
    {"previous link", [](Bytes& b) { PutU16(b, Block2 + 2, 7); }, "Block 2's previous-block word is 7, not 1.", 43,
     "opened, 43 records\n"},
    {"header record count", [](Bytes& b) { PutU16(b, 0x06, 44); },
     "The blocks of the chain hold 43 records; the header (0x06) counts 44.", 43, "opened, 43 records\n"},
    {"keys out of order in block 2",
     [](Bytes& b) { std::swap_ranges(b.begin() + Block2 + 6, b.begin() + Block2 + 6 + Record, b.begin() + Block2 + 6 + Record); },
     "is not above the key of record", -1, "opened, 43 records\n", "Block 2 holds records out of key order."},
    {"file cut short", [](Bytes& b) { b.resize(b.size() - 100); }, "the 2 blocks the header counts need 6144", -1,
     "opened, 40 records\n", "The file ends before the end of block 2."},
};

class DamagedTableTool : public ToolTest {};

TEST_F(DamagedTableTool, ImportWritesNothingAndTheReadableRecordsStayVisible)
{
    const std::string db = path("Robe.db");
    const std::string px = path("Robe.px");
    ASSERT_EQ(RunTool({"demo", db}).exitCode, 0);
    const Bytes table = ReadBytes(db);
    const Bytes index = ReadBytes(px);
    WriteFile(path("one.csv"), "Sifra,Naziv,Jed_mere,Kolicina,Cena\n5,Nova,kom,1,1\n");

    for (const Damage& damage : Damages) {
        Bytes damaged = table;
        damage.apply(damaged);
        WriteBytes(db, damaged);
        WriteBytes(px, index);

        const ToolRun import = RunTool({"import", db, path("one.csv")});
        EXPECT_EQ(import.exitCode, 1) << damage.name << ":\n" << import.out;
        EXPECT_NE(import.err.find(damage.refusal), std::string::npos) << damage.name << ":\n" << import.err;
        EXPECT_TRUE(ReadBytes(db) == damaged) << damage.name << ": the table file was written";
        EXPECT_TRUE(ReadBytes(px) == index) << damage.name << ": the index file was written";

        const ToolRun list = RunTool({"list", db});
        if (damage.listed >= 0) {
            EXPECT_EQ(list.exitCode, 0) << damage.name << ":\n" << list.err;
            EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), damage.listed + 2)
                << damage.name << ": the field names, the records and the total";
        } else {
            EXPECT_EQ(list.exitCode, 1) << damage.name;
            const char* said = damage.unreadable ? damage.unreadable : damage.refusal;
            EXPECT_NE(list.err.find(said), std::string::npos) << damage.name << ":\n" << list.err;
        }
        const ToolRun open = RunTool({"open", db});
        EXPECT_EQ(open.exitCode, 0) << damage.name << ":\n" << open.err;
        EXPECT_EQ(open.out, damage.opened) << damage.name;
        EXPECT_TRUE(ReadBytes(db) == damaged) << damage.name << ": list or open wrote the table file";
    }
}

// The refusal of a change names what to do about it.
TEST_F(DamagedTableTool, TheRefusalNamesTheCheck)
{
    const std::string db = path("Robe.db");
    ASSERT_EQ(RunTool({"demo", db}).exitCode, 0);
    Bytes damaged = ReadBytes(db);
    PutU16(damaged, Block1 + 4, 0x8000);
    WriteBytes(db, damaged);
    WriteFile(path("one.csv"), "Sifra\n5\n");
    const ToolRun import = RunTool({"import", db, path("one.csv")});
    EXPECT_EQ(import.exitCode, 1);
    EXPECT_NE(import.err.find("The table file is damaged; changes are refused to keep what can still be read. Run "
                              "'velkaro-table check' on it"),
              std::string::npos)
        << import.err;
}

} // namespace
} // namespace velkaro::tool::test
