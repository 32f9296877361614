// Changes by another process that conflict with a post here: the record was deleted
// meanwhile, or its key was taken. The post is refused with the engine's error naming the
// key, the other process's change stands, and nothing else of the table changes.
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"

#include <sys/wait.h>
#include <unistd.h>

namespace velkaro::storage::testing {
namespace {

// Runs `body` in a child process to its end; true when it returned true.
template <typename Body>
bool InOtherProcess(Body body)
{
    // The parent waits for the child to end, so the other process's change is complete before the
    // test goes on. The child leaves through _exit, which runs no destructors for the table and
    // folder objects it inherited; those belong to the parent. What the body itself opened is
    // already destroyed when it returns.
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status to read and counts as false, like a body that
    // returned false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Conflicts : public ::testing::Test {
protected:
    // Keys are the even numbers 2 to 120, each with half its key as the third value (key 10 holds
    // 5). The odd keys stay free for the tests to take.
    void SetUp() override
    {
        ASSERT_EQ(table_.openResult_, Result::Ok);
        for (int k = 1; k <= 60; ++k)
            ASSERT_EQ(table_.insert(k * 2, {"Artikal", "kom", double(k), 1.0}), Result::Ok);
    }

    // Leaves the cursor of table_ on the record, which the modifyRecord calls in the tests then
    // work on.
    RecordBuffer readCurrent(int sifra, LockMode lock = LockMode::NoLock)
    {
        RecordBuffer r;
        PositionMarker m;
        std::int32_t seq = 0;
        EXPECT_EQ(table_.seek(sifra), Result::Ok);
        EXPECT_EQ(table_.engine_.readRecord(table_.cursor_, ReadDirection::Current, lock, r, m, seq), Result::Ok);
        return r;
    }

    // Collects the context texts of the last error, asking from index 0 until the engine has no
    // further entry.
    std::vector<std::string> entries()
    {
        std::vector<std::string> texts;
        ErrorEntry entry;
        for (int i = 0; table_.engine_.lastErrorEntry(i, entry); ++i)
            texts.push_back(entry.context);
        return texts;
    }

    // Looks through a table object opened for this call, so the cursor and any lock of table_ stay
    // as they are. A seek that fails for whatever reason gives nullopt.
    std::optional<Goods> stored(int sifra)
    {
        GoodsTable fresh(db_, false);
        if (fresh.seek(sifra) != Result::Ok)
            return std::nullopt;
        RecordBuffer r;
        PositionMarker m;
        std::int32_t seq = 0;
        fresh.engine_.readRecord(fresh.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq);
        return fresh.goods(r);
    }

    // The order of these members matters: the path needs the folder and the table needs the path,
    // and the table is destroyed first, while its folder still exists.
    MemoryFolder folder_;
    std::string db_ = folder_.file("Robe.db");
    GoodsTable table_{db_};
};

TEST_F(Conflicts, PostingARecordThatAnotherProcessDeleted)
{
    // Read without a lock, so nothing held here stands in the way of the other process's delete.
    RecordBuffer record = readCurrent(40);
    ASSERT_TRUE(InOtherProcess([&] {
        GoodsTable other(db_, false);
        return other.seek(40) == Result::Ok && other.engine_.deleteRecord(other.cursor_) == Result::Ok;
    }));
    EXPECT_EQ(table_.engine_.modifyRecord(table_.cursor_, table_.record(40, {"Izmena", "kg", 9, 9}), true),
              Result::RecordNotFound);
    const std::vector<std::string> texts = entries();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Key: Sifra = 40"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Table: " + db_), texts.end());
    EXPECT_FALSE(stored(40)) << "the other process's delete stands";
    // 60 records less the one deleted: the refused post did not put record 40 back.
    EXPECT_EQ(table_.keys().size(), 59u);
    EXPECT_TRUE(check::CheckTable(db_).problems.empty());
}

TEST_F(Conflicts, InsertingAKeyThatAnotherProcessTook)
{
    ASSERT_TRUE(InOtherProcess([&] {
        GoodsTable other(db_, false);
        return other.insert(41, {"Tudji", "l", 3, 4}) == Result::Ok;
    }));
    EXPECT_EQ(table_.insert(41, {"Moj", "kg", 1, 2}), Result::KeyViolation);
    const std::vector<std::string> texts = entries();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Key: Sifra = 41"), texts.end());
    EXPECT_EQ(stored(41), (Goods{"Tudji", "l", 3, 4}));
    // 60 records and the other process's one; the refused insert added no second 41.
    EXPECT_EQ(table_.keys().size(), 61u);
    EXPECT_TRUE(check::CheckTable(db_).problems.empty());
}

TEST_F(Conflicts, ChangingAKeyToOneThatAnotherProcessTook)
{
    // The lock is on record 10 only, so the other process can still insert key 11.
    readCurrent(10, LockMode::WriteLock);
    ASSERT_TRUE(InOtherProcess([&] {
        GoodsTable other(db_, false);
        return other.insert(11, {"Tudji", "l", 3, 4}) == Result::Ok;
    }));
    EXPECT_EQ(table_.engine_.modifyRecord(table_.cursor_, table_.record(11, {"Moj", "kg", 1, 2}), false),
              Result::KeyViolation);
    const std::vector<std::string> texts = entries();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Key: Sifra = 11"), texts.end());
    EXPECT_EQ(stored(11), (Goods{"Tudji", "l", 3, 4}));
    EXPECT_EQ(stored(10), (Goods{"Artikal", "kom", 5, 1})) << "the record here is unchanged";
    // Still locked here: the post can be repeated with another key.
    EXPECT_EQ(table_.engine_.modifyRecord(table_.cursor_, table_.record(13, {"Moj", "kg", 1, 2}), true), Result::Ok);
    // The record moved from key 10 to 13, so the old key must be gone as well.
    EXPECT_EQ(stored(13), (Goods{"Moj", "kg", 1, 2}));
    EXPECT_FALSE(stored(10));
    EXPECT_TRUE(check::CheckTable(db_).problems.empty());
}

} // namespace
} // namespace velkaro::storage::testing
