// A shared folder whose server forgets every lock of the table while the program goes on: a
// file server restarted under a workstation. No change may be written under a lock that is
// gone: a change under way is refused (LocksLost) before its first write in place, or at its
// commit point, and then undone; a record in edit whose lock was lost is taken again, and its
// post is refused (RecordChanged) when another workstation changed the record meanwhile. The
// two-workstation test on a real GlusterFS volume (tests/shared_folder) restarts a real brick;
// this one runs everywhere and reaches every point of a change.
#include "storage_test_support.h"
#include "support/forgetful_server.h"

#include "data/storage/check/table_check.h"

namespace velkaro::storage::testing {
namespace {

ResultCode ReadLocked(GoodsTable& table, int sifra)
{
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    if (ResultCode code = table.seek(sifra); code != Result::Ok)
        return code;
    return table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::WriteLock, r, m, seq);
}

std::optional<double> CenaOf(GoodsTable& table, int sifra)
{
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    if (table.seek(sifra) != Result::Ok
        || table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq) != Result::Ok)
        return std::nullopt;
    return table.goods(r).cena;
}

// "A | B | C": the texts of the last failure's entries.
std::string FailureText(GoodsTable& table)
{
    std::string text;
    ErrorEntry entry;
    for (int i = 0; table.engine_.lastErrorEntry(i, entry); ++i)
        text += (i ? " | " : "") + (i == 0 ? table.engine_.errorText(entry.code) : entry.context);
    return text;
}

void ExpectSound(const std::string& db)
{
    EXPECT_FALSE(HasJournal(db));
    for (const check::Problem& problem : check::CheckTable(db).problems)
        ADD_FAILURE() << problem.line();
}

// Workstation A works through the forgetful view; B, another workstation, through the plain
// file system.
class LockLoss : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            GoodsTable maker(db_);
            ASSERT_EQ(maker.openResult_, Result::Ok);
            for (int i = 1; i <= 5; ++i)
                ASSERT_EQ(maker.insert(i, Goods{"Roba", "kom", 1, 10.0 * i}), Result::Ok);
        }
        a_ = std::make_unique<GoodsTable>(db_, false, OpenMode::ReadWrite, &server_);
        b_ = std::make_unique<GoodsTable>(db_, false);
        ASSERT_EQ(a_->openResult_, Result::Ok);
        ASSERT_EQ(b_->openResult_, Result::Ok);
    }

    MemoryFolder folder_;
    std::string db_ = folder_.file("Robe.db");
    ForgetfulServer server_;
    std::unique_ptr<GoodsTable> a_;
    std::unique_ptr<GoodsTable> b_;
};

TEST_F(LockLoss, ARestartWhileNothingIsUnderWayCostsNoChange)
{
    server_.restart();
    EXPECT_EQ(a_->insert(6, Goods{"Nova", "kom", 1, 60}), Result::Ok) << FailureText(*a_);
    EXPECT_EQ(a_->modify(2, 2, Goods{"Roba", "kom", 1, 21}), Result::Ok) << FailureText(*a_);
    // The table lock and record locks taken after the restart hold against the other workstation.
    ASSERT_EQ(ReadLocked(*a_, 3), Result::Ok);
    EXPECT_EQ(ReadLocked(*b_, 3), Result::RecordLocked);
    EXPECT_EQ(CenaOf(*b_, 2), 21);
}

// A record in edit on A when the server restarts; then B does one thing with the same record
// before A posts.
TEST_F(LockLoss, APostAfterItsRecordLockWasLostNeverWritesOverAnotherChange)
{
    struct Case {
        const char* name;
        bool otherChanges;
        bool otherHolds;
        ResultCode post;
        double stored;
    };
    const Case cases[] = {
        {"nobody touched the record", false, false, Result::Ok, 99},
        {"the other workstation changed it", true, false, Result::RecordChanged, 77},
        {"the other workstation holds its lock", false, true, Result::RecordLocked, 30},
    };
    double cena = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ReadLocked(*a_, 3), Result::Ok);
        server_.restart();
        if (c.otherChanges || c.otherHolds) {
            ASSERT_EQ(ReadLocked(*b_, 3), Result::Ok) << "the lost lock is free for the other workstation";
        }
        if (c.otherChanges) {
            ASSERT_EQ(b_->engine_.modifyRecord(b_->cursor_, b_->record(3, Goods{"Roba", "kom", 1, 77}), true), Result::Ok);
        }
        ASSERT_EQ(a_->seek(3), Result::Ok);
        EXPECT_EQ(a_->engine_.modifyRecord(a_->cursor_, a_->record(3, Goods{"Roba", "kom", 1, 99}), true), c.post)
            << FailureText(*a_);
        if (c.post == Result::RecordChanged) {
            EXPECT_NE(FailureText(*a_).find("Key: Sifra = 3"), std::string::npos) << FailureText(*a_);
        }
        EXPECT_EQ(CenaOf(*b_, 3), c.stored);
        // Whatever happened, the record can be edited again from its stored state.
        b_->engine_.releaseRecordLock(b_->cursor_);
        a_->engine_.releaseRecordLock(a_->cursor_);
        ASSERT_EQ(ReadLocked(*a_, 3), Result::Ok);
        ASSERT_EQ(a_->engine_.modifyRecord(a_->cursor_, a_->record(3, Goods{"Roba", "kom", 1, 30}), true), Result::Ok);
        cena = 30;
    }
    EXPECT_EQ(CenaOf(*b_, 3), cena);
    a_.reset();
    b_.reset();
    ExpectSound(db_);
}

// The server restarts while A's change is under way, at the flush of its journal (before any
// write in place) or at the flush of the table file (its writes done, before the commit
// point); in the first case B commits a change of its own in between, as it can once A's table
// lock is gone. A is told its change was not made, and the table holds exactly B's.
TEST_F(LockLoss, AChangeUnderWayWhenTheLocksAreLostIsRefusedAndUndone)
{
    struct Case {
        const char* name;
        bool atJournal;
        bool answersLockTests;
    };
    const Case cases[] = {
        {"before writing in place", true, true},
        {"before writing in place, proven by the commit token alone", true, false},
        {"at the commit point", false, true},
    };
    int key = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.answersLockTests_ = c.answersLockTests;
        const int mine = key++;
        const int theirs = key++;
        bool fired = false;
        server_.beforeSync_ = [&](const std::string& path) {
            const bool journal = path == db_ + "-journal";
            if (fired || journal != c.atJournal || (!journal && path != db_))
                return;
            fired = true;
            server_.restart();
            if (c.atJournal) {
                EXPECT_EQ(b_->insert(theirs, Goods{"Njihova", "kom", 1, 1}), Result::Ok) << FailureText(*b_);
            }
        };
        EXPECT_EQ(a_->insert(mine, Goods{"Moja", "kom", 1, 1}), Result::LocksLost);
        EXPECT_TRUE(fired);
        server_.beforeSync_ = nullptr;
        // Refused with the reason; A's own next read undoes what the change left.
        EXPECT_NE(FailureText(*a_).find("no longer holds this workstation's locks"), std::string::npos)
            << FailureText(*a_);
        const std::vector<int> keysOfA = a_->keys();
        const std::vector<int> keysOfB = b_->keys();
        EXPECT_EQ(keysOfA, keysOfB);
        EXPECT_EQ(std::count(keysOfB.begin(), keysOfB.end(), mine), 0);
        EXPECT_EQ(std::count(keysOfB.begin(), keysOfB.end(), theirs), c.atJournal ? 1 : 0);
        EXPECT_FALSE(HasJournal(db_));
        // And the change can be made again.
        EXPECT_EQ(a_->insert(mine, Goods{"Moja", "kom", 1, 1}), Result::Ok) << FailureText(*a_);
    }
    a_.reset();
    b_.reset();
    ExpectSound(db_);
}

// With strict locks the client refuses every call of an open whose locks the server forgot:
// the engine opens the table again and makes the call again, so the next action works, and a
// post of a record in edit is still refused when another workstation changed it meanwhile.
TEST_F(LockLoss, AnOpenTheServerDroppedIsOpenedAgainAndTheActionMade)
{
    server_.strict_ = true;
    server_.restart();
    EXPECT_EQ(a_->insert(6, Goods{"Nova", "kom", 1, 60}), Result::Ok) << FailureText(*a_);
    EXPECT_EQ(CenaOf(*b_, 6), 60);

    struct Case {
        const char* name;
        bool otherChanges;
        ResultCode post;
        double stored;
    };
    const Case cases[] = {
        {"nobody touched the record", false, Result::Ok, 99},
        {"the other workstation changed it", true, Result::RecordChanged, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ReadLocked(*a_, 3), Result::Ok);
        server_.restart();
        if (c.otherChanges) {
            ASSERT_EQ(ReadLocked(*b_, 3), Result::Ok);
            ASSERT_EQ(b_->engine_.modifyRecord(b_->cursor_, b_->record(3, Goods{"Roba", "kom", 1, 77}), true), Result::Ok);
        }
        // Refreshing the window reads through the dropped open first.
        EXPECT_EQ(CenaOf(*a_, 3), c.otherChanges ? 77 : 30);
        ASSERT_EQ(a_->seek(3), Result::Ok);
        EXPECT_EQ(a_->engine_.modifyRecord(a_->cursor_, a_->record(3, Goods{"Roba", "kom", 1, 99}), true), c.post)
            << FailureText(*a_);
        EXPECT_EQ(CenaOf(*b_, 3), c.stored);
        a_->engine_.releaseRecordLock(a_->cursor_);
        ASSERT_EQ(ReadLocked(*a_, 3), Result::Ok);
        ASSERT_EQ(a_->engine_.modifyRecord(a_->cursor_, a_->record(3, Goods{"Roba", "kom", 1, 30}), true), Result::Ok);
    }
    EXPECT_EQ(a_->keys(), b_->keys());
    a_.reset();
    b_.reset();
    ExpectSound(db_);
}

TEST_F(LockLoss, ATransactionWhoseTableLockWasLostCommitsNothing)
{
    for (bool answersLockTests : {true, false}) {
        SCOPED_TRACE(answersLockTests ? "proven by the witness" : "proven by the commit token");
        server_.answersLockTests_ = answersLockTests;
        const int mine = answersLockTests ? 200 : 300;
        ASSERT_EQ(a_->engine_.beginTransaction(a_->cursor_), Result::Ok);
        ASSERT_EQ(a_->insert(mine), Result::Ok);
        server_.restart();
        // B gets the table lock A believes it holds, and commits.
        ASSERT_EQ(b_->insert(mine + 1), Result::Ok) << FailureText(*b_);
        ASSERT_EQ(a_->insert(mine + 2), Result::Ok);
        EXPECT_EQ(a_->engine_.commitTransaction(a_->cursor_), Result::LocksLost);
        const std::vector<int> keys = b_->keys();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), mine), 0);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), mine + 1), 1);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), mine + 2), 0);
        EXPECT_EQ(a_->keys(), keys);
    }
    a_.reset();
    b_.reset();
    ExpectSound(db_);
}

} // namespace
} // namespace velkaro::storage::testing
