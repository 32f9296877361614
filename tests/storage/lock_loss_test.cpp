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

ResultCode readLocked(GoodsTable& table, int sifra)
{
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    if (ResultCode code = table.seek(sifra); code != Result::Ok)
        return code;
    return table.engine.readRecord(table.cursor, ReadDirection::Current, LockMode::WriteLock, r, m, seq);
}

std::optional<double> cenaOf(GoodsTable& table, int sifra)
{
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    if (table.seek(sifra) != Result::Ok
        || table.engine.readRecord(table.cursor, ReadDirection::Current, LockMode::NoLock, r, m, seq) != Result::Ok)
        return std::nullopt;
    return table.goods(r).cena;
}

// "A | B | C": the texts of the last failure's entries.
std::string failureText(GoodsTable& table)
{
    std::string text;
    ErrorEntry entry;
    for (int i = 0; table.engine.lastErrorEntry(i, entry); ++i)
        text += (i ? " | " : "") + (i == 0 ? table.engine.errorText(entry.code) : entry.context);
    return text;
}

void expectSound(const std::string& db)
{
    EXPECT_FALSE(hasJournal(db));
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
            GoodsTable maker(db);
            ASSERT_EQ(maker.openResult, Result::Ok);
            for (int i = 1; i <= 5; ++i)
                ASSERT_EQ(maker.insert(i, Goods{"Roba", "kom", 1, 10.0 * i}), Result::Ok);
        }
        a = std::make_unique<GoodsTable>(db, false, OpenMode::ReadWrite, &server);
        b = std::make_unique<GoodsTable>(db, false);
        ASSERT_EQ(a->openResult, Result::Ok);
        ASSERT_EQ(b->openResult, Result::Ok);
    }

    TempFolder folder;
    std::string db = folder.file("Robe.db");
    ForgetfulServer server;
    std::unique_ptr<GoodsTable> a;
    std::unique_ptr<GoodsTable> b;
};

TEST_F(LockLoss, ARestartWhileNothingIsUnderWayCostsNoChange)
{
    server.restart();
    EXPECT_EQ(a->insert(6, Goods{"Nova", "kom", 1, 60}), Result::Ok) << failureText(*a);
    EXPECT_EQ(a->modify(2, 2, Goods{"Roba", "kom", 1, 21}), Result::Ok) << failureText(*a);
    // The table lock and record locks taken after the restart hold against the other workstation.
    ASSERT_EQ(readLocked(*a, 3), Result::Ok);
    EXPECT_EQ(readLocked(*b, 3), Result::RecordLocked);
    EXPECT_EQ(cenaOf(*b, 2), 21);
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
        ASSERT_EQ(readLocked(*a, 3), Result::Ok);
        server.restart();
        if (c.otherChanges || c.otherHolds) {
            ASSERT_EQ(readLocked(*b, 3), Result::Ok) << "the lost lock is free for the other workstation";
        }
        if (c.otherChanges) {
            ASSERT_EQ(b->engine.modifyRecord(b->cursor, b->record(3, Goods{"Roba", "kom", 1, 77}), true), Result::Ok);
        }
        ASSERT_EQ(a->seek(3), Result::Ok);
        EXPECT_EQ(a->engine.modifyRecord(a->cursor, a->record(3, Goods{"Roba", "kom", 1, 99}), true), c.post)
            << failureText(*a);
        if (c.post == Result::RecordChanged) {
            EXPECT_NE(failureText(*a).find("Key: Sifra = 3"), std::string::npos) << failureText(*a);
        }
        EXPECT_EQ(cenaOf(*b, 3), c.stored);
        // Whatever happened, the record can be edited again from its stored state.
        b->engine.releaseRecordLock(b->cursor);
        a->engine.releaseRecordLock(a->cursor);
        ASSERT_EQ(readLocked(*a, 3), Result::Ok);
        ASSERT_EQ(a->engine.modifyRecord(a->cursor, a->record(3, Goods{"Roba", "kom", 1, 30}), true), Result::Ok);
        cena = 30;
    }
    EXPECT_EQ(cenaOf(*b, 3), cena);
    a.reset();
    b.reset();
    expectSound(db);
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
        server.answersLockTests = c.answersLockTests;
        const int mine = key++;
        const int theirs = key++;
        bool fired = false;
        server.beforeSync = [&](const std::string& path) {
            const bool journal = path == db + "-journal";
            if (fired || journal != c.atJournal || (!journal && path != db))
                return;
            fired = true;
            server.restart();
            if (c.atJournal) {
                EXPECT_EQ(b->insert(theirs, Goods{"Njihova", "kom", 1, 1}), Result::Ok) << failureText(*b);
            }
        };
        EXPECT_EQ(a->insert(mine, Goods{"Moja", "kom", 1, 1}), Result::LocksLost);
        EXPECT_TRUE(fired);
        server.beforeSync = nullptr;
        // Refused with the reason; A's own next read undoes what the change left.
        EXPECT_NE(failureText(*a).find("no longer holds this workstation's locks"), std::string::npos)
            << failureText(*a);
        const std::vector<int> keysOfA = a->keys();
        const std::vector<int> keysOfB = b->keys();
        EXPECT_EQ(keysOfA, keysOfB);
        EXPECT_EQ(std::count(keysOfB.begin(), keysOfB.end(), mine), 0);
        EXPECT_EQ(std::count(keysOfB.begin(), keysOfB.end(), theirs), c.atJournal ? 1 : 0);
        EXPECT_FALSE(hasJournal(db));
        // And the change can be made again.
        EXPECT_EQ(a->insert(mine, Goods{"Moja", "kom", 1, 1}), Result::Ok) << failureText(*a);
    }
    a.reset();
    b.reset();
    expectSound(db);
}

// With strict locks the client refuses every call of an open whose locks the server forgot:
// the engine opens the table again and makes the call again, so the next action works, and a
// post of a record in edit is still refused when another workstation changed it meanwhile.
TEST_F(LockLoss, AnOpenTheServerDroppedIsOpenedAgainAndTheActionMade)
{
    server.strict = true;
    server.restart();
    EXPECT_EQ(a->insert(6, Goods{"Nova", "kom", 1, 60}), Result::Ok) << failureText(*a);
    EXPECT_EQ(cenaOf(*b, 6), 60);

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
        ASSERT_EQ(readLocked(*a, 3), Result::Ok);
        server.restart();
        if (c.otherChanges) {
            ASSERT_EQ(readLocked(*b, 3), Result::Ok);
            ASSERT_EQ(b->engine.modifyRecord(b->cursor, b->record(3, Goods{"Roba", "kom", 1, 77}), true), Result::Ok);
        }
        // Refreshing the window reads through the dropped open first.
        EXPECT_EQ(cenaOf(*a, 3), c.otherChanges ? 77 : 30);
        ASSERT_EQ(a->seek(3), Result::Ok);
        EXPECT_EQ(a->engine.modifyRecord(a->cursor, a->record(3, Goods{"Roba", "kom", 1, 99}), true), c.post)
            << failureText(*a);
        EXPECT_EQ(cenaOf(*b, 3), c.stored);
        a->engine.releaseRecordLock(a->cursor);
        ASSERT_EQ(readLocked(*a, 3), Result::Ok);
        ASSERT_EQ(a->engine.modifyRecord(a->cursor, a->record(3, Goods{"Roba", "kom", 1, 30}), true), Result::Ok);
    }
    EXPECT_EQ(a->keys(), b->keys());
    a.reset();
    b.reset();
    expectSound(db);
}

TEST_F(LockLoss, ATransactionWhoseTableLockWasLostCommitsNothing)
{
    for (bool answersLockTests : {true, false}) {
        SCOPED_TRACE(answersLockTests ? "proven by the witness" : "proven by the commit token");
        server.answersLockTests = answersLockTests;
        const int mine = answersLockTests ? 200 : 300;
        ASSERT_EQ(a->engine.beginTransaction(a->cursor), Result::Ok);
        ASSERT_EQ(a->insert(mine), Result::Ok);
        server.restart();
        // B gets the table lock A believes it holds, and commits.
        ASSERT_EQ(b->insert(mine + 1), Result::Ok) << failureText(*b);
        ASSERT_EQ(a->insert(mine + 2), Result::Ok);
        EXPECT_EQ(a->engine.commitTransaction(a->cursor), Result::LocksLost);
        const std::vector<int> keys = b->keys();
        EXPECT_EQ(std::count(keys.begin(), keys.end(), mine), 0);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), mine + 1), 1);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), mine + 2), 0);
        EXPECT_EQ(a->keys(), keys);
    }
    a.reset();
    b.reset();
    expectSound(db);
}

} // namespace
} // namespace velkaro::storage::testing
