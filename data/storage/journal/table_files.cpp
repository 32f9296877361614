/*
 * Turns file calls on one table's files into statuses that carry the table's context. A file
 * shorter than asked for is no error: reading gives back a shorter buffer with an OK status,
 * header reading included, so a caller must look at the buffer's size before indexing into it. The
 * destructor closes the kept journal while the table file is still open.
 */
#include "data/storage/journal/table_files.h"

#include "data/storage/layout/table_format.h"
#include "data/storage/files/table_locks.h"
#include "data/storage/layout/value_encoding.h"

#include <chrono>

namespace velkaro::storage {

namespace {

// How long a reader or writer waits for another open's change to finish.
constexpr std::chrono::milliseconds TableLockPatience{10000};

} // namespace

TableFiles::~TableFiles()
{
    // The body runs before the members are destroyed, so `db` is still there to be handed over.
    if (db && journal.kept && fileSystem)
        journal.kept->close(*fileSystem, journal.path, *db);
}

Status TableFiles::read(TargetFile which, std::uint64_t offset, std::vector<std::uint8_t>& bytes,
                        std::size_t length) const
{
    bytes.assign(length, 0);
    std::size_t done = 0;
    const int e = file(which).read(offset, bytes.data(), length, done);
    bytes.resize(done);
    return e == 0 ? Status() : ioFailure(Result::ReadError, e, which == TargetFile::Index);
}

Status TableFiles::readHeader(TargetFile which, std::size_t guess, std::vector<std::uint8_t>& header) const
{
    if (Status s = read(which, 0, header, guess); !s.ok())
        return s;
    // Below this length the size field may be missing, so the short bytes go back as they are.
    // Once the fixed part is there, a guess of 512 and a stated size of 1024 read the file again
    // from 0; a stated size of 300 leaves all 512 bytes in `header`.
    if (header.size() >= format::FixedPartEnd) {
        const std::size_t size = encoding::ReadU16(&header[format::HeaderSize]);
        if (size > header.size())
            return read(which, 0, header, size);
    }
    return Status();
}

Status TableFiles::stamp(TargetFile which, FileStamp& stamp) const
{
    if (int e = file(which).stamp(stamp))
        return ioFailure(Result::ReadError, e, which == TargetFile::Index);
    return Status();
}

Status TableFiles::lockTable(File& file, LockKind kind, bool throughGate, ResultCode failureCode) const
{
    return storage::LockTable(file, kind, throughGate, TableLockPatience, failureCode).inContext(context);
}

Status TableFiles::staleFolder() const
{
    return failure(Result::StaleSharedFolder,
                   "Folder: " + journal.folder
                       + ". A GlusterFS volume needs performance.write-behind, quick-read, io-cache, read-ahead, "
                         "stat-prefetch, open-behind, readdir-ahead and flush-behind off and mounts with "
                         "direct-io-mode=enable,attribute-timeout=0,entry-timeout=0,negative-timeout=0; "
                         "other shared folders need their client caching turned off the same way.");
}

} // namespace velkaro::storage
