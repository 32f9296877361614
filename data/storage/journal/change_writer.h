// The one place through which every write of one change to a table passes. A change first
// collects whole blocks and header ranges of both files (and size changes), then commit()
// makes them all or nothing through the rollback journal (rollback_journal.h):
//   1. the original bytes of exactly these ranges (and of what a shrinking size cuts off)
//      and both files' sizes go to the journal, which is flushed, and its folder with it
//      unless the journal file is the one this open kept from its last change;
//   2. table file blocks, table file header, index file blocks, index file header, size
//      changes, then the table file is flushed (the index file, derived from it and checked
//      at every open that can write, needs no flush of its own; see writeInPlace);
//   3. the commit point: the journal's magic is zeroed and the journal flushed (then removed
//      on a shared folder), before commit() reports the change done (rollback_journal.h).
// When a call fails on the way, commit() puts the original bytes back at once and removes
// the journal; if even that fails, the journal stays and the next writer or reader of the
// table rolls the change back before it reads anything.
//
// Needs the table write lock to be held for the whole commit.
#pragma once

#include "data/storage/layout/data_block.h"
#include "data/storage/file_io.h"
#include "data/storage/journal/rollback_journal.h"
#include "data/storage/status.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkaro::storage {

class ChangeWriter {
public:
    struct Range {
        TargetFile file;
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes; // empty for a table block encoded as it is written
        bool header; // header ranges are written after the blocks of their file
        // The range's present bytes, when the caller read them under this table write lock;
        // empty: commit() reads them itself.
        std::vector<std::uint8_t> original;
        // A table block given as records: encoded when it is written, so that a change of
        // thousands of blocks holds no second copy of them.
        const DataBlock* block = nullptr;
        std::size_t length() const { return block ? blockSize : bytes.size(); }
        std::uint32_t recordSize = 0;
        std::uint32_t blockSize = 0;
    };

    // `original`, when given, holds the bytes now at the range, read under the table write
    // lock that is held for the commit: they go to the journal without being read again.
    void putBlock(TargetFile file, std::uint64_t offset, std::vector<std::uint8_t> bytes,
                  std::vector<std::uint8_t> original = {});
    // A table file block, encoded when it is written: `block` must outlive commit().
    void putBlock(std::uint64_t offset, const DataBlock& block, std::uint32_t recordSize, std::uint32_t blockSize,
                  std::vector<std::uint8_t> original = {});
    void putHeader(TargetFile file, std::uint64_t offset, std::vector<std::uint8_t> bytes,
                   std::vector<std::uint8_t> original = {});
    void setSize(TargetFile file, std::uint64_t size);

    // The journal of this change is cut to zero at its commit point instead of kept at its size
    // with its mark zeroed: for a change whose originals must not stay in the file (EndJournal).
    void emptyJournalAfterCommit() { emptyJournalAfterCommit_ = true; }

    const std::vector<Range>& ranges() const { return ranges_; }
    bool empty() const { return ranges_.empty() && !tableSize_ && !indexSize_; }

    // How far a failed commit got.
    enum class Outcome {
        Committed,  // the change is in both files
        Untouched,  // failed before the files changed (or changed back at once): as before
        LeftToRoll, // failed, and the journal stays for the next opener to roll back
    };

    // What commit() asks before the first byte is written in place (once the journal is on the
    // disk) and again at the commit point: whether the writer still holds the table write lock
    // (lock_proof.h). A failure stops the change there. Before writing, the journal is removed
    // again (Untouched): it saved bytes that another writer may have changed since, and left in
    // place it would be taken for an unfinished change. At the commit point the journal stays
    // (LeftToRoll): the table holds the change, and whoever next takes the lock rolls it back.
    struct Checkpoints {
        std::function<Status()> beforeWriting;
        std::function<Status()> atCommitPoint;
    };

    // Writes everything. A failure is WriteError with the errno of the first failed call; when
    // that call was on the index file, the detail names it ("File: <indexPath>"); or the
    // failure of a checkpoint.
    Status commit(File& table, File* index, const std::string& indexPath, const JournalPlace& journal,
                  Outcome& outcome, const Checkpoints* checkpoints = nullptr);

private:
    // The two files of the change, and how a failed call on one of them is told.
    struct Targets {
        File& table;
        File* index;
        const std::string& indexPath;
        File* file(TargetFile which) const { return which == TargetFile::Table ? &table : index; }
        Status failed(TargetFile which, int error) const;
    };

    // Hands the originals the caller gave over to the journal image.
    Status saveOriginals(const Targets& targets, JournalImage& image);
    Status writeInPlace(const Targets& targets) const;

    std::vector<Range> ranges_;
    std::optional<std::uint64_t> tableSize_;
    std::optional<std::uint64_t> indexSize_;
    bool emptyJournalAfterCommit_ = false;
};

} // namespace velkaro::storage
