// A table in a shared folder whose file system client serves this workstation older bytes
// than another workstation committed. A change here, after it takes the table write lock,
// must either see what the other workstation committed (when the client forgets its caches on
// request, as FUSE and network clients do) or be refused with StaleSharedFolder before a byte
// is written (when the client keeps serving old bytes); the other workstation's rows are never
// lost. The two-workstation test on a real GlusterFS volume (tests/shared_folder) covers the
// same ground on a real client; this one runs everywhere and reaches the refusal.
#include "storage_test_support.h"
#include "support/forwarding_file_system.h"

#include "data/storage/check/table_check.h"
#include "data/storage/format/primary_index_path.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace velkaro::storage::testing {
namespace {

// The client of a shared folder: from freeze() on it serves the table and index files as they
// were then, to reads and stamps through it, while opens through the plain file system (other
// workstations) change them. Its own writes reach the files and its cache alike.
class StaleClient final : public ForwardingFileSystem {
public:
    explicit StaleClient(bool forgetsWhenAsked) : forgets_(forgetsWhenAsked) {}

    void freeze(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths)
            cached_[path] = ReadFile(path);
    }
    // From now on the client shows a file at `path` with these bytes that the server no
    // longer has (a removed file whose name and bytes it still keeps).
    void keepRemoved(const std::string& path, std::vector<std::uint8_t> bytes) { cached_[path] = std::move(bytes); removed_.insert(path); }
    int drops() const { return drops_; }

    int open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file) override
    {
        std::unique_ptr<File> inner;
        if (removed_.count(path) == 0) {
            if (int e = ThePosixFileSystem().open(path, purpose, inner))
                return e;
        }
        file = std::make_unique<CachedFile>(*this, path, std::move(inner));
        return 0;
    }
    int exists(const std::string& path) override { return removed_.count(path) ? 0 : ThePosixFileSystem().exists(path); }
    int remove(const std::string& path) override
    {
        if (removed_.erase(path)) {
            cached_.erase(path);
            return 0;
        }
        return ThePosixFileSystem().remove(path);
    }

private:
    class CachedFile final : public File {
    public:
        CachedFile(StaleClient& client, std::string path, std::unique_ptr<File> inner)
            : client_(client), path_(std::move(path)), inner_(std::move(inner)) {}

        int read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& done) override
        {
            const std::vector<std::uint8_t>* bytes = cached();
            if (!bytes)
                return inner_ ? inner_->read(offset, buffer, length, done) : ENOENT;
            done = offset < bytes->size() ? std::min<std::size_t>(length, bytes->size() - offset) : 0;
            std::memcpy(buffer, bytes->data() + offset, done);
            return 0;
        }
        int write(std::uint64_t offset, const void* buffer, std::size_t length) override
        {
            if (std::vector<std::uint8_t>* bytes = cached()) {
                if (bytes->size() < offset + length)
                    bytes->resize(offset + length);
                std::memcpy(bytes->data() + offset, buffer, length);
            }
            return inner_ ? inner_->write(offset, buffer, length) : 0;
        }
        int sync() override { return inner_ ? inner_->sync() : 0; }
        int stamp(FileStamp& stamp) override
        {
            if (!inner_)
                stamp = FileStamp{};
            else if (int e = inner_->stamp(stamp))
                return e;
            if (const std::vector<std::uint8_t>* bytes = cached())
                stamp.size = bytes->size();
            stamp.modifiedSeconds = stamp.modifiedNanoseconds = 0;
            return 0;
        }
        int truncate(std::uint64_t size) override
        {
            if (std::vector<std::uint8_t>* bytes = cached())
                bytes->resize(size);
            return inner_ ? inner_->truncate(size) : 0;
        }
        int lock(LockKind kind, std::uint64_t start, std::uint64_t length, bool wait) override
        {
            return inner_ ? inner_->lock(kind, start, length, wait) : 0;
        }
        // A removed file shows the attributes the client kept: this process's, private.
        int ownership(FileOwnership& ownership) override
        {
            if (inner_)
                return inner_->ownership(ownership);
            ownership = FileOwnership{static_cast<std::uint32_t>(::geteuid()), static_cast<std::uint32_t>(::getegid()), 0600};
            return 0;
        }
        int changeGroup(std::uint32_t group) override { return inner_ ? inner_->changeGroup(group) : 0; }
        int changeMode(std::uint32_t mode) override { return inner_ ? inner_->changeMode(mode) : 0; }
        bool onSharedFileSystem() const override { return true; }
        // Asked to forget, a client that forgets learns from the server that a removed file
        // is gone.
        int dropClientCaches() override
        {
            ++client_.drops_;
            if (!client_.forgets_)
                return 0;
            client_.cached_.erase(path_);
            return client_.removed_.erase(path_) ? ESTALE : 0;
        }

    private:
        std::vector<std::uint8_t>* cached()
        {
            auto it = client_.cached_.find(path_);
            return it == client_.cached_.end() ? nullptr : &it->second;
        }

        StaleClient& client_;
        std::string path_;
        std::unique_ptr<File> inner_;
    };

    bool forgets_;
    int drops_ = 0;
    std::map<std::string, std::vector<std::uint8_t>> cached_;
    std::set<std::string> removed_;
};

std::vector<std::string> ProblemLines(const std::string& db)
{
    std::vector<std::string> lines;
    for (const check::Problem& problem : check::CheckTable(db).problems)
        lines.push_back(problem.line());
    return lines;
}

std::vector<int> Range(int from, int to)
{
    std::vector<int> keys;
    for (int k = from; k <= to; ++k)
        keys.push_back(k);
    return keys;
}

// This workstation has the table open through its client and has changed and read it; then
// the client freezes and another workstation commits two rows.
class StaleClientTable : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(here_.openResult_, Result::Ok);
        for (int k = 1; k <= 40; ++k)
            ASSERT_EQ(here_.insert(k, {"Artikal", "kom", double(k), 1.0}), Result::Ok);
        ASSERT_EQ(here_.keys(), Range(1, 40));
        client_.freeze({db_, PrimaryIndexPath(db_)});
        GoodsTable there(db_, false);
        ASSERT_EQ(there.insert(100, {"Tudji", "l", 1, 2}), Result::Ok);
        ASSERT_EQ(there.insert(101, {"Tudji", "l", 1, 2}), Result::Ok);
    }

    std::vector<int> committedKeys()
    {
        GoodsTable fresh(db_, false, OpenMode::ReadOnly);
        return fresh.keys();
    }

    std::string entries()
    {
        std::string text;
        ErrorEntry entry;
        for (int i = 0; here_.engine_.lastErrorEntry(i, entry); ++i)
            text += entry.context + "\n";
        return text;
    }

    MemoryFolder folder_;
    std::string db_ = folder_.file("Robe.db");
    StaleClient client_{GetParam()};
    GoodsTable here_{db_, true, OpenMode::ReadWrite, &client_};
};

TEST_P(StaleClientTable, AChangeAfterTheLockNeverWritesFromTheOldBytes)
{
    std::vector<int> all = Range(1, 40);
    all.insert(all.end(), {100, 101});
    const ResultCode inserted = here_.insert(50, {"Moj", "kg", 5, 5});
    if (GetParam()) {
        // The client forgets on request: the change sees the other workstation's rows.
        EXPECT_EQ(inserted, Result::Ok) << entries();
        all.insert(all.begin() + 40, 50);
    } else {
        // The client keeps serving the old bytes: refused, saying why and what to set.
        EXPECT_EQ(inserted, Result::StaleSharedFolder);
        EXPECT_NE(entries().find("performance.write-behind"), std::string::npos) << entries();
        EXPECT_NE(entries().find("attribute-timeout=0"), std::string::npos) << entries();
    }
    EXPECT_GT(client_.drops(), 0);
    EXPECT_EQ(committedKeys(), all) << "no row of the other workstation is lost, nothing refused is there";
    EXPECT_EQ(ProblemLines(db_), std::vector<std::string>{});
}

TEST_P(StaleClientTable, AReadBurstAsksTheClientToForget)
{
    std::vector<int> expected = Range(1, 40);
    if (GetParam())
        expected.insert(expected.end(), {100, 101});
    EXPECT_EQ(here_.keys(), expected);
}

INSTANTIATE_TEST_SUITE_P(Client, StaleClientTable, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ForgetsWhenAsked" : "KeepsServingOldBytes";
                         });

// The journal of a change that committed long ago, which the client still shows under the
// journal's name, must never be rolled back over the changes committed since: the change here
// goes on once the client learns it is gone, or is refused while the client keeps showing it.
TEST_P(StaleClientTable, AJournalOfACommittedChangeIsNeverRolledBack)
{
    // A journal as a change leaves it just before its first write in place (the child is
    // stopped there); the next open rolls it back, and then the same change commits.
    const pid_t child = fork();
    if (child == 0) {
        FaultInjectingFileSystem faults(ThePosixFileSystem());
        faults.countOnlyChanges(true);
        GoodsTable table(db_, false, OpenMode::ReadWrite, &faults);
        faults.stopAfter(4); // create, write and flush the journal, flush its folder
        table.insert(60);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::uint8_t> journal = ReadFile(db_ + "-journal");
    ASSERT_FALSE(journal.empty());
    {
        GoodsTable there(db_, false);
        ASSERT_EQ(there.insert(60), Result::Ok);
        ASSERT_EQ(there.insert(61), Result::Ok);
    }
    ASSERT_FALSE(std::filesystem::exists(db_ + "-journal"));
    client_.keepRemoved(db_ + "-journal", journal);

    std::vector<int> all = Range(1, 40);
    all.insert(all.end(), {60, 61, 100, 101});
    const ResultCode inserted = here_.insert(50);
    if (GetParam()) {
        EXPECT_EQ(inserted, Result::Ok) << entries();
        all.insert(all.begin() + 40, 50);
    } else {
        EXPECT_EQ(inserted, Result::StaleSharedFolder) << entries();
    }
    EXPECT_EQ(committedKeys(), all);
    EXPECT_EQ(ProblemLines(db_), std::vector<std::string>{});
}

// A token that is gone (here: its file emptied) proves nothing and blocks nothing: the next
// change goes through and writes a new one, which then catches a stale view again.
TEST(CommitToken, ALostTokenNeverBlocksWriting)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    StaleClient client(false);
    GoodsTable here(db, true, OpenMode::ReadWrite, &client);
    ASSERT_EQ(here.insert(1), Result::Ok);
    std::filesystem::resize_file(db + "-locks", 0);
    ASSERT_EQ(here.insert(2), Result::Ok);
    client.freeze({db, PrimaryIndexPath(db)});
    {
        GoodsTable there(db, false);
        ASSERT_EQ(there.insert(3), Result::Ok);
    }
    EXPECT_EQ(here.insert(4), Result::StaleSharedFolder);
    GoodsTable fresh(db, false, OpenMode::ReadOnly);
    EXPECT_EQ(fresh.keys(), (std::vector<int>{1, 2, 3}));
}

// On a local disk an older state is never a cache's: a table put back from a copy, under a
// token that has seen later states, is written as before.
TEST(CommitToken, AnOlderCopyPutBackOnALocalDiskIsWritten)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    const std::string copy = folder.file("Copy.db");
    GoodsTable table(db);
    ASSERT_EQ(table.insert(1), Result::Ok);
    std::filesystem::copy_file(db, copy);
    std::filesystem::copy_file(PrimaryIndexPath(db), PrimaryIndexPath(copy));
    ASSERT_EQ(table.insert(2), Result::Ok);
    std::filesystem::copy_file(copy, db, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(PrimaryIndexPath(copy), PrimaryIndexPath(db), std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(table.insert(3), Result::Ok);
    GoodsTable fresh(db, false, OpenMode::ReadOnly);
    EXPECT_EQ(fresh.keys(), (std::vector<int>{1, 3}));
}

} // namespace
} // namespace velkaro::storage::testing
