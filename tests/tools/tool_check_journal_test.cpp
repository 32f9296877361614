// `velkaro-table check` beside a rollback journal: an intact journal is a change pending that
// the next open rolls back, so the files are judged as the rollback will leave them (and the
// engine's rollback then leaves exactly that); a cut or garbled journal, which the next open
// removes unapplied, is a note and the files are judged as they are; a journal that no change
// of the table can have written is a problem. The journals are written by the engine's own
// journal writer, so the checker is held to the layout the engine really writes.
#include "data/storage/journal/rollback_journal.h"
#include "tool_runner.h"

#include <filesystem>
#include <functional>
#include <string>

namespace velkaro::tool::test {
namespace {

using storage::JournalImage;
using storage::SavedRange;
using storage::TargetFile;

constexpr std::size_t Header = 0x800;
constexpr std::size_t Block = 0x800;
std::size_t BlockAt(std::size_t number) { return Header + (number - 1) * Block; }

SavedRange Saved(TargetFile file, const Bytes& original, std::size_t offset, std::size_t length)
{
    return SavedRange{file, offset, Bytes(original.begin() + static_cast<std::ptrdiff_t>(offset), original.begin() + static_cast<std::ptrdiff_t>(offset + length))};
}

class CheckJournalTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        db_ = path("Robe.db");
        px_ = path("Robe.px");
        ASSERT_EQ(RunTool({"demo", db_}).exitCode, 0);
        table_ = ReadBytes(db_);
        index_ = ReadBytes(px_);
    }

    // A change caught half way: the table's header counts one record too many and block 2 and
    // the index block have new bytes, where the journal holds what they were.
    JournalImage halfWrittenChange()
    {
        Bytes changedTable = table_;
        Bytes changedIndex = index_;
        PutU16(changedTable, 0x06, static_cast<std::uint16_t>(U16(table_, 0x06) + 1));
        changedTable[BlockAt(2) + 6 + 2] ^= 0x20;
        changedIndex[BlockAt(1) + 6 + 8 + 5] ^= 0x01;
        WriteBytes(db_, changedTable);
        WriteBytes(px_, changedIndex);
        return JournalImage{table_.size(), index_.size(),
                            {Saved(TargetFile::Table, table_, 0, Header), Saved(TargetFile::Table, table_, BlockAt(2), Block),
                             Saved(TargetFile::Index, index_, BlockAt(1), Block)}};
    }

    void writeJournal(const Bytes& journal) { WriteBytes(db_ + "-journal", journal); }

    std::string db_;
    std::string px_;
    Bytes table_;
    Bytes index_;
};

constexpr const char* PendingNote =
    "Robe.db-journal: note: a change is pending and will be rolled back at the next open; Robe.db and Robe.px are checked as the rollback will leave them";

// The check's verdict on a pending change is the verdict on the files the engine's rollback
// then leaves.
TEST_F(CheckJournalTest, APendingChangeIsJudgedAsItsRollbackWillLeaveTheFiles)
{
    const struct {
        const char* name;
        std::function<JournalImage()> make;
    } cases[] = {
        {"a change written in place", [this] { return halfWrittenChange(); }},
        {"a change that chained a new block",
         [this] {
             Bytes grown = table_;
             grown.resize(BlockAt(4), 0x5A); // a new block 3, half written
             for (std::size_t offset : {0x0A, 0x0C, 0x3A, 0x10}) {
                 PutU16(grown, offset, 3);
             }
             PutU16(grown, BlockAt(2), 3);
             WriteBytes(db_, grown);
             return JournalImage{table_.size(), index_.size(), {Saved(TargetFile::Table, table_, 0, 0x58), Saved(TargetFile::Table, table_, BlockAt(2), 6)}};
         }},
        {"a change that cut the table short",
         [this] {
             Bytes cut(table_.begin(), table_.begin() + static_cast<std::ptrdiff_t>(BlockAt(2)));
             WriteBytes(db_, cut);
             return JournalImage{table_.size(), index_.size(), {Saved(TargetFile::Table, table_, BlockAt(2), Block)}};
         }},
    };
    for (const auto& c : cases) {
        WriteBytes(db_, table_);
        WriteBytes(px_, index_);
        writeJournal(storage::EncodeJournal(c.make()));
        const ToolRun pending = RunTool({"check", db_});
        EXPECT_EQ(pending.exitCode, 0) << c.name << ":\n" << pending.out;
        EXPECT_NE(pending.out.find(PendingNote), std::string::npos) << c.name << ":\n" << pending.out;

        // The next open rolls the change back, and the check then agrees without a note.
        ASSERT_EQ(RunTool({"list", db_}).exitCode, 0) << c.name;
        EXPECT_FALSE(Exists(db_ + "-journal")) << c.name;
        EXPECT_EQ(ReadBytes(db_), table_) << c.name;
        EXPECT_EQ(ReadBytes(px_), index_) << c.name;
        const ToolRun after = RunTool({"check", db_});
        EXPECT_EQ(after.exitCode, 0) << c.name << ":\n" << after.out;
        EXPECT_EQ(after.out.find("note:"), std::string::npos) << c.name << ":\n" << after.out;
    }
}

// A rollback that would leave a damaged table is damage, reported on the files as rolled back.
TEST_F(CheckJournalTest, DamageTheRollbackWouldLeaveIsReported)
{
    Bytes damagedHeader = table_;
    PutU16(damagedHeader, 0x06, 99);
    writeJournal(storage::EncodeJournal(JournalImage{table_.size(), index_.size(), {Saved(TargetFile::Table, damagedHeader, 0, 0x58)}}));
    const ToolRun run = RunTool({"check", db_});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find(PendingNote), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Robe.db (as rolled back): header 0x06: 99 records, the chain holds 43"), std::string::npos) << run.out;
}

// A journal cut short or garbled never reached the table: the next open removes it, and the
// files are judged as they are.
TEST_F(CheckJournalTest, ACutOrGarbledJournalIsANoteAndTheFilesAreJudgedAsTheyAre)
{
    const Bytes journal = storage::EncodeJournal(halfWrittenChange());
    const Bytes halfWritten = ReadBytes(db_);
    const struct {
        const char* name;
        Bytes bytes;
        std::string reason;
    } cases[] = {
        {"cut short", Bytes(journal.begin(), journal.begin() + static_cast<std::ptrdiff_t>(journal.size() / 2)),
         "it is " + std::to_string(journal.size() / 2) + " bytes long, and its length word says " + std::to_string(journal.size())},
        {"garbled", [&] {
             Bytes garbled = journal;
             garbled[journal.size() / 2] ^= 0xFF;
             return garbled;
         }(),
         "its checksum does not match its bytes"},
    };
    for (const auto& c : cases) {
        writeJournal(c.bytes);
        const ToolRun run = RunTool({"check", db_});
        EXPECT_EQ(run.exitCode, 1) << c.name << ":\n" << run.out;
        EXPECT_NE(run.out.find(std::string("Robe.db-journal: note: an unfinished journal that is cut short or garbled (") + c.reason +
                               "): the change it belonged to never touched the table, and the next open removes it"),
                  std::string::npos)
            << c.name << ":\n" << run.out;
        EXPECT_NE(run.out.find("Robe.db: header 0x06: 44 records, the chain holds 43"), std::string::npos) << c.name << ":\n" << run.out;
        EXPECT_EQ(run.out.find("pending"), std::string::npos) << c.name << ":\n" << run.out;
    }
    // The engine, too, removes the last of them without touching the table.
    RunTool({"list", db_});
    EXPECT_FALSE(Exists(db_ + "-journal"));
    EXPECT_EQ(ReadBytes(db_), halfWritten);
}

// An empty journal is what an open leaves between its changes: no journal at all, neither
// noted nor applied, and the files are judged as they are.
TEST_F(CheckJournalTest, AnEmptyJournalIsNoJournal)
{
    writeJournal(Bytes{});
    const ToolRun run = RunTool({"check", db_});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.find("Robe.db-journal"), std::string::npos) << run.out;
    // Nor does the engine take it for an unfinished change, also when it may not write.
    std::filesystem::permissions(db_, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    const ToolRun listed = RunTool({"list", db_});
    EXPECT_EQ(listed.exitCode, 0) << listed.out << listed.err;
    EXPECT_EQ(ReadBytes(db_), table_);
}

// A journal restoring a table larger than the table and the journal hold together was saved by
// no change of this table; the checker says so and builds no such file in memory.
TEST_F(CheckJournalTest, AJournalNoChangeOfTheTableCanHaveWrittenIsAProblem)
{
    constexpr std::uint64_t ThreeGigabytes = std::uint64_t{3} << 30;
    const Bytes journal = storage::EncodeJournal(JournalImage{ThreeGigabytes, index_.size(), {Saved(TargetFile::Table, table_, 0, 0x58)}});
    writeJournal(journal);
    const ToolRun run = RunTool({"check", db_});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("Robe.db-journal: no change of this table saved this journal: it restores 3221225472 bytes, more than the file (" +
                           std::to_string(table_.size()) + ") and the journal (" + std::to_string(journal.size()) + ") hold together"),
              std::string::npos)
        << run.out;
    // The files themselves are judged as they are, and are valid.
    EXPECT_EQ(run.out.find("Robe.db:"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Robe.px:"), std::string::npos) << run.out;
}

} // namespace
} // namespace velkaro::tool::test
