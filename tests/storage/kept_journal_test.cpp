// The journal an open keeps between its changes on a local disk: the first change of an open
// makes it and flushes its folder, later ones write into the same file, ended (its mark zeroed)
// at each commit point, without a folder flush; opens taking turns share one file; the open
// removes it when it closes unless another open holds the table write lock; an empty or ended
// journal is no journal to a read-only open. On a shared folder every change makes, flushes,
// ends and removes its own.
#include "support/forwarding_file.h"
#include "support/forwarding_file_system.h"
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"

#include <cerrno>
#include <sys/stat.h>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

// The real file system, counting journals made and folder flushes; `shared` makes every file
// say it lives on a shared folder. With `readOnly` it is that of a user who may write nothing.
class CountingFolder final : public ForwardingFileSystem {
public:
    explicit CountingFolder(bool shared = false) : shared_(shared) {}
    int journalsMade_ = 0;
    int folderFlushes_ = 0;
    bool readOnly_ = false;

    int open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file) override
    {
        if (readOnly_ && purpose != OpenFor::Reading)
            return EACCES;
        std::unique_ptr<File> inner;
        if (int e = ThePosixFileSystem().open(path, purpose, inner))
            return e;
        if ((purpose == OpenFor::CreatingNew || purpose == OpenFor::CreatingPrivate) && path.ends_with("-journal"))
            ++journalsMade_;
        file = shared_ ? std::make_unique<SharedFile>(std::move(inner)) : std::move(inner);
        return 0;
    }
    int canWrite(const std::string& path) override { return readOnly_ ? EACCES : ThePosixFileSystem().canWrite(path); }
    int syncFolder(const std::string& folder) override
    {
        ++folderFlushes_;
        return ThePosixFileSystem().syncFolder(folder);
    }

private:
    // A local file that answers as one on a shared folder whose client forgets on request.
    class SharedFile final : public ForwardingFile {
    public:
        using ForwardingFile::ForwardingFile;
        bool onSharedFileSystem() const override { return true; }
    };

    bool shared_;
};

Goods Article(int n) { return Goods{"Artikal " + std::to_string(n), "kom", double(n), 2.5}; }

class KeptJournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            GoodsTable table(db_);
            ASSERT_EQ(table.openResult_, Result::Ok);
            for (int k = 2; k <= 100; k += 2)
                ASSERT_EQ(table.insert(k, Article(k)), Result::Ok);
        }
        ASSERT_FALSE(fs::exists(journal_)) << "the open that made the table removed its journal at close";
    }
    // The journal's inode, 0 when there is none; `size` gets its length.
    ino_t journalInode(off_t* size = nullptr) const
    {
        struct stat st {};
        if (::lstat(journal_.c_str(), &st) != 0)
            return 0;
        if (size)
            *size = st.st_size;
        return st.st_ino;
    }
    // Whether the journal is one a commit point ended: there, with its first 8 bytes zero.
    bool journalEnded() const
    {
        const std::vector<std::uint8_t> bytes = fs::exists(journal_) ? ReadFile(journal_) : std::vector<std::uint8_t>{};
        return bytes.size() >= 8 && std::all_of(bytes.begin(), bytes.begin() + 8, [](std::uint8_t b) { return b == 0; });
    }
    void expectValid() const
    {
        const std::vector<check::Problem> problems = check::CheckTable(db_).problems;
        EXPECT_TRUE(problems.empty()) << problems.front().line();
    }

    MemoryFolder folder_;
    const std::string db_ = folder_.file("Robe.db");
    const std::string journal_ = db_ + "-journal";
};

TEST_F(KeptJournalTest, LaterChangesOfAnOpenWriteIntoTheJournalItMadeWithoutAFolderFlush)
{
    CountingFolder counting;
    {
        GoodsTable table(db_, false, OpenMode::ReadWrite, &counting);
        ASSERT_EQ(table.openResult_, Result::Ok);
        counting.journalsMade_ = counting.folderFlushes_ = 0;
        ino_t first = 0;
        for (int k = 1; k <= 9; k += 2) {
            ASSERT_EQ(k == 5 ? table.remove(40) : table.insert(k, Article(k)), Result::Ok) << k;
            off_t size = -1;
            const ino_t inode = journalInode(&size);
            ASSERT_NE(inode, 0u) << "the journal is kept after the change of " << k;
            EXPECT_GT(size, 0) << "the commit point keeps its size";
            EXPECT_TRUE(journalEnded()) << "the commit point zeroes its mark";
            if (first == 0)
                first = inode;
            EXPECT_EQ(inode, first) << "one journal file for every change";
        }
        EXPECT_EQ(counting.journalsMade_, 1);
        EXPECT_EQ(counting.folderFlushes_, 1);
        // An ended journal is none: another open, also one that may only read, reads the table.
        GoodsTable reader(db_, false, OpenMode::ReadOnly);
        ASSERT_EQ(reader.openResult_, Result::Ok);
        EXPECT_EQ(reader.keys().size(), 50u + 4u - 1u);
        expectValid();
    }
    EXPECT_FALSE(fs::exists(journal_)) << "the open removes its journal when it closes";
}

// A user who may not write the table reads it beside an empty or ended journal, but not beside
// one with a change in it, which only a user who may write can roll back.
TEST_F(KeptJournalTest, AnEmptyJournalIsNoUnfinishedChangeToAnOpenThatMayNotWrite)
{
    CountingFolder reading;
    reading.readOnly_ = true;
    std::vector<std::uint8_t> ended(4096, 0x5A);
    std::fill(ended.begin(), ended.begin() + 8, 0);
    for (const std::vector<std::uint8_t>& noChange : {std::vector<std::uint8_t>{}, ended}) {
        WriteFile(journal_, noChange);
        GoodsTable table(db_, false, OpenMode::ReadOnly, &reading);
        ASSERT_EQ(table.openResult_, Result::Ok) << noChange.size() << " bytes";
        EXPECT_EQ(table.keys().size(), 50u);
    }
    WriteFile(journal_, {1, 2, 3});
    GoodsTable table(db_, false, OpenMode::ReadOnly, &reading);
    EXPECT_EQ(table.openResult_, Result::UnfinishedChange);
}

// Two opens of the table that take turns share one journal file: the second takes over the
// empty journal the first made (one folder flush), and the first keeps using it after that.
TEST_F(KeptJournalTest, OpensTakingTurnsShareOneJournal)
{
    CountingFolder counting;
    {
        GoodsTable first(db_, false, OpenMode::ReadWrite, &counting);
        GoodsTable second(db_, false, OpenMode::ReadWrite, &counting);
        ASSERT_EQ(first.openResult_, Result::Ok);
        ASSERT_EQ(second.openResult_, Result::Ok);
        counting.journalsMade_ = counting.folderFlushes_ = 0;
        for (int k = 1; k <= 15; k += 2)
            ASSERT_EQ((k % 4 == 1 ? first : second).insert(k, Article(k)), Result::Ok) << k;
        EXPECT_EQ(counting.journalsMade_, 1);
        EXPECT_EQ(counting.folderFlushes_, 2);
        EXPECT_EQ(first.keys(), second.keys());
        EXPECT_EQ(first.keys().size(), 58u);
    }
    EXPECT_FALSE(fs::exists(journal_));
    expectValid();
}

// An open that closes while another holds the table write lock leaves the journal (the other
// may be about to write into it); the other's change works and its close removes it.
TEST_F(KeptJournalTest, AClosingOpenLeavesTheJournalWhileAnotherHoldsTheTable)
{
    std::optional<GoodsTable> holder(std::in_place, db_, false);
    ASSERT_EQ(holder->openResult_, Result::Ok);
    {
        GoodsTable changer(db_, false);
        ASSERT_EQ(changer.insert(1, Article(1)), Result::Ok);
        ASSERT_EQ(holder->engine_.beginTransaction(holder->cursor_), Result::Ok);
    }
    ASSERT_NE(journalInode(), 0u) << "left while the table write lock is held elsewhere";
    EXPECT_TRUE(journalEnded());
    ASSERT_EQ(holder->insert(3, Article(3)), Result::Ok);
    ASSERT_EQ(holder->engine_.commitTransaction(holder->cursor_), Result::Ok);
    EXPECT_EQ(holder->keys().size(), 52u);
    holder.reset();
    EXPECT_FALSE(fs::exists(journal_)) << "the open that took it over removed it";
    expectValid();
}

// An empty file of another user at the journal's name is not written into: it is replaced.
TEST_F(KeptJournalTest, AnEmptyJournalOfAnotherUserIsReplacedNotWrittenInto)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    WriteFile(journal_, {});
    ASSERT_EQ(::chown(journal_.c_str(), 4321, 4321), 0);
    const ino_t planted = journalInode();
    GoodsTable table(db_, false);
    ASSERT_EQ(table.openResult_, Result::Ok);
    ASSERT_EQ(table.insert(1, Article(1)), Result::Ok);
    struct stat st {};
    ASSERT_EQ(::lstat(journal_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_NE(st.st_ino, planted);
    EXPECT_TRUE(journalEnded());
}

// An empty journal of this user that has a second name elsewhere is not written into, whether
// it was planted before the open or the kept journal was given the name between two changes:
// the change's original bytes would land in the other file.
TEST_F(KeptJournalTest, AnEmptyJournalWithASecondNameIsReplacedNotWrittenInto)
{
    for (const bool plantedBeforeTheOpen : {true, false}) {
        SCOPED_TRACE(plantedBeforeTheOpen ? "planted before the open" : "linked between two changes");
        const std::string elsewhere = folder_.file(plantedBeforeTheOpen ? "before.txt" : "between.txt");
        if (plantedBeforeTheOpen) {
            WriteFile(elsewhere, {});
            ASSERT_EQ(::link(elsewhere.c_str(), journal_.c_str()), 0);
        }
        ino_t linked = journalInode();
        std::vector<std::uint8_t> linkedBytes;
        {
            GoodsTable table(db_, false);
            ASSERT_EQ(table.openResult_, Result::Ok);
            ASSERT_EQ(table.insert(plantedBeforeTheOpen ? 1 : 3, Article(1)), Result::Ok);
            if (!plantedBeforeTheOpen) {
                ASSERT_EQ(::link(journal_.c_str(), elsewhere.c_str()), 0);
                linked = journalInode();
                linkedBytes = ReadFile(elsewhere);
            }
            ASSERT_EQ(table.modify(2, 2, Article(5)), Result::Ok);
            EXPECT_NE(journalInode(), linked);
        }
        EXPECT_EQ(ReadFile(elsewhere), linkedBytes) << "the journal's bytes went to the file's other name";
        expectValid();
    }
}

TEST_F(KeptJournalTest, OnASharedFolderEveryChangeMakesFlushesAndRemovesItsOwn)
{
    CountingFolder counting(true);
    GoodsTable table(db_, false, OpenMode::ReadWrite, &counting);
    ASSERT_EQ(table.openResult_, Result::Ok);
    counting.journalsMade_ = counting.folderFlushes_ = 0;
    for (int k = 1; k <= 5; k += 2) {
        ASSERT_EQ(table.insert(k, Article(k)), Result::Ok) << k;
        EXPECT_FALSE(fs::exists(journal_)) << "after the change of " << k;
    }
    EXPECT_EQ(counting.journalsMade_, 3);
    EXPECT_EQ(counting.folderFlushes_, 3);
    expectValid();
}


// The real file system, on which the journal is removed (as a user might) when the table file
// is flushed, between a change's writes in place and its commit point.
class JournalTakenAway final : public ForwardingFileSystem {
public:
    JournalTakenAway(std::string journal, bool shared) : journal_(std::move(journal)), shared_(shared) {}
    bool armed_ = false;

    int open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file) override
    {
        std::unique_ptr<File> inner;
        if (int e = ThePosixFileSystem().open(path, purpose, inner))
            return e;
        file = std::make_unique<Watched>(std::move(inner), *this, path.ends_with(".db"));
        return 0;
    }

private:
    class Watched final : public ForwardingFile {
    public:
        Watched(std::unique_ptr<File> inner, JournalTakenAway& owner, bool table)
            : ForwardingFile(std::move(inner)), owner_(owner), table_(table) {}
        int sync() override
        {
            if (table_ && owner_.armed_) {
                owner_.armed_ = false;
                ::unlink(owner_.journal_.c_str());
            }
            return ForwardingFile::sync();
        }
        bool onSharedFileSystem() const override { return owner_.shared_; }

    private:
        JournalTakenAway& owner_;
        bool table_;
    };

    std::string journal_;
    bool shared_;
};

// A journal no longer at its name at the commit point may have been rolled back by someone
// else: the change fails and is undone, on a local disk and on a shared folder alike.
TEST_F(KeptJournalTest, AJournalGoneAtTheCommitPointFailsTheChange)
{
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared folder" : "local disk");
        JournalTakenAway disk(journal_, shared);
        GoodsTable table(db_, false, OpenMode::ReadWrite, &disk);
        ASSERT_EQ(table.openResult_, Result::Ok);
        const int key = shared ? 5 : 1;
        ASSERT_EQ(table.insert(key, Article(key)), Result::Ok) << "a change before, which keeps the journal";
        const std::vector<int> before = table.keys();
        disk.armed_ = true;
        EXPECT_NE(table.insert(key + 2, Article(key + 2)), Result::Ok);
        EXPECT_FALSE(disk.armed_) << "the journal was taken away during the change";
        EXPECT_EQ(table.keys(), before);
        EXPECT_FALSE(HasJournal(db_));
        expectValid();
    }
}

} // namespace
} // namespace velkaro::storage::testing
