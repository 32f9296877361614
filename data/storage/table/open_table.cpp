#include "data/storage/table/open_table.h"

#include "data/storage/reading/hot_journal.h"
#include "data/storage/layout/table_format.h"
#include "data/storage/files/table_locks.h"
#include "data/storage/protection/table_unlock.h"
#include "data/storage/table_paths.h"
#include "data/storage/table/write_policy.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace velkaro::storage {

namespace {

// The path as the operating system tried it: relative names from the working folder.
std::string FullPath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    return error ? path : full.lexically_normal().string();
}

// A path as one word of a shell command: quoted unless it holds only characters that need no quoting.
std::string ShellWord(const std::string& text)
{
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
    });
    if (plain)
        return text;
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A table file that is not there: named by its full path, which tells the user which folder
// was looked in (a program started from a menu has no folder on show), and how to make one.
Status MissingTable(const std::string& table, int nativeCode)
{
    const std::string full = FullPath(table);
    return Status::fromSystem(Result::FileNotFound, nativeCode)
        .inContext("Table: " + full)
        .addDetail("To make it, run velkaro-table create " + ShellWord(full) + " (an empty goods table) or velkaro-table demo "
                   + ShellWord(full) + " (a goods table with sample records).");
}

} // namespace


Status OpenTable::open(FileSystem& fs, const std::string& path, OpenMode mode, ShareMode share,
                       std::unique_ptr<OpenTable>& result, const std::vector<SecretBytes>* passwords)
{
    std::unique_ptr<OpenTable> table(new OpenTable);
    TableFiles& files = table->files_;
    const TablePaths given = TablePathsOf(path);
    files.fileSystem = &fs;
    files.context = "Table: " + given.table;

    if (int e = fs.exists(given.table)) {
        if (e == ENOENT || e == ENOTDIR)
            return MissingTable(given.table, e);
        return files.ioFailure(Result::AccessDenied, e);
    }
    // A table reached through a symbolic link keeps its journal, index and lock file beside
    // the real file, where every other open of it finds them: the path is resolved once, and
    // every file of the table is named after the real one.
    std::string real;
    if (int e = fs.resolve(given.table, real)) {
        if (e == ENOENT || e == ENOTDIR)
            return MissingTable(given.table, e); // a dangling link
        return files.ioFailure(e == EACCES || e == EPERM ? Result::AccessDenied : Result::ReadError, e);
    }
    const TablePaths paths = real == given.table ? given : TablePathsOfFile(real);
    files.path = paths.table;
    files.journal = JournalPlaceFor(fs, paths.table);
    // Read only until the open knows it may write: the journal check below consults it.
    files.token = std::make_unique<CommitToken>(fs, paths.table, std::nullopt);
    if (int e = fs.open(paths.table, OpenFor::Reading, files.db)) {
        const ResultCode code = e == EACCES || e == EPERM ? Result::AccessDenied
                                : e == EINVAL ? Result::NotATable : Result::ReadError;
        return files.ioFailure(code, e);
    }
    if (int e = files.db->ownership(files.journal.table))
        return files.ioFailure(Result::ReadError, e);
    files.indexPath = FindIndexFile(fs, paths);
    // A change that a crash left unfinished is undone before the first byte is read.
    if (files.journalExists()) {
        if (Status s = RecoverHotJournal(files, table->reader_); !s.ok())
            return s;
    }
    // The header and the file's size are read together under the shared table lock: a writer
    // that grows the file in between would otherwise make the header look larger than the file.
    if (Status s = files.lockTable(*files.db, LockKind::Shared, false, Result::ReadError); !s.ok())
        return table->namingLockHolder(std::move(s));
    const Status structure = table->readStructure();
    UnlockTable(*files.db);
    if (!structure.ok())
        return structure;
    // A protected table: its passwords are tried (a key derivation each) once the lock is let
    // go, and both files are read and written through the cipher from here on.
    if (table->layout_.protectionAt != 0) {
        if (Status s = UnlockProtectedTable(table->reader_.header(), table->layout_, passwords, files); !s.ok())
            return s;
        WrapProtectedFiles(files, table->layout_);
    }
    table->changes_ = std::make_unique<TableChanges>(files, table->layout_, table->reader_, *table->codePage_);

    if (mode == OpenMode::ReadWrite) {
        if (Status s = OpenForWriting(files, paths, table->layout_); !s.ok())
            return s;
        WrapProtectedFiles(files, table->layout_);
        files.token = std::make_unique<CommitToken>(fs, paths.table, files.journal.table);
        // Before any lock that the proof is to cover.
        files.proof = std::make_unique<LockProof>(fs, paths.table, *files.db);
        if (Status s = files.proof->arm(); !s.ok())
            return s.inContext(files.context);
        table->recordLock_.announceHolders();
    }

    // Opens by others: shared, or exclusive for an exclusive open (which needs write access).
    const LockKind openLock = share == ShareMode::Exclusive && !files.readOnly ? LockKind::Exclusive : LockKind::Shared;
    if (int e = files.db->lock(openLock, OpenLockOffset, 1, false)) {
        if (e != EAGAIN)
            return files.ioFailure(Result::ReadError, e);
        // An exclusive open is refused by any other open; it is in use exclusively only when
        // not even a shared open could be had.
        bool heldExclusively = true;
        if (openLock == LockKind::Exclusive && files.db->lock(LockKind::Shared, OpenLockOffset, 1, false) == 0) {
            files.db->lock(LockKind::Unlock, OpenLockOffset, 1, false);
            heldExclusively = false;
        }
        return files.failure(heldExclusively ? Result::TableInUseExclusively : Result::TableInUse);
    }

    {
        ReadScope scope(*table);
        if (!scope.status().ok())
            return scope.status();
    }
    // An index file that agrees with the table stands in for a walk of it (table_reader.h);
    // its claims are checked as the blocks are read, and the whole table is verified by the
    // first change. One that does not agree was walked past: the table file is verified now
    // and the index put right (not that of a damaged table, whose every change is refused).
    if (!files.readOnly && !table->reader_.chainClaimed()) {
        if (Status s = table->changes_->repairIndex(); !s.ok() && s != Result::TableDamaged)
            return table->namingLockHolder(std::move(s));
    } else if (!files.readOnly) {
        // What stands where a change would make its journal, and may not be followed or
        // used (a link, a folder), is refused now, as the change's own look would.
        std::unique_ptr<File> journal;
        const int e = fs.open(files.journal.path, OpenFor::Reading, journal);
        if (e != 0 && e != ENOENT)
            return Status::fromSystem(Result::UnfinishedChange, e)
                .inContext(files.context)
                .addDetail("File: " + files.journal.path);
    }
    result = std::move(table);
    return Status();
}

Status OpenTable::readStructure()
{
    FileStamp stamp;
    if (Status s = files_.stamp(TargetFile::Table, stamp); !s.ok())
        return s;
    // The header: its fixed part says how long it is. Most headers are of the usual size,
    // which one read asks for.
    std::vector<std::uint8_t> header;
    if (Status s = files_.readHeader(TargetFile::Table, format::DefaultHeaderSize, header); !s.ok())
        return s;
    if (Status s = ParseTableHeader(header.data(), header.size(), stamp.size, layout_); !s.ok())
        return s.inContext(files_.context);
    header.resize(std::min<std::size_t>(header.size(), layout_.headerSize));
    reader_.seedHeader(header, stamp);
    // Another program's encryption is refused; this program's own needs a password (open).
    if (layout_.encrypted && layout_.protectionAt == 0)
        return files_.failure(Result::EncryptedTable);
    codePage_ = std::make_unique<CodePage>(layout_.codePage);
    if (!codePage_->available())
        return files_.failure(Result::CodePageUnavailable, "Code page: " + std::to_string(layout_.codePage));
    for (const FieldLayout& field : layout_.fields)
        fieldNames_.push_back(codePage_->toUtf8(field.rawName));
    return Status();
}

std::uint32_t OpenTable::total() const
{
    const ChainEdit* pending = changes_->pending();
    return pending ? pending->total() : reader_.total();
}

Status OpenTable::lowerBound(const Key& key, std::uint32_t& ordinal)
{
    if (ChainEdit* pending = changes_->pending())
        return pending->lowerBound(key, ordinal).inContext(files_.context);
    return reader_.lowerBound(key, ordinal);
}

Status OpenTable::recordAt(std::uint32_t ordinal, std::string& record)
{
    if (ChainEdit* pending = changes_->pending())
        return pending->recordAt(ordinal, record).inContext(files_.context);
    return reader_.recordAt(ordinal, record);
}

Status OpenTable::namingLockHolder(Status status)
{
    if (status == Result::TableLocked)
        status.namingHolder(recordLock_.tableLockHolder());
    return status;
}

Status OpenTable::confirmRecordLock()
{
    if (files_.proof) {
        if (Status s = files_.proof->renew(); !s.ok())
            return s.inContext(files_.context);
    }
    return recordLock_.confirm();
}

Status OpenTable::beginTransaction()
{
    // A read burst lets go of its hold: the transaction takes the table lock exclusively.
    const bool first = !changes_->inTransaction();
    if (first)
        bursts_.release();
    Status s = changes_->beginTransaction();
    if (s.ok())
        recordLock_.announceTableLock();
    else if (first)
        bursts_.retake();
    return namingLockHolder(std::move(s));
}

// The holder's name is withdrawn before the table write lock is released.
Status OpenTable::commitTransaction()
{
    if (changes_->inTransaction())
        recordLock_.withdrawTableLock();
    Status s = changes_->commitTransaction();
    if (!changes_->inTransaction())
        bursts_.retake();
    return s;
}

Status OpenTable::rollbackTransaction()
{
    if (changes_->inTransaction())
        recordLock_.withdrawTableLock();
    Status s = changes_->rollbackTransaction();
    if (!changes_->inTransaction())
        bursts_.retake();
    return s;
}

OpenTable::ReadScope::ReadScope(OpenTable& table)
    : table_(table)
{
    if (table_.changes_ && table_.changes_->inTransaction()) {
        // The transaction holds the table write lock: nothing but it changes the table.
        status_ = table_.changes_->transactionFailure();
        return;
    }
    assert(!(table_.changes_ && table_.changes_->changing()));
    if (table_.bursts_.holding()) {
        // The burst's hold keeps others' changes out: the state it checked still stands,
        // unless this open forgot it since (a re-read, a failed change).
        if (!table_.reader_.knowsFile())
            status_ = table_.reader_.refresh(false);
        return;
    }
    status_ = table_.namingLockHolder(HoldForReading(table_.files_, table_.reader_));
    locked_ = status_.ok();
}

OpenTable::ReadScope::~ReadScope()
{
    if (locked_)
        UnlockTable(*table_.files_.db);
    // A read found the index file stale: it is put right as soon as this open holds no lock
    // for reading (best effort: the next change does it in any case).
    OpenTable& table = table_;
    if (!table.files_.readOnly && !table.bursts_.holding() && !table.changes_->inTransaction()
        && table.reader_.takeIndexFoundStale())
        table.changes_->repairIndex();
}

Status OpenTable::damage()
{
    if (files_.readOnly || !changes_->damage().ok() || changes_->inTransaction())
        return changes_->damage();
    ReadScope scope(*this);
    // A failure to read is told by the read that follows.
    if (!scope.status().ok())
        return Status();
    return changes_->verifiedDamage();
}

} // namespace velkaro::storage
