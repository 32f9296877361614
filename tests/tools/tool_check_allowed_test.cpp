// `velkaro-table check` tells damage from what the file format allows and a reader ignores:
// the second kind is a note, quoting the format's rule, and leaves the exit code 0.
#include "tool_runner.h"

#include <algorithm>
#include <functional>
#include <string>

namespace velkaro::tool::test {
namespace {

// The demo table: a 2 KiB header, block 1 with 40 records and block 2 with 3, records of 51
// bytes, and a one-block index whose entries take 8 bytes.
constexpr std::size_t Header = 0x800;
constexpr std::size_t Block = 0x800;
constexpr std::size_t Record = 51;
constexpr std::size_t Entry = 8;
std::size_t BlockAt(std::size_t number) { return Header + (number - 1) * Block; }

// Where the field numbers start: just before the sort order name, 2 bytes per field.
std::size_t FieldNumbersAt(const Bytes& db)
{
    const std::string ascii = "ascii";
    const auto at = std::search(db.begin(), db.begin() + Header, ascii.begin(), ascii.end());
    return static_cast<std::size_t>(at - db.begin()) - 2 * db.at(0x21);
}

// Moves the last record of block 2 into a new block 3 chained after it, in the table and in
// the index, so that the chain holds 3 blocks where 2 full ones would do; 0x10 names the new
// last block. The files stay valid.
void SplitTheLastBlock(Bytes& db, Bytes& px)
{
    const std::size_t second = BlockAt(2);
    const std::size_t moved = second + 6 + 2 * Record;
    Bytes third(Block, 0);
    PutU16(third, 2, 2);
    std::copy(db.begin() + moved, db.begin() + moved + Record, third.begin() + 6);
    std::fill(db.begin() + moved, db.begin() + moved + Record, 0);
    PutU16(db, second, 3);
    PutU16(db, second + 4, Record);
    db.insert(db.end(), third.begin(), third.end());
    for (std::size_t offset : {0x0A, 0x0C, 0x3A, 0x10}) {
        PutU16(db, offset, 3);
    }

    const std::size_t entries = BlockAt(1) + 6;
    px[entries + Entry + 5] = 2; // statistic of block 2: SBE 80 02
    const Bytes entry = {third[6], third[7], 0x80, 0x03, 0x80, 0x01, 0x00, 0x00};
    std::copy(entry.begin(), entry.end(), px.begin() + entries + 2 * Entry);
    PutU16(px, BlockAt(1) + 4, 2 * Entry);
    PutU16(px, 0x06, 3);
}

struct Allowed {
    const char* name;
    std::function<void(Bytes& db, Bytes& px)> apply;
    const char* expectedNote;
};

const Allowed AllowedCases[] = {
    {"bytes after the last record", [](Bytes& db, Bytes&) { db[BlockAt(2) + Block - 1] = 1; },
     "Robe.db: note: block 2: the bytes after its last record are not zero, which the format allows: \"The bytes after the last record are "
     "unused. Write them as zeros; a reader ignores them.\""},
    {"bytes after the last index entry", [](Bytes&, Bytes& px) { px[BlockAt(1) + Block - 1] = 1; },
     "Robe.px: note: index block 1 (level 1): the bytes after its last entry are not zero"},
    {"a table file longer than its blocks", [](Bytes& db, Bytes&) { db.resize(db.size() + 100, 0xAA); },
     "Robe.db: note: the file has 100 bytes after its last block (0x0C says 2 blocks), which the format allows: \"check that the file is at "
     "least header_size + blocks_total × B bytes long\""},
    {"an index file longer than its blocks", [](Bytes&, Bytes& px) { px.resize(px.size() + 10, 0); },
     "Robe.px: note: the file has 10 bytes after its last block"},
    {"field numbers other than 1..n", [](Bytes& db, Bytes&) { db[FieldNumbersAt(db)] = 9; },
     "is 9, which the format allows: \"In a table file the field-number array holds the numbers 1..n. Changing them had no visible effect"},
    {"bytes after the sort order name", [](Bytes& db, Bytes&) { db[FieldNumbersAt(db) + 2 * 5 + 8] = 7; },
     "\"What follows the sort order name in a table file is not described.\""},
    {"maximum blocks other than the block total", [](Bytes& db, Bytes&) { PutU16(db, 0x3A, 7); },
     "header 0x3A: maximum blocks 7 differs from the block total 2 at 0x0C, which the format allows: \"maximum blocks; usually equal to 0x0C\""},
    {"the index-update flag", [](Bytes& db, Bytes&) { db[0x4F] = 1; }, "\"A nonzero flag at 0x4F means the .px may be stale.\""},
    {"a free block's other words",
     [](Bytes& db, Bytes&) {
         Bytes free(Block, 0);
         PutU16(free, 2, 1);
         PutU16(free, 4, 0);
         db.insert(db.end(), free.begin(), free.end());
         PutU16(db, 0x0C, 3);
         PutU16(db, 0x3A, 3);
         PutU16(db, 0x4D, 3);
     },
     "free block 3: previous word 1 and offset word 0, where our writer puts 0 and -51, which the format allows: \"The other words of a free "
     "block are not described.\""},
    {"an index entry's unknown word", [](Bytes&, Bytes& px) { px[BlockAt(1) + 6 + 6] = 0x80; },
     "Robe.px: note: index block 1 (level 1), entry 1: the last word holds 0x80 0x00, not 00 00 as our writer puts it"},
    {"0x10 as the block count if every block were full",
     [](Bytes& db, Bytes& px) {
         SplitTheLastBlock(db, px);
         PutU16(db, 0x10, 2);
     },
     "header 0x10: last block 2 is the block count if every block were full; the chain ends at block 3, which the format allows"},
    {"a code page this system does not know", [](Bytes& db, Bytes&) { PutU16(db, 0x6A, 9999); },
     "Robe.db: note: header 0x6A: code page 9999 is not known on this system; text values were not checked against it"},
};

class CheckAllowedTest : public ToolTest {};

TEST_F(CheckAllowedTest, WhatTheFormatAllowsIsANoteCitingItsRule)
{
    const std::string db = path("Robe.db");
    const std::string px = path("Robe.px");
    ASSERT_EQ(RunTool({"demo", db}).exitCode, 0);
    const Bytes table = ReadBytes(db);
    const Bytes index = ReadBytes(px);
    ASSERT_EQ(table.size(), BlockAt(3));
    ASSERT_EQ(U16(table, BlockAt(2) + 4), 2 * Record) << "the demo table's block 2 should hold 3 records";

    for (const Allowed& allowed : AllowedCases) {
        Bytes changedTable = table;
        Bytes changedIndex = index;
        allowed.apply(changedTable, changedIndex);
        WriteBytes(db, changedTable);
        WriteBytes(px, changedIndex);
        const ToolRun run = RunTool({"check", db});
        EXPECT_EQ(run.exitCode, 0) << allowed.name << ":\n" << run.out;
        EXPECT_NE(run.out.find(allowed.expectedNote), std::string::npos) << allowed.name << ":\n" << run.out;
        EXPECT_NE(run.out.find("no problems found"), std::string::npos) << allowed.name << ":\n" << run.out;
    }
}

// The files SplitTheLastBlock makes are valid as they are, so the notes above come from the
// one change each case makes; the chain's last block is the other reading of 0x10, and a
// value that fits neither is damage.
TEST_F(CheckAllowedTest, TheLastBlockWordTakesEitherReadingAndNothingElse)
{
    const std::string db = path("Robe.db");
    const std::string px = path("Robe.px");
    ASSERT_EQ(RunTool({"demo", db}).exitCode, 0);
    Bytes table = ReadBytes(db);
    Bytes index = ReadBytes(px);
    SplitTheLastBlock(table, index);
    WriteBytes(db, table);
    WriteBytes(px, index);
    const ToolRun valid = RunTool({"check", db});
    EXPECT_EQ(valid.exitCode, 0) << valid.out;
    EXPECT_EQ(valid.out.find("note:"), std::string::npos) << valid.out;

    PutU16(table, 0x10, 1);
    WriteBytes(db, table);
    const ToolRun damaged = RunTool({"check", db});
    EXPECT_EQ(damaged.exitCode, 1) << damaged.out;
    EXPECT_NE(damaged.out.find("Robe.db: header 0x10: last block 1, the chain ends at block 3"), std::string::npos) << damaged.out;
}

// A note does not hide damage next to it, and is not counted as a problem.
TEST_F(CheckAllowedTest, NotesStandBesideDamageWithoutCountingAsProblems)
{
    const std::string db = path("Robe.db");
    ASSERT_EQ(RunTool({"demo", db}).exitCode, 0);
    Bytes table = ReadBytes(db);
    table[BlockAt(2) + Block - 1] = 1;
    table[0x14] = 1;
    WriteBytes(db, table);
    const ToolRun run = RunTool({"check", db});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("Robe.db: note: block 2: the bytes after its last record are not zero"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Robe.db: header 0x14: the rebuild-required flag is set"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("1 problem found"), std::string::npos) << run.err;
}

} // namespace
} // namespace velkaro::tool::test
