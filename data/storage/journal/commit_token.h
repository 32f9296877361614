// The commit token: a record, kept beside the table, of the states its last changes left, so
// that a writer can tell after it takes the table write lock, and before it writes a byte,
// whether what it reads is the state the last change left or an older one that the client of
// a shared folder's file system served from its caches.
//
// Place: the lock holder file "<table>-locks" (record_lock_holders.h), from offset 0x40000,
// after its 4096 holder slots. (Being that far in also keeps the file larger than the small
// files some clients keep whole in memory.)
// Layout (little-endian), 0x818 bytes:
//   0x000      4  magic "VLKC"
//   0x004      4  zero
//   0x008      8  u64 commits: changes that recorded their state here
//   0x010 16*128  the state after commit n at entry (n - 1) % 128, the last 128 commits:
//                   0  8  u64 view of the table file
//                   8  8  u64 view of both files
//   0x810      8  u64 FNV-1a of the bytes before it
// The view of the table file is a 64-bit hash of its first 0x58 header bytes (counts and
// change count, which every change moves) and its size; the view of both files goes on with
// the same of the index file.
//
// Trust: every change that commits records its view, under the table write lock, after its
// commit point, and flushes it on a shared file system. A writer that finds its own view as
// the last entry reads the committed state; one that finds it among the earlier entries reads
// a state that was committed and then replaced, so its client serves stale bytes. A view found
// nowhere (the token is missing or damaged, or a program that keeps no token changed the
// table) proves nothing either way and is let through, so that a lost token never blocks
// writing.
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/status.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velkaro::storage {

inline constexpr std::uint64_t CommitTokenOffset = 0x40000;

// The views of a table file and of the pair, from the headers (their first 0x58 bytes, or the
// bytes there are) and the file sizes.
std::uint64_t TableFileView(const std::uint8_t* header, std::size_t headerLength, std::uint64_t size);
std::uint64_t BothFilesView(std::uint64_t tableFileView, const std::uint8_t* indexHeader, std::size_t indexHeaderLength,
                            std::uint64_t indexSize);

// How long a writer reads again while a shared folder serves it a stale state: the caches of
// common clients forget within a second or two. Before the attempt after `attempt` (0 for the
// first look again) it pauses and answers true; once the pauses (about two seconds in all)
// are used up it answers false at once.
bool PauseBeforeReadingAgain(std::size_t attempt);

struct TableViews {
    std::uint64_t tableFile = 0;
    std::uint64_t bothFiles = 0;
};

class CommitToken {
public:
    static constexpr std::size_t Remembered = 128;

    // `tablePath` names the table file; the token lives in "<tablePath>-locks". Without
    // `writableLike` (an open for reading only) it can be judged and peeked at but never
    // records; with it, a token file it makes gets the permissions of a table file of that
    // ownership (companion_permissions.h).
    CommitToken(FileSystem& fileSystem, std::string tablePath, std::optional<FileOwnership> writableLike);

    enum class Verdict {
        Current,  // the view is the state the last change left
        Stale,    // the view is a state that later changes replaced
        Unproven, // no token, or the view is in none of its entries
    };

    // Reads the token afresh (past the client's caches where that can be done) and judges the
    // view of both files, or (judgeTableFile) of the table file alone, such as the one a
    // journal saved from before its change. Needs the table write lock.
    Verdict judge(std::uint64_t bothFilesView);
    Verdict judgeTableFile(std::uint64_t tableFileView);
    // Commits counted by the token when it was last read or written (0 without a token).
    std::uint64_t commits() const { return commits_; }
    // Reads the token afresh, like judge(), and answers its count of commits: under a table
    // write lock that still stands, the count judge() read.
    std::uint64_t freshCommits()
    {
        load();
        return commits_;
    }
    // Reads only the count of commits afresh (0 without a token): enough for a reader to tell
    // that others changed the table so often that its header could look the same again.
    std::uint64_t peekCommits();

    // Records the view a change left (after its commit point, under the same table write lock
    // as the judge before it). Best effort: a token that cannot be written proves nothing later.
    void record(const TableViews& views);

    // Before a change of an open that may write: the refusal of what stands at the token's
    // name when it may not be written (a link, a pipe, a folder, a file with a second name:
    // companion_check.h), naming it; else Ok. A kept file that lost its name is let go and the
    // name looked at again.
    Status refusal();

private:
    bool openFile();
    void load();
    Verdict find(std::uint64_t view, std::uint64_t TableViews::*which) const;
    // Notes `bytes` (the whole token, checked) as what the file held when last read or written.
    void remember(const std::uint8_t* bytes);

    FileSystem& fileSystem_;
    std::string path_;
    std::optional<FileOwnership> writableLike_;
    std::unique_ptr<File> file_;
    int openError_ = 0; // why the file could not be opened, when it could not
    bool valid_ = false;
    std::uint64_t commits_ = 0;
    std::array<TableViews, Remembered> views_{};
    // The token's bytes as this open last read and checked or wrote them, and what they said:
    // bytes read again unchanged need no second check.
    bool known_ = false;
    bool knownValid_ = false;
    std::uint64_t knownCommits_ = 0;
    std::array<std::uint8_t, 0x818> knownBytes_{};
};

} // namespace velkaro::storage
