#include "data/storage/open_table.h"

#include "data/storage/hot_journal.h"
#include "data/storage/table_format.h"
#include "data/storage/table_locks.h"
#include "data/storage/table_paths.h"
#include "data/storage/value_encoding.h"
#include "data/storage/write_policy.h"

#include <cassert>
#include <cerrno>

namespace velkaro::storage {


Status OpenTable::open(FileSystem& fs, const std::string& path, OpenMode mode, ShareMode share,
                       std::unique_ptr<OpenTable>& result)
{
    std::unique_ptr<OpenTable> table(new OpenTable);
    TableFiles& files = table->files_;
    const TablePaths paths = tablePaths(path);
    files.fileSystem = &fs;
    files.path = paths.table;
    files.context = "Table: " + paths.table;
    files.journal = journalPlaceFor(fs, paths.table);

    if (int e = fs.exists(paths.table)) {
        const ResultCode code = e == ENOENT || e == ENOTDIR ? Result::FileNotFound : Result::AccessDenied;
        return files.ioFailure(code, e);
    }
    if (int e = fs.open(paths.table, OpenFor::Reading, files.db)) {
        const ResultCode code = e == EACCES || e == EPERM ? Result::AccessDenied
                                : e == EISDIR || e == EINVAL ? Result::NotATable : Result::ReadError;
        return files.ioFailure(code, e);
    }
    files.indexPath = findIndexFile(fs, paths);
    // A change that a crash left unfinished is undone before the first byte is read.
    if (files.journalExists()) {
        if (Status s = recoverHotJournal(files, table->reader_); !s.ok())
            return s;
    }
    // The header and the file's size are read together under the shared table lock: a writer
    // that grows the file in between would otherwise make the header look larger than the file.
    if (Status s = files.lockTable(*files.db, LockKind::Shared, false, Result::ReadError); !s.ok())
        return s;
    const Status structure = table->readStructure();
    unlockTable(*files.db);
    if (!structure.ok())
        return structure;
    table->changes_ = std::make_unique<TableChanges>(files, table->layout_, table->reader_, *table->codePage_);

    if (mode == OpenMode::ReadWrite) {
        if (Status s = openForWriting(files, paths, table->layout_); !s.ok())
            return s;
        table->recordLock_.announceHolders();
        if (Status s = table->changes_->readIndexHeader(); !s.ok())
            return s;
    }

    // Opens by others: shared, or exclusive for an exclusive open (which needs write access).
    const LockKind openLock = share == ShareMode::Exclusive && !files.readOnly ? LockKind::Exclusive : LockKind::Shared;
    if (int e = files.db->lock(openLock, OpenLockOffset, 1, false)) {
        if (e == EAGAIN)
            return files.failure(Result::TableInUseExclusively);
        return files.ioFailure(Result::ReadError, e);
    }

    {
        ReadScope scope(*table);
        if (!scope.status().ok())
            return scope.status();
    }
    if (!files.readOnly) {
        if (Status s = table->changes_->repairIndex(); !s.ok())
            return s;
    }
    result = std::move(table);
    return Status();
}

Status OpenTable::readStructure()
{
    FileStamp stamp;
    if (Status s = files_.stamp(TargetFile::Table, stamp); !s.ok())
        return s;
    // The header: its fixed part says how long it is.
    std::vector<std::uint8_t> header;
    if (Status s = files_.read(TargetFile::Table, 0, header, format::FixedPartEnd); !s.ok())
        return s;
    if (header.size() >= format::FixedPartEnd) {
        const std::size_t headerSize = encoding::readU16(&header[format::HeaderSize]);
        if (headerSize > header.size()) {
            if (Status s = files_.read(TargetFile::Table, 0, header, headerSize); !s.ok())
                return s;
        }
    }
    if (Status s = parseTableHeader(header.data(), header.size(), stamp.size, layout_); !s.ok())
        return s.inContext(files_.context);
    if (layout_.encrypted)
        return files_.failure(Result::EncryptedTable);
    codePage_ = std::make_unique<CodePage>(layout_.codePage);
    if (!codePage_->available())
        return files_.failure(Result::CodePageUnavailable, "Code page: " + std::to_string(layout_.codePage));
    for (const FieldLayout& field : layout_.fields)
        fieldNames_.push_back(codePage_->toUtf8(field.rawName));
    return Status();
}

OpenTable::ReadScope::ReadScope(OpenTable& table)
    : table_(table)
{
    assert(!(table_.changes_ && table_.changes_->changing()));
    if (table_.bursts_.holding()) {
        // The burst's hold keeps others' changes out: the state it checked still stands,
        // unless this open forgot it since (a re-read, a failed change).
        if (!table_.reader_.knowsFile())
            status_ = table_.reader_.refresh(false);
        return;
    }
    status_ = holdForReading(table_.files_, table_.reader_);
    locked_ = status_.ok();
}

OpenTable::ReadScope::~ReadScope()
{
    if (locked_)
        unlockTable(*table_.files_.db);
}

} // namespace velkaro::storage
