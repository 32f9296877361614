#include "data/storage/table_read_lock.h"

#include "data/storage/files/table_locks.h"

#include <chrono>

namespace velkaro::storage {

namespace {

// As long as the engine's readers wait for a change to finish (table_files.cpp).
constexpr std::chrono::milliseconds ReaderPatience{10000};

} // namespace

Status TableReadLock::take(FileSystem& fileSystem, const std::string& tablePath)
{
    release();
    std::unique_ptr<File> file;
    if (int e = fileSystem.open(tablePath, OpenFor::Reading, file))
        return Status::fromSystem(Result::ReadError, e);
    Status locked = LockTable(*file, LockKind::Shared, false, ReaderPatience, Result::ReadError);
    if (locked.ok())
        file_ = std::move(file);
    return locked;
}

void TableReadLock::dropClientCaches(FileSystem& fileSystem, const std::string& path)
{
    // The client forgets a file's cached bytes on a change it sends to the server, which an
    // open for writing can make (file_io.h); for reading only, the kernel's cache at least.
    std::unique_ptr<File> file;
    if (fileSystem.open(path, OpenFor::ReadingAndWriting, file) != 0 &&
        fileSystem.open(path, OpenFor::Reading, file) != 0)
        return;
    file->dropClientCaches();
}

void TableReadLock::release()
{
    if (file_)
        UnlockTable(*file_);
    file_.reset();
}

} // namespace velkaro::storage
