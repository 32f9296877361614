// The table's shared lock, as every reader of the engine takes it, for a program that reads
// the table's files itself (velkaro-table check): while it is held no change of another open
// is under way, so the files show a change whole or not at all (or, after a crash, beside the
// hot journal that undoes it). Taken as the engine's readers take it, waiting as long as they
// wait for a change to finish.
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/status.h"

#include <memory>
#include <string>

namespace velkaro::storage {

class TableReadLock {
public:
    TableReadLock() = default;
    ~TableReadLock() { release(); }
    TableReadLock(const TableReadLock&) = delete;
    TableReadLock& operator=(const TableReadLock&) = delete;

    // Takes the lock on the table file at `tablePath` (the real file). TableLocked when a
    // change kept it longer than a reader waits; the failed call's errno otherwise (a file
    // that cannot be opened: nothing is held then, and the caller judges the file as it is).
    Status take(FileSystem& fileSystem, const std::string& tablePath);
    void release();

    // On a shared folder: makes the client forget what it cached of the file at `path` (one of
    // the table's files), as the engine's readers do under this lock, so that what is read next
    // is the server's. Nothing on a local disk, or for a file that does not open.
    static void dropClientCaches(FileSystem& fileSystem, const std::string& path);

private:
    std::unique_ptr<File> file_;
};

} // namespace velkaro::storage
