// The files of one open table (the table file, its primary index file, its journal and the
// commit token beside it) and how failures name them. Every part of an open table (reading,
// recovery, changes, record locks) works on the one TableFiles its OpenTable owns.
//
// The table file is open for reading only until the open decides that the table may be
// written (write_policy.h); then both files are open for reading and writing. The index file
// is open only then: an open for reading only never reads it.
#pragma once

#include "data/storage/journal/commit_token.h"
#include "data/storage/file_io.h"
#include "data/storage/files/lock_proof.h"
#include "data/storage/journal/rollback_journal.h"
#include "data/storage/status.h"

#include <memory>
#include <string>
#include <vector>

namespace velkaro::storage {

struct CipherSlot; // protection/cipher_file.h

struct TableFiles {
    FileSystem* fileSystem = nullptr;
    std::string path;      // the table file itself (where the path given was a link, the real file)
    std::string indexPath; // the index file; empty while there is none
    std::string context;   // "Table: <path as given>", the context of every failure of this table
    JournalPlace journal;
    std::unique_ptr<File> db;
    std::unique_ptr<File> px;
    bool readOnly = true;
    // Judged by every change, recorded by every commit (commit_token.h); it records only once
    // the open may write.
    std::unique_ptr<CommitToken> token;
    // Once the open may write: the proof that its locks still stand on a shared folder's
    // server (lock_proof.h). Declared after `db`, whose lock it holds, so that it goes first.
    std::unique_ptr<LockProof> proof;
    // A protected table's cipher, with which db and px are wrapped once the password is known
    // (protection/cipher_file.h); null for a table in the clear.
    std::shared_ptr<CipherSlot> cipher;

    // A failure of this table, with a further sentence when `detail` is not empty.
    Status failure(ResultCode code, std::string detail = {}) const
    {
        return Status(code).inContext(context).addDetail(std::move(detail));
    }
    // A failed call on the table file or, with `onIndex`, on the index file (which the detail
    // then names), `error` being its errno.
    Status ioFailure(ResultCode code, int error, bool onIndex = false) const
    {
        return Status::fromSystem(code, error).inContext(context).addDetail(onIndex ? "File: " + indexPath
                                                                                    : std::string());
    }
    // StaleSharedFolder: the folder's client keeps serving a state that later commits
    // replaced; the detail names the folder and the settings it needs.
    Status staleFolder() const;
    File& file(TargetFile which) const { return which == TargetFile::Table ? *db : *px; }
    // Reads up to `length` bytes at `offset` into `bytes`, which keeps the bytes there are
    // (fewer at the end of the file); ReadError when the call fails.
    Status read(TargetFile which, std::uint64_t offset, std::vector<std::uint8_t>& bytes, std::size_t length) const;
    // Reads a file's header into `header`: `guess` bytes first, then again as many as its
    // fixed part says the header holds when that is more (fewer at the end of the file).
    Status readHeader(TargetFile which, std::size_t guess, std::vector<std::uint8_t>& header) const;
    Status stamp(TargetFile which, FileStamp& stamp) const;
    // Takes the table lock on `file` (table_locks.h), waiting as long as the engine waits for
    // any table lock: TableLocked when that was not enough, `failureCode` when a call failed.
    Status lockTable(File& file, LockKind kind, bool throughGate, ResultCode failureCode) const;
    // Whether a journal lies beside the table (one holding no change is none: rollback_journal.h).
    // While this open holds the table lock and no change is under way, it is a hot one: a
    // change that did not finish.
    bool journalExists() const { return fileSystem->existsWithContent(journal.path) == 0; }

    TableFiles() = default;
    TableFiles(const TableFiles&) = delete;
    TableFiles& operator=(const TableFiles&) = delete;
    // Removes the journal this open kept between its changes, when no change can be under way
    // (KeptJournal::close).
    ~TableFiles();
};

} // namespace velkaro::storage
