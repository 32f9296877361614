// The writer and `velkaro-table check` agree on what is damaged. A free list that leads into
// the chain, past the end of the file or round in a circle is damage to both: the check
// reports it and every change is refused, the file left as it is. Header constants that are
// not what table files hold, and the index-update flag at 0x4F, are put right by the next
// change: the check notes each as such (and finds no problem), and after a change the bytes
// are right and the note is gone.
#include "goods_engine_table.h"
#include "tool_runner.h"

#include "data/goods_table_definition.h"

#include <functional>

namespace velkaro::tool::test {
namespace {

using namespace velkaro::storage;

class CheckWriterAgreementTest : public ToolTest {
protected:
    // 200 records in 5 full blocks, then the 40 of the third block deleted: block 3 is on the
    // free list, alone.
    void SetUp() override
    {
        ToolTest::SetUp();
        db_ = path("Robe.db");
        ASSERT_TRUE(CreateTable(ThePosixFileSystem(), db_, GoodsTableDefinition()).ok());
        GoodsEngineTable table(db_);
        ASSERT_EQ(table.result_, Result::Ok);
        for (int key = 1; key <= 200; ++key)
            ASSERT_EQ(table.insert(key), Result::Ok);
        for (int key = 81; key <= 120; ++key)
            ASSERT_EQ(table.remove(key), Result::Ok);
        freeBlock_ = U16(ReadBytes(db_), 0x4D);
        ASSERT_NE(freeBlock_, 0);
    }
    std::size_t blockAt(std::uint16_t number) const { return 0x800 + std::size_t{number - 1u} * 0x800; }

    std::string db_;
    std::uint16_t freeBlock_ = 0;
};

TEST_F(CheckWriterAgreementTest, AFreeListThatLeadsAstrayIsDamageToBoth)
{
    struct Case {
        const char* name;
        std::function<void(Bytes&, std::uint16_t)> damage;
        const char* reported;
    };
    const Case cases[] = {
        {"into the chain", [](Bytes& b, std::uint16_t) { PutU16(b, 0x4D, 2); }, "is also in the chain"},
        {"past the end of the file", [](Bytes& b, std::uint16_t) { PutU16(b, 0x4D, 40); }, "does not exist in the file"},
        {"from a free block into the chain",
         [this](Bytes& b, std::uint16_t free) { PutU16(b, blockAt(free), 4); }, "is also in the chain"},
        {"round in a circle", [this](Bytes& b, std::uint16_t free) { PutU16(b, blockAt(free), free); }, "appears twice"},
    };
    const Bytes sound = ReadBytes(db_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = sound;
        c.damage(damaged, freeBlock_);
        WriteBytes(db_, damaged);
        const ToolRun check = RunTool({"check", db_});
        EXPECT_EQ(check.exitCode, 1) << check.out;
        EXPECT_NE(check.out.find(c.reported), std::string::npos) << check.out;
        {
            GoodsEngineTable table(db_);
            ASSERT_EQ(table.result_, Result::Ok);
            EXPECT_EQ(table.insert(500), Result::TableDamaged);
            EXPECT_EQ(table.remove(10), Result::TableDamaged);
        }
        EXPECT_EQ(ReadBytes(db_), damaged) << "a damaged file was written";
    }
}

TEST_F(CheckWriterAgreementTest, ConstantsAndTheIndexFlagAreNotedAndPutRightByTheNextChange)
{
    struct Case {
        const char* name;
        std::size_t offset;
        Bytes wrong;
        Bytes right;
        const char* noted;
    };
    const Case cases[] = {
        {"0x3E", 0x3E, {0x00, 0x00}, {0x0F, 0x1F}, "header 0x3E"},
        {"0x56", 0x56, {0x00}, {0x20}, "header 0x56"},
        {"0x25", 0x25, {0, 0, 0, 0}, {0x00, 0xFF, 0x00, 0xFF}, "header 0x25"},
        {"0x4F", 0x4F, {0x01}, {0x00}, "header 0x4F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = ReadBytes(db_);
        ASSERT_TRUE(std::equal(c.right.begin(), c.right.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.offset)));
        std::copy(c.wrong.begin(), c.wrong.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
        WriteBytes(db_, bytes);
        const ToolRun before = RunTool({"check", db_});
        EXPECT_EQ(before.exitCode, 0) << before.out;
        const std::size_t note = before.out.find("note: " + std::string(c.noted));
        ASSERT_NE(note, std::string::npos) << before.out;
        EXPECT_NE(before.out.find("the next change", note), std::string::npos) << before.out;
        {
            GoodsEngineTable table(db_);
            ASSERT_EQ(table.result_, Result::Ok);
            ASSERT_EQ(table.insert(500 + static_cast<int>(c.offset)), Result::Ok);
        }
        bytes = ReadBytes(db_);
        EXPECT_TRUE(std::equal(c.right.begin(), c.right.end(), bytes.begin() + static_cast<std::ptrdiff_t>(c.offset)));
        const ToolRun after = RunTool({"check", db_});
        EXPECT_EQ(after.exitCode, 0) << after.out;
        EXPECT_EQ(after.out.find(c.noted), std::string::npos) << after.out;
    }
}

} // namespace
} // namespace velkaro::tool::test
