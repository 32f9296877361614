/*
 * Keeps a small checksummed token, in a file beside the table, with hashes ("views") of the
 * table's state at its latest commits. A writer stores new views with record; a reader hashes the
 * headers it has read and asks judge or judgeTableFile whether they are the newest state, an
 * earlier one or unknown. Both judge methods reload the token first, and record continues from
 * what was last loaded, so a writer must judge before it records.
 */
#include "data/storage/commit_token.h"

#include "data/storage/companion_permissions.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace velkaro::storage {

namespace {

constexpr char magic[4] = {'V', 'L', 'K', 'C'};
// Layout: magic at 0, commit count at 8, then two 8-byte hashes for each remembered commit, then a
// checksum of everything before it.
constexpr std::size_t viewsAt = 0x10;
constexpr std::size_t checksumAt = viewsAt + 16 * CommitToken::remembered;
constexpr std::size_t tokenSize = checksumAt + 8;
constexpr std::size_t probedHeader = 0x58;
constexpr std::array<int, 6> staleRetryPauses{10, 50, 150, 300, 500, 1000};

std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t length, std::uint64_t hash = 1469598103934665603ull)
{
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Hashes the value lowest byte first, whatever the machine's byte order, so that machines sharing
// a table compute the same views.
std::uint64_t fnv1a(std::uint64_t value, std::uint64_t hash)
{
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return fnv1a(bytes, 8, hash);
}

void put64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t get64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

// Attempts count from 0. The six pauses add up to about two seconds; attempt 6 returns false at
// once, without sleeping.
bool PauseBeforeReadingAgain(std::size_t attempt)
{
    if (attempt >= staleRetryPauses.size())
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(staleRetryPauses[attempt]));
    return true;
}

std::uint64_t TableFileView(const std::uint8_t* header, std::size_t headerLength, std::uint64_t size)
{
    // The size is mixed in after at most 0x58 header bytes, so growth counts even when those bytes
    // are unchanged.
    return fnv1a(size, fnv1a(header, std::min(headerLength, probedHeader)));
}

std::uint64_t BothFilesView(std::uint64_t tableFileView, const std::uint8_t* indexHeader, std::size_t indexHeaderLength,
                            std::uint64_t indexSize)
{
    return fnv1a(indexSize, fnv1a(indexHeader, std::min(indexHeaderLength, probedHeader), fnv1a(tableFileView, 0xCBF29CE484222325ull)));
}

CommitToken::CommitToken(FileSystem& fileSystem, std::string tablePath, std::optional<FileOwnership> writableLike)
    : fileSystem_(fileSystem), path_(std::move(tablePath) + "-locks"), writableLike_(writableLike)
{
}

bool CommitToken::openFile()
{
    if (file_)
        return true;
    const bool writable = writableLike_.has_value();
    int e = fileSystem_.open(path_, writable ? OpenFor::ReadingAndWriting : OpenFor::Reading, file_);
    // Only a writer makes a missing file. EEXIST means another process made it in between, so that
    // file is opened and its permissions are left alone.
    if (e == ENOENT && writable) {
        // Made as the lock holder file would be (record_lock_holders.h).
        e = fileSystem_.open(path_, OpenFor::CreatingPrivate, file_);
        if (e == 0)
            shareLikeTable(*file_, *writableLike_, Companion::LockHolders);
        else if (e == EEXIST)
            e = fileSystem_.open(path_, OpenFor::ReadingAndWriting, file_);
    }
    if (e != 0)
        file_.reset();
    return e == 0;
}

void CommitToken::load()
{
    valid_ = false;
    commits_ = 0;
    if (!openFile())
        return;
    file_->dropClientCaches();
    std::uint8_t bytes[tokenSize];
    std::size_t done = 0;
    if (file_->read(CommitTokenOffset, bytes, tokenSize, done) != 0 || done != tokenSize)
        return;
    // A half-written or foreign token stops here with valid_ still false, which makes find answer
    // Unproven.
    if (std::memcmp(bytes, magic, sizeof magic) != 0 || get64(bytes + checksumAt) != fnv1a(bytes, checksumAt))
        return;
    commits_ = get64(bytes + 8);
    for (std::size_t i = 0; i < remembered; ++i) {
        views_[i].tableFile = get64(bytes + viewsAt + 16 * i);
        views_[i].bothFiles = get64(bytes + viewsAt + 16 * i + 8);
    }
    valid_ = commits_ > 0;
}

std::uint64_t CommitToken::peekCommits()
{
    if (!openFile())
        return 0;
    // Without dropping the client's caches: a count a moment old still tells a reader whether
    // hundreds of changes went by.
    std::uint8_t bytes[16];
    std::size_t done = 0;
    if (file_->read(CommitTokenOffset, bytes, sizeof bytes, done) != 0 || done != sizeof bytes
        || std::memcmp(bytes, magic, sizeof magic) != 0)
        return 0;
    return get64(bytes + 8);
}

CommitToken::Verdict CommitToken::find(std::uint64_t view, std::uint64_t TableViews::*which) const
{
    if (!valid_)
        return Verdict::Unproven;
    // The views form a ring. With 4 slots and 6 commits, say, the newest is in slot 1 and the
    // earlier ones in slots 0, 3 and 2. The newest is tested first, so a view that also occurred
    // earlier counts as Current.
    if (views_[(commits_ - 1) % remembered].*which == view)
        return Verdict::Current;
    const std::uint64_t earlier = std::min<std::uint64_t>(commits_, remembered) - 1;
    for (std::uint64_t back = 1; back <= earlier; ++back) {
        if (views_[(commits_ - 1 - back) % remembered].*which == view)
            return Verdict::Stale;
    }
    return Verdict::Unproven;
}

CommitToken::Verdict CommitToken::judge(std::uint64_t bothFilesView)
{
    load();
    return find(bothFilesView, &TableViews::bothFiles);
}

CommitToken::Verdict CommitToken::judgeTableFile(std::uint64_t tableFileView)
{
    load();
    return find(tableFileView, &TableViews::tableFile);
}

void CommitToken::record(const TableViews& views)
{
    if (!writableLike_ || !openFile())
        return;
    // Without a valid token the history starts again: this commit becomes number 1 and no older
    // view is remembered.
    if (!valid_) {
        views_.fill(TableViews{});
        commits_ = 0;
    }
    ++commits_;
    views_[(commits_ - 1) % remembered] = views;
    valid_ = true;
    std::uint8_t bytes[tokenSize] = {};
    std::memcpy(bytes, magic, sizeof magic);
    put64(bytes + 8, commits_);
    for (std::size_t i = 0; i < remembered; ++i) {
        put64(bytes + viewsAt + 16 * i, views_[i].tableFile);
        put64(bytes + viewsAt + 16 * i + 8, views_[i].bothFiles);
    }
    put64(bytes + checksumAt, fnv1a(bytes, checksumAt));
    if (file_->write(CommitTokenOffset, bytes, tokenSize) != 0) {
        // What the file now holds is unknown, so the copy in memory must not be used as proof.
        valid_ = false;
        return;
    }
    // The next writer may be on another machine: the token must reach the server before the
    // table write lock is released.
    if (file_->onSharedFileSystem())
        file_->sync();
}

} // namespace velkaro::storage
