// `velkaro-table check` (the table checker): a pair built from the documented bytes passes,
// the demo table passes, and each kind of damage is named.
#include "support/known_table_bytes.h"
#include "tool_runner.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace velkaro::tool::test {
namespace {

// The documented table pair holding the two records.
void WriteDocumentedPair(const std::string& dbPath, const std::string& pxPath)
{
    Bytes table = velkaro::test::KnownEmptyTableFile();
    table[0x06] = 2;
    for (std::size_t offset : {0x0A, 0x0C, 0x0E, 0x10, 0x3A}) {
        PutU16(table, offset, 1);
    }
    table[0x2D] = 1;
    const Bytes block = velkaro::test::KnownTwoRecordBlock();
    table.insert(table.end(), block.begin(), block.end());
    WriteBytes(dbPath, table);

    Bytes index = velkaro::test::KnownEmptyIndexFile();
    index[0x06] = 1;
    for (std::size_t offset : {0x0A, 0x0C, 0x0E, 0x10, 0x1E}) {
        PutU16(index, offset, 1);
    }
    index[0x20] = 1;
    const Bytes entries = velkaro::test::KnownOneEntryIndexBlock();
    index.insert(index.end(), entries.begin(), entries.end());
    WriteBytes(pxPath, index);
}

class CheckTest : public ToolTest {};

TEST_F(CheckTest, DocumentedFilesPass)
{
    WriteDocumentedPair(path("Robe.db"), path("Robe.px"));
    const ToolRun run = RunTool({"check", path("Robe.db")});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("no problems found"), std::string::npos) << run.out;

    // The documented empty pair, too.
    WriteBytes(path("Leer.db"), velkaro::test::KnownEmptyTableFile());
    WriteBytes(path("Leer.px"), velkaro::test::KnownEmptyIndexFile());
    const ToolRun empty = RunTool({"check", path("Leer.db")});
    EXPECT_EQ(empty.exitCode, 0) << empty.out;
}

struct Damage {
    const char* name;
    bool inIndex;             // damage the .px instead of the .db
    std::function<void(Bytes&)> apply;
    const char* expectedProblem;
};

// The demo table has two blocks (40 and a few records) and a one-level index; the damages
// find the blocks through the chain rather than assuming where they are.
constexpr std::size_t Header = 0x800;
constexpr std::size_t Block = 0x800;
constexpr std::size_t Record = 51;
std::size_t BlockAt(std::size_t number) { return Header + (number - 1) * Block; }
std::size_t RecordAt(std::size_t block, std::size_t index) { return BlockAt(block) + 6 + index * Record; }
std::size_t SecondBlock(const Bytes& db) { return U16(db, BlockAt(1)); }

const Damage Damages[] = {
    {"record count", false, [](Bytes& b) { PutU16(b, 0x06, static_cast<std::uint16_t>(U16(b, 0x06) + 1)); }, "header 0x06"},
    {"truncated file", false, [](Bytes& b) { b.erase(b.end() - std::min<std::ptrdiff_t>(100, std::ssize(b)), b.end()); }, "truncated"},
    {"chain loop", false, [](Bytes& b) { PutU16(b, BlockAt(SecondBlock(b)), 1); }, "appears twice"},
    {"chain to a missing block", false, [](Bytes& b) { PutU16(b, BlockAt(1), 99); }, "does not exist"},
    {"previous link", false, [](Bytes& b) { PutU16(b, BlockAt(SecondBlock(b)) + 2, 0); }, "previous-block word"},
    {"offset word", false, [](Bytes& b) { PutU16(b, BlockAt(1) + 4, static_cast<std::uint16_t>(U16(b, BlockAt(1) + 4) + 1)); }, "offset word"},
    {"keys out of order in a block", false,
     [](Bytes& b) { std::swap_ranges(b.begin() + RecordAt(1, 0), b.begin() + RecordAt(1, 1), b.begin() + RecordAt(1, 1)); },
     "below the key of the record before"},
    {"keys out of order across blocks", false,
     [](Bytes& b) { std::copy(b.begin() + RecordAt(1, 0), b.begin() + RecordAt(1, 0) + 2, b.begin() + RecordAt(SecondBlock(b), 0)); },
     "the last record of the block before"},
    {"duplicate key", false, [](Bytes& b) { std::copy(b.begin() + RecordAt(1, 2), b.begin() + RecordAt(1, 2) + 2, b.begin() + RecordAt(1, 3)); },
     "equal to the key"},
    {"rebuild flag", false, [](Bytes& b) { b[0x14] = 1; }, "rebuild-required"},
    {"record size", false, [](Bytes& b) { PutU16(b, 0x00, 52); }, "record size"},
    {"unknown field type", false, [](Bytes& b) { b[0x78 + 2] = 0x07; }, "unknown field type"},
    {"block size code", false, [](Bytes& b) { b[0x05] = 0; }, "block size code"},
    {"version word", false, [](Bytes& b) { PutU16(b, 0x58, 0x010B); }, "version word"},
    {"NaN quantity", false,
     [](Bytes& b) {
         const std::uint8_t nan[8] = {0xFF, 0xF8, 0, 0, 0, 0, 0, 0};
         std::copy(nan, nan + 8, b.begin() + RecordAt(1, 0) + 35);
     },
     "NaN or infinity"},
    {"text not zero-padded", false, [](Bytes& b) { b[RecordAt(1, 0) + 2 + 29] = 'x'; }, "not padded with zeros"},
    {"byte outside the code page", false, [](Bytes& b) { b[RecordAt(1, 0) + 2] = 0x98; }, "no character of code page 1250"},
    {"orphan block", false,
     [](Bytes& b) {
         b.resize(b.size() + Block, 0);
         PutU16(b, 0x0C, static_cast<std::uint16_t>(U16(b, 0x0C) + 1));
         PutU16(b, 0x3A, U16(b, 0x0C));
     },
     "neither in the chain nor in the free list"},
    {"block 1 on the free list", false, [](Bytes& b) { PutU16(b, 0x4D, 1); }, "free list: block 1"},
    {"index statistic", true, [](Bytes& b) { b[BlockAt(1) + 6 + 2 + 2 + 1] ^= 0x01; }, "statistic"},
    {"index key", true, [](Bytes& b) { b[BlockAt(1) + 6 + 8 + 1] ^= 0x01; }, "differs from the first key"},
    {"index root", true, [](Bytes& b) { PutU16(b, 0x1E, 0); }, "no root"},
    {"index entry count", true, [](Bytes& b) { PutU16(b, 0x06, static_cast<std::uint16_t>(U16(b, 0x06) + 1)); }, "header 0x06"},
    {"index key descriptor", true, [](Bytes& b) { b[0x58] = 0x04; }, "key field descriptors differ"},
    // The header size also bounds how much of the file is read; the header is still judged whole.
    {"index header size", true, [](Bytes& b) { PutU16(b, 0x02, 0x60); }, "Robe.px: header 0x02: header size 96 is smaller than the header (173)"},
};

TEST_F(CheckTest, EveryDamageIsNamed)
{
    const std::string db = path("Robe.db");
    const std::string px = path("Robe.px");
    ASSERT_EQ(RunTool({"demo", db}).exitCode, 0);
    const ToolRun clean = RunTool({"check", db});
    ASSERT_EQ(clean.exitCode, 0) << clean.out;
    const Bytes table = ReadBytes(db);
    const Bytes index = ReadBytes(px);
    ASSERT_GT(U16(table, 0x0C), 1) << "the demo table should span two blocks";

    for (const Damage& damage : Damages) {
        Bytes damaged = damage.inIndex ? index : table;
        damage.apply(damaged);
        WriteBytes(damage.inIndex ? px : db, damaged);
        const ToolRun run = RunTool({"check", db});
        EXPECT_EQ(run.exitCode, 1) << damage.name;
        EXPECT_NE(run.out.find(damage.expectedProblem), std::string::npos) << damage.name << ":\n" << run.out;
        WriteBytes(damage.inIndex ? px : db, damage.inIndex ? index : table);
    }

    std::remove(px.c_str());
    const ToolRun missing = RunTool({"check", db});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.out.find("Robe.px: missing"), std::string::npos) << missing.out;
}

// Field sizes that add up to more than the record size put the last fields of the last
// record of a full block past the block, and of a full last block past the file: the check
// names the header's fault and reads nothing of a record past its record size (under the
// sanitizers, any read past the bytes it holds would end the run).
TEST_F(CheckTest, FieldSizesBeyondTheRecordSizeAreReportedWithoutReadingPastTheRecord)
{
    const std::string db = path("Robe.db");
    ASSERT_EQ(RunTool({"demo", db}).exitCode, 0);
    Bytes table = ReadBytes(db);
    ASSERT_EQ(table.size(), BlockAt(3)) << "the demo table should end with its second block";
    PutU16(table, BlockAt(SecondBlock(table)) + 4, static_cast<std::uint16_t>(((Block - 6) / Record - 1) * Record));
    constexpr std::size_t Descriptors = 0x78;
    const struct {
        const char* name;
        std::size_t field; // 0-based
        std::uint8_t type;
        std::uint8_t size;
        const char* expected;
    } cases[] = {
        {"a text field wider", 1, 0x01, 40, "is not the sum of the field sizes (61)"},
        {"the last field a long text", 4, 0x01, 255, "is not the sum of the field sizes (298)"},
        {"the key field wider", 0, 0x04, 4, "is not the sum of the field sizes (53)"},
        {"a key wider than the record", 0, 0x01, 255, "the key fields take 255 bytes, more than the record size 51"},
    };
    for (const auto& c : cases) {
        Bytes damaged = table;
        damaged[Descriptors + 2 * c.field] = c.type;
        damaged[Descriptors + 2 * c.field + 1] = c.size;
        WriteBytes(db, damaged);
        const ToolRun run = RunTool({"check", db});
        EXPECT_EQ(run.exitCode, 1) << c.name << ":\n" << run.err;
        EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.name << ":\n" << run.out << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << c.name << ":\n" << run.err;
    }
}

// Whatever the letter case of the table's extension, the checker looks for the index file
// that the engine wrote beside it.
TEST_F(CheckTest, FindsTheIndexTheEngineWroteForAnyCaseOfTheExtension)
{
    const struct {
        const char* table;
        const char* index;
    } cases[] = {{"Robe.db", "Robe.px"}, {"ROBE.DB", "ROBE.PX"}, {"Lager.Db", "Lager.PX"}, {"Lager.dB", "Lager.px"}};
    for (const auto& c : cases) {
        const std::string db = path(c.table);
        ASSERT_EQ(RunTool({"demo", db}).exitCode, 0) << c.table;
        ASSERT_TRUE(Exists(path(c.index))) << c.table;
        const ToolRun run = RunTool({"check", db});
        EXPECT_EQ(run.exitCode, 0) << c.table << ":\n" << run.out;

        std::remove(path(c.index).c_str());
        const ToolRun missing = RunTool({"check", db});
        EXPECT_EQ(missing.exitCode, 1) << c.table;
        EXPECT_NE(missing.out.find(std::string(c.index) + ": missing"), std::string::npos) << c.table << ":\n" << missing.out;
        std::remove(db.c_str());
    }
}

// check finds the table and its index as list and open do: a name without extension, a
// relative path, and an index whose extension differs in letter case from the table's.
TEST_F(CheckTest, AcceptsEveryPathThatListAndOpenAccept)
{
    namespace fs = std::filesystem;
    ASSERT_EQ(RunTool({"demo", path("Robe.db")}).exitCode, 0);
    const auto place = [&](const std::string& folder, const std::string& db, const std::string& px) {
        fs::create_directories(path(folder));
        fs::copy_file(path("Robe.db"), path(folder + "/" + db));
        fs::copy_file(path("Robe.px"), path(folder + "/" + px));
    };
    place("upper", "ROBE.DB", "ROBE.PX");
    place("mixed", "Robe.DB", "Robe.px");
    place("title", "Robe.Db", "Robe.PX");
    const std::string relative = fs::relative(path("Robe.db")).string();
    for (const std::string& file : {path("Robe"), path("Robe.db"), relative, relative.substr(0, relative.size() - 3),
                                    path("upper/ROBE.DB"), path("mixed/Robe.DB"), path("title/Robe.Db")}) {
        for (const char* command : {"list", "open"})
            ASSERT_EQ(RunTool({command, file}).exitCode, 0) << command << " " << file;
        const ToolRun check = RunTool({"check", file});
        EXPECT_EQ(check.exitCode, 0) << file << ":\n" << check.out << check.err;
        EXPECT_NE(check.out.find("no problems found"), std::string::npos) << file << ":\n" << check.out;
    }

    // The index found in another letter case is the one judged.
    Bytes index = ReadBytes(path("mixed/Robe.px"));
    PutU16(index, 0x1E, 0);
    WriteBytes(path("mixed/Robe.px"), index);
    const ToolRun damaged = RunTool({"check", path("mixed/Robe.DB")});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_NE(damaged.out.find("Robe.px"), std::string::npos) << damaged.out;
    EXPECT_NE(damaged.out.find("no root"), std::string::npos) << damaged.out;
}

} // namespace
// A table reached through a symbolic link is checked with the index and journal beside the
// real file, where the engine keeps them.
TEST_F(CheckTest, ATableThroughALinkIsCheckedBesideTheRealFile)
{
    std::filesystem::create_directories(path("real"));
    ASSERT_EQ(RunTool({"demo", path("real/Robe.db")}).exitCode, 0);
    std::filesystem::create_symlink("real/Robe.db", path("Link.db"));
    const ToolRun run = RunTool({"check", path("Link.db")});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("no problems found"), std::string::npos) << run.out;
}

} // namespace velkaro::tool::test
