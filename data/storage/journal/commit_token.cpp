/*
 * Tells whether file headers just read show the newest commit, an earlier one, or a state it can't
 * place. Each commit's headers and file sizes are hashed into two views, and record() puts them in
 * a ring stored with a commit count and a checksum in the "-locks" file. The judge functions
 * reload that token and look the reader's view up in the ring. record() counts on from the state
 * the last load() or record() left in memory, so a writer needs a fresh load first for the count
 * to continue what is stored.
 */
#include "data/storage/journal/commit_token.h"

#include "data/storage/files/companion_check.h"
#include "data/storage/files/companion_permissions.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace velkaro::storage {

namespace {

constexpr char TokenMagic[4] = {'V', 'L', 'K', 'C'};
// Layout: magic at 0, commit count at 8, then 16 bytes per remembered commit, then the checksum.
// With a token of 0x818 bytes the ring takes 0x800, which makes 128 commits.
constexpr std::size_t ViewsAt = 0x10;
constexpr std::size_t ChecksumAt = ViewsAt + 16 * CommitToken::Remembered;
constexpr std::size_t TokenSize = ChecksumAt + 8;
static_assert(TokenSize == 0x818, "the remembered bytes in commit_token.h hold one token");
constexpr std::size_t ProbedHeader = 0x58;
constexpr std::array<int, 6> StaleRetryPauses{10, 50, 150, 300, 500, 1000};

// Results are stored in the token, so a changed seed or multiplier makes existing tokens fail
// their checksum and count as invalid.
std::uint64_t Fnv1a(const std::uint8_t* bytes, std::size_t length, std::uint64_t hash = 1469598103934665603ull)
{
    for (std::size_t i = 0; i < length; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Hashes the value lowest byte first, whatever the machine's byte order, so that machines sharing
// a table get equal views.
std::uint64_t Fnv1a(std::uint64_t value, std::uint64_t hash)
{
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return Fnv1a(bytes, 8, hash);
}

void Put64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t Get64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

// Attempts count from 0: attempt 0 sleeps 10 ms, attempt 5 a full second, and attempt 6 returns
// false at once. A caller that uses them all waits about 2 seconds.
bool PauseBeforeReadingAgain(std::size_t attempt)
{
    if (attempt >= StaleRetryPauses.size())
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(StaleRetryPauses[attempt]));
    return true;
}

std::uint64_t TableFileView(const std::uint8_t* header, std::size_t headerLength, std::uint64_t size)
{
    return Fnv1a(size, Fnv1a(header, std::min(headerLength, ProbedHeader)));
}

std::uint64_t BothFilesView(std::uint64_t tableFileView, const std::uint8_t* indexHeader, std::size_t indexHeaderLength,
                            std::uint64_t indexSize)
{
    return Fnv1a(indexSize, Fnv1a(indexHeader, std::min(indexHeaderLength, ProbedHeader), Fnv1a(tableFileView, 0xCBF29CE484222325ull)));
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
    // Only a writer creates the file. EEXIST means that another process made it between the two
    // opens, so that one is opened instead.
    if (e == ENOENT && writable) {
        // Made as the lock holder file would be (record_lock_holders.h).
        e = fileSystem_.open(path_, OpenFor::CreatingPrivate, file_);
        if (e == 0)
            ShareLikeTable(*file_, *writableLike_, Companion::LockHolders);
        else if (e == EEXIST)
            e = fileSystem_.open(path_, OpenFor::ReadingAndWriting, file_);
    }
    // Never written through a second name (companion_check.h).
    if (e == 0 && writable)
        e = CompanionNameError(*file_);
    // Kept for refusal(), which decides whether this error must stop the writer.
    openError_ = e;
    if (e != 0)
        file_.reset();
    return e == 0;
}

Status CommitToken::refusal()
{
    if (!writableLike_)
        return Status();
    if (file_) {
        FileOwnership owner;
        if (file_->ownership(owner) == 0 && owner.links == 1)
            return Status();
        // The link count is no longer 1 (0 once the file is deleted, 2 with a second name), or
        // could not be read. The path is opened afresh, and the remembered bytes go too, as they
        // belong to the file just dropped.
        file_.reset();
        known_ = false;
    }
    if (!openFile() && RefusesCompanion(openError_))
        return CompanionRefusal(Result::WriteError, openError_, path_);
    return Status();
}

void CommitToken::load()
{
    valid_ = false;
    commits_ = 0;
    if (!openFile())
        return;
    file_->dropClientCaches();
    std::uint8_t bytes[TokenSize];
    std::size_t done = 0;
    if (file_->read(CommitTokenOffset, bytes, TokenSize, done) != 0 || done != TokenSize)
        return;
    // Usually the bytes this open last read or wrote: they were checked and taken in then.
    if (known_ && std::memcmp(bytes, knownBytes_.data(), TokenSize) == 0) {
        // views_ needs no refill: wherever it changes, remember() follows or known_ is cleared, so
        // it still matches these bytes.
        valid_ = knownValid_;
        commits_ = knownCommits_;
        return;
    }
    known_ = false;
    // The checksum covers everything before it, so a partly written token is rejected as a whole.
    if (std::memcmp(bytes, TokenMagic, sizeof TokenMagic) != 0 || Get64(bytes + ChecksumAt) != Fnv1a(bytes, ChecksumAt))
        return;
    commits_ = Get64(bytes + 8);
    for (std::size_t i = 0; i < Remembered; ++i) {
        views_[i].tableFile = Get64(bytes + ViewsAt + 16 * i);
        views_[i].bothFiles = Get64(bytes + ViewsAt + 16 * i + 8);
    }
    // find() computes commits_ - 1, so a count of zero must not pass as valid.
    valid_ = commits_ > 0;
    remember(bytes);
}

void CommitToken::remember(const std::uint8_t* bytes)
{
    std::memcpy(knownBytes_.data(), bytes, TokenSize);
    knownValid_ = valid_;
    knownCommits_ = commits_;
    known_ = true;
}

// Checks the magic but not the checksum, which would need the whole token. 0 means that no count
// could be read.
std::uint64_t CommitToken::peekCommits()
{
    if (!openFile())
        return 0;
    // Without dropping the client's caches: a count a moment old still tells a reader whether
    // hundreds of changes went by.
    std::uint8_t bytes[16];
    std::size_t done = 0;
    if (file_->read(CommitTokenOffset, bytes, sizeof bytes, done) != 0 || done != sizeof bytes
        || std::memcmp(bytes, TokenMagic, sizeof TokenMagic) != 0)
        return 0;
    return Get64(bytes + 8);
}

CommitToken::Verdict CommitToken::find(std::uint64_t view, std::uint64_t TableViews::*which) const
{
    if (!valid_)
        return Verdict::Unproven;
    if (views_[(commits_ - 1) % Remembered].*which == view)
        return Verdict::Current;
    // Commit n sits in slot (n - 1) % Remembered. After 130 commits with 128 slots the newest is
    // in slot 1, and the loop visits the 127 others. After 3 commits it visits slots 1 and 0 only,
    // so slots not yet filled are never compared.
    const std::uint64_t earlier = std::min<std::uint64_t>(commits_, Remembered) - 1;
    for (std::uint64_t back = 1; back <= earlier; ++back) {
        if (views_[(commits_ - 1 - back) % Remembered].*which == view)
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
    // Without a valid token the count starts again at 1, and old views are cleared so that none is
    // written back.
    if (!valid_) {
        views_.fill(TableViews{});
        commits_ = 0;
    }
    ++commits_;
    views_[(commits_ - 1) % Remembered] = views;
    valid_ = true;
    std::uint8_t bytes[TokenSize] = {};
    std::memcpy(bytes, TokenMagic, sizeof TokenMagic);
    Put64(bytes + 8, commits_);
    for (std::size_t i = 0; i < Remembered; ++i) {
        Put64(bytes + ViewsAt + 16 * i, views_[i].tableFile);
        Put64(bytes + ViewsAt + 16 * i + 8, views_[i].bothFiles);
    }
    Put64(bytes + ChecksumAt, Fnv1a(bytes, ChecksumAt));
    if (file_->write(CommitTokenOffset, bytes, TokenSize) != 0) {
        // What the file now holds is unknown, so neither the state in memory nor the remembered
        // bytes may be relied on.
        valid_ = false;
        known_ = false;
        return;
    }
    remember(bytes);
    // The next writer may be on another machine: the token must reach the server before the
    // table write lock is released.
    if (file_->onSharedFileSystem())
        file_->sync();
}

} // namespace velkaro::storage
