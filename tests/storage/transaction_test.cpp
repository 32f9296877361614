// Transactions of many changes: the cursor's own reads see them at once, the files see
// nothing of them until the commit, which writes them in one change (one journal, one flush
// of the journal, its folder and the table file, each block once), and a rollback, a closed
// cursor or a spoilt transaction leave the files exactly as they were.
#include "support/forwarding_file.h"
#include "support/forwarding_file_system.h"
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"
#include "data/storage/files/table_locks.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <set>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

// Passes every call to the real file system and keeps count of the flushes and journals, and
// of the byte ranges written to the table file.
class CountingFileSystem final : public ForwardingFileSystem {
public:
    struct Counts {
        int fileFlushes = 0;
        int folderFlushes = 0;
        int journalsCreated = 0;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> tableWrites; // [begin, end)
    };
    Counts counts_;

    int open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file) override
    {
        std::unique_ptr<File> inner;
        if (int e = ThePosixFileSystem().open(path, purpose, inner))
            return e;
        if ((purpose == OpenFor::CreatingNew || purpose == OpenFor::CreatingPrivate) && path.ends_with("-journal"))
            ++counts_.journalsCreated;
        file = std::make_unique<CountingFile>(counts_, std::move(inner), path.ends_with(".db"));
        return 0;
    }
    int syncFolder(const std::string& folder) override
    {
        ++counts_.folderFlushes;
        return ThePosixFileSystem().syncFolder(folder);
    }

private:
    class CountingFile final : public ForwardingFile {
    public:
        CountingFile(Counts& counts, std::unique_ptr<File> inner, bool table)
            : ForwardingFile(std::move(inner)), counts_(counts), table_(table) {}
        int write(std::uint64_t offset, const void* buffer, std::size_t length) override
        {
            if (table_)
                counts_.tableWrites.emplace_back(offset, offset + length);
            return ForwardingFile::write(offset, buffer, length);
        }
        int sync() override
        {
            ++counts_.fileFlushes;
            return ForwardingFile::sync();
        }

    private:
        Counts& counts_;
        bool table_;
    };
};

Goods Article(int n) { return Goods{"Artikal " + std::to_string(n), "kom", double(n), 2.5}; }

std::uint32_t CountOf(GoodsTable& table)
{
    std::uint32_t count = 0;
    EXPECT_EQ(table.engine_.recordCount(table.cursor_, count), Result::Ok);
    return count;
}

std::vector<int> Range(int from, int to, int step)
{
    std::vector<int> keys;
    for (int k = from; k <= to; k += step)
        keys.push_back(k);
    return keys;
}

// Whether another open could take the table lock now.
bool TableLockFree(const std::string& db)
{
    std::unique_ptr<File> file;
    EXPECT_EQ(ThePosixFileSystem().open(db, OpenFor::Reading, file), 0);
    const int e = file->lock(LockKind::Shared, TableLockOffset, 1, false);
    if (e == 0)
        file->lock(LockKind::Unlock, TableLockOffset, 1, false);
    return e == 0;
}

class Transaction : public ::testing::Test {
protected:
    void SetUp() override
    {
        GoodsTable table(db_);
        ASSERT_EQ(table.openResult_, Result::Ok);
        // 80 records: two full blocks of 40.
        for (int k : Range(2, 160, 2))
            ASSERT_EQ(table.insert(k, Article(k)), Result::Ok);
    }
    void expectFilesAsBefore(const char* when)
    {
        EXPECT_EQ(ReadFile(db_), tableBytes_) << when;
        EXPECT_EQ(ReadFile(px_), indexBytes_) << when;
        EXPECT_FALSE(fs::exists(db_ + "-journal")) << when;
    }
    void rememberFiles()
    {
        tableBytes_ = ReadFile(db_);
        indexBytes_ = ReadFile(px_);
    }
    void expectValid()
    {
        const std::vector<check::Problem> problems = check::CheckTable(db_).problems;
        EXPECT_TRUE(problems.empty()) << problems.front().line();
    }

    MemoryFolder folder_;
    const std::string db_ = folder_.file("Robe.db");
    const std::string px_ = folder_.file("Robe.px");
    std::vector<std::uint8_t> tableBytes_;
    std::vector<std::uint8_t> indexBytes_;
};

// The changes of a transaction: an insert that splits the full first block, a modify that
// moves a record to a new key, a modify in place and a delete; then the keys they leave.
void ChangeSeveral(GoodsTable& table)
{
    ASSERT_EQ(table.insert(41, Article(41)), Result::Ok);
    ASSERT_EQ(table.modify(30, 161, Article(161)), Result::Ok);
    ASSERT_EQ(table.modify(50, 50, Goods{"Promenjeno", "kg", 7.0, 1.0}), Result::Ok);
    ASSERT_EQ(table.remove(100), Result::Ok);
}

std::vector<int> KeysAfterSeveral()
{
    std::vector<int> keys = Range(2, 160, 2);
    keys.push_back(41);
    keys.push_back(161);
    std::erase(keys, 30);
    std::erase(keys, 100);
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST_F(Transaction, ItsReadsSeeItsChangesAndTheFilesGetThemAllAtTheCommit)
{
    GoodsTable table(db_, false);
    rememberFiles();
    ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
    EXPECT_FALSE(TableLockFree(db_)) << "the transaction holds the table write lock from its beginning";
    ChangeSeveral(table);

    // Reads of the cursor: the table as the transaction left it, in every way of reading.
    EXPECT_EQ(table.keys(), KeysAfterSeveral());
    EXPECT_EQ(CountOf(table), 80u);
    ASSERT_EQ(table.seek(50), Result::Ok);
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    ASSERT_EQ(table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq), Result::Ok);
    EXPECT_EQ(table.goods(r).naziv, "Promenjeno");
    EXPECT_EQ(table.engine_.setToSequenceNumber(table.cursor_, 20), Result::Ok);
    ASSERT_EQ(table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq), Result::Ok);
    EXPECT_EQ(table.sifra(r), 41) << "2..28 and 32..40, then 41";
    ASSERT_EQ(table.engine_.readRecord(table.cursor_, ReadDirection::Prior, LockMode::NoLock, r, m, seq), Result::Ok);
    EXPECT_EQ(table.sifra(r), 40);
    EXPECT_EQ(table.seek(30), Result::RecordNotFound);
    EXPECT_EQ(table.engine_.reread(table.cursor_), Result::Ok);
    EXPECT_EQ(table.keys(), KeysAfterSeveral()) << "a re-read inside the transaction keeps its changes";
    expectFilesAsBefore("before the commit");

    ASSERT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok);
    EXPECT_TRUE(TableLockFree(db_));
    EXPECT_FALSE(HasJournal(db_));
    expectValid();
    GoodsTable other(db_, false);
    EXPECT_EQ(other.keys(), KeysAfterSeveral());
    ASSERT_EQ(other.seek(50), Result::Ok);
    ASSERT_EQ(other.engine_.readRecord(other.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq), Result::Ok);
    EXPECT_EQ(other.goods(r).naziv, "Promenjeno");
    // Single changes go on as before, of both opens.
    EXPECT_EQ(table.insert(1, Article(1)), Result::Ok);
    EXPECT_EQ(other.remove(2), Result::Ok);
    EXPECT_EQ(table.keys().front(), 1);
    EXPECT_EQ(table.keys().at(1), 4);
    expectValid();
}

TEST_F(Transaction, RollbackAndClosingTheCursorLeaveTheFilesExactlyAsTheyWere)
{
    rememberFiles();
    {
        GoodsTable table(db_, false);
        ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
        ChangeSeveral(table);
        ASSERT_EQ(table.engine_.rollbackTransaction(table.cursor_), Result::Ok);
        EXPECT_TRUE(TableLockFree(db_));
        EXPECT_EQ(table.keys(), Range(2, 160, 2));
        expectFilesAsBefore("after the rollback");

        // Ended by closing the cursor: forgotten just the same, and the lock goes with it.
        ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
        ChangeSeveral(table);
        ASSERT_EQ(table.engine_.closeCursor(table.cursor_), Result::Ok);
        EXPECT_TRUE(TableLockFree(db_));
    }
    expectFilesAsBefore("after the cursor was closed");
    GoodsTable table(db_, false);
    EXPECT_EQ(table.keys(), Range(2, 160, 2));
    EXPECT_EQ(table.insert(3, Article(3)), Result::Ok);
}

TEST_F(Transaction, ARefusedChangeChangesNothingAndTheTransactionGoesOn)
{
    GoodsTable table(db_, false);
    ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
    ASSERT_EQ(table.insert(41, Article(41)), Result::Ok);
    EXPECT_EQ(table.insert(41, Goods{"Drugi", "x", 0, 0}), Result::KeyViolation) << "a key of the transaction";
    EXPECT_EQ(table.insert(2, Goods{"Drugi", "x", 0, 0}), Result::KeyViolation) << "a key of the file";
    EXPECT_EQ(table.modify(4, 41, Article(41)), Result::KeyViolation);
    RecordBuffer blankKey;
    table.engine_.blankRecord(table.cursor_, blankKey);
    EXPECT_EQ(table.engine_.insertRecord(table.cursor_, blankKey), Result::BlankKey);
    ASSERT_EQ(table.remove(6), Result::Ok);
    EXPECT_EQ(table.engine_.deleteRecord(table.cursor_), Result::NoCurrentRecord) << "the cursor is between records";
    ASSERT_EQ(table.insert(43, Article(43)), Result::Ok);
    ASSERT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok);

    std::vector<int> expected = Range(2, 160, 2);
    expected.push_back(41);
    expected.push_back(43);
    std::erase(expected, 6);
    std::sort(expected.begin(), expected.end());
    GoodsTable other(db_, false);
    EXPECT_EQ(other.keys(), expected);
    ASSERT_EQ(other.seek(41), Result::Ok);
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    ASSERT_EQ(other.engine_.readRecord(other.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq), Result::Ok);
    EXPECT_EQ(other.goods(r), Article(41));
    expectValid();
}

TEST_F(Transaction, AFailedWriteAtTheCommitLeavesTheTableAsItWas)
{
    rememberFiles();
    FaultInjectingFileSystem faults(ThePosixFileSystem());
    faults.countOnlyChanges(true);
    GoodsTable table(db_, false, OpenMode::ReadWrite, &faults);
    ASSERT_EQ(table.openResult_, Result::Ok);
    ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
    ChangeSeveral(table);
    faults.failAfter(6, ENOSPC); // the journal is written, then a write in place fails
    EXPECT_EQ(table.engine_.commitTransaction(table.cursor_), Result::DeviceFull);
    EXPECT_TRUE(TableLockFree(db_));
    faults.failAfter(-1);
    EXPECT_EQ(table.engine_.rollbackTransaction(table.cursor_), Result::InvalidArgument) << "the commit ended it";
    // The failing disk kept the commit from undoing itself at once: the next read does.
    EXPECT_EQ(table.keys(), Range(2, 160, 2));
    expectFilesAsBefore("after the failed commit");
}

TEST_F(Transaction, ABlockThatCannotBeReadSpoilsItAndNothingIsWritten)
{
    rememberFiles();
    FaultInjectingFileSystem faults(ThePosixFileSystem());
    GoodsTable table(db_, false, OpenMode::ReadWrite, &faults);
    ASSERT_EQ(table.openResult_, Result::Ok);
    ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
    // A delete inside block 1 reads block 1 only (an insert there would split it and read its
    // neighbour, block 2, as well).
    ASSERT_EQ(table.seek(4), Result::Ok);
    ASSERT_EQ(table.engine_.deleteRecord(table.cursor_), Result::Ok);
    faults.failAfter(0, EIO);
    EXPECT_EQ(table.insert(200, Article(200)), Result::ReadError) << "block 2 cannot be read";
    faults.failAfter(-1);
    EXPECT_EQ(table.insert(3, Article(3)), Result::ReadError) << "spoilt: later changes answer the failure";
    std::uint32_t count = 0;
    EXPECT_EQ(table.engine_.recordCount(table.cursor_, count), Result::ReadError) << "and reads as well";
    EXPECT_EQ(table.engine_.commitTransaction(table.cursor_), Result::ReadError);
    expectFilesAsBefore("after the spoilt transaction");
    EXPECT_EQ(table.keys(), Range(2, 160, 2));
}

TEST_F(Transaction, IsRefusedWhereItCannotBe)
{
    GoodsTable table(db_, false);
    EXPECT_EQ(table.engine_.commitTransaction(table.cursor_), Result::InvalidArgument);
    EXPECT_EQ(table.engine_.rollbackTransaction(table.cursor_), Result::InvalidArgument);
    ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
    EXPECT_EQ(table.engine_.beginTransaction(table.cursor_), Result::InvalidArgument);
    EXPECT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok) << "an empty transaction";
    EXPECT_TRUE(TableLockFree(db_));
    GoodsTable reading(db_, false, OpenMode::ReadOnly);
    EXPECT_EQ(reading.engine_.beginTransaction(reading.cursor_), Result::TableIsReadOnly);
    EXPECT_EQ(table.engine_.beginTransaction(12345), Result::InvalidHandle);
}

// The same thousand inserts, in random key order (splitting blocks on the way), once as one
// transaction and once one by one: the transaction's commit makes one journal and three
// flushes (the journal, its folder, the table file) and writes no byte of the table twice.
TEST_F(Transaction, ItsCommitIsOneChangeThatWritesEachBlockOnce)
{
    std::vector<int> keys = Range(-2000, -1, 2);
    std::mt19937 random(7);
    std::shuffle(keys.begin(), keys.end(), random);
    CountingFileSystem counting;
    {
        GoodsTable table(db_, false, OpenMode::ReadWrite, &counting);
        ASSERT_EQ(table.openResult_, Result::Ok);
        counting.counts_ = {};
        ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
        for (int k : keys)
            ASSERT_EQ(table.insert(k, Article(k)), Result::Ok);
        EXPECT_EQ(counting.counts_.fileFlushes + counting.counts_.folderFlushes + counting.counts_.journalsCreated, 0);
        ASSERT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok);
    }
    const CountingFileSystem::Counts transaction = counting.counts_;
    EXPECT_EQ(transaction.journalsCreated, 1);
    EXPECT_EQ(transaction.fileFlushes, 3);
    EXPECT_EQ(transaction.folderFlushes, 1);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> writes = transaction.tableWrites;
    std::sort(writes.begin(), writes.end());
    for (std::size_t i = 1; i < writes.size(); ++i)
        EXPECT_LE(writes[i - 1].second, writes[i].first) << "bytes " << writes[i].first << " written twice";
    expectValid();
    GoodsTable table(db_, false);
    EXPECT_EQ(CountOf(table), 80u + keys.size());

    // One by one, for comparison: three flushes each (the journal, the table file, the
    // journal's end at the commit point), and the journal's folder once, when the first change
    // makes the journal that the others reuse.
    const std::string single = folder_.file("Single.db");
    { GoodsTable one(single); }
    {
        GoodsTable one(single, false, OpenMode::ReadWrite, &counting);
        counting.counts_ = {};
        for (int k : std::vector<int>(keys.begin(), keys.begin() + 20))
            ASSERT_EQ(one.insert(k, Article(k)), Result::Ok);
    }
    EXPECT_EQ(counting.counts_.journalsCreated, 1);
    EXPECT_EQ(counting.counts_.fileFlushes, 60);
    EXPECT_EQ(counting.counts_.folderFlushes, 1);
    EXPECT_FALSE(fs::exists(single + "-journal")) << "the closing open removes the journal it kept";
}

} // namespace
} // namespace velkaro::storage::testing
