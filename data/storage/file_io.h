// The thin file interface through which the storage engine does all its file I/O. The POSIX
// implementation is the real one; tests wrap it in file systems that make calls fail after a
// budget is used up (tests/support/fault_injecting_file_system.h), to simulate failing disks
// and crashes.
//
// Every call returns 0 on success or an errno value (or one of the two answers below that no
// errno names); partial reads report how many bytes were read (a short read at the end of
// the file is not an error by itself). This interface is the only place that speaks errno:
// the engine above it turns a failed call into a Status (status.h) that keeps the errno as
// its native code.
//
// A call that the system interrupts is made again, unless the program has asked the engine
// to stop (stop_request.h): then it answers EINTR, so that a terminate request ends it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velkaro::storage {

// What identifies a state of a file cheaply: a change by anyone changes one of these. On a
// shared file system the modification time is left out (zero): dropping the client's caches
// moves it without any change, and the table's header and the commit token tell changes.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0; // with the inode, which file this is
    bool operator==(const FileStamp&) const = default;
};

// Who owns a file and who may use it.
struct FileOwnership {
    std::uint32_t user = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0; // the permission bits (07777)
    std::uint32_t links = 1; // names the file has
};

enum class LockKind { Shared, Exclusive, Unlock };

// Answers of open() that no errno names; both lie outside the range of errno values.
inline constexpr int NotRegularFileError = 0x10001; // a pipe, a device or a socket
inline constexpr int SymbolicLinkError = 0x10002;   // the last part of the path is a symbolic link

class File {
public:
    virtual ~File() = default;
    // Reads up to `length` bytes at `offset`; `done` gets the number read (less at the end).
    virtual int read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& done) = 0;
    // Writes all `length` bytes at `offset` (or fails).
    virtual int write(std::uint64_t offset, const void* buffer, std::size_t length) = 0;
    virtual int sync() = 0;
    // Writes all `length` bytes at `offset` and has them on the disk when it answers 0, as
    // write() and then sync() do for these bytes, in one call where the system can (a write
    // with its own data flush). A file that can only do both in turn does so.
    virtual int writeDurably(std::uint64_t offset, const void* buffer, std::size_t length)
    {
        const int e = write(offset, buffer, length);
        return e != 0 ? e : sync();
    }
    virtual int stamp(FileStamp& stamp) = 0;
    virtual int truncate(std::uint64_t size) = 0;
    // Byte-range lock held by this open (an open file description lock): two opens conflict
    // even inside one process. With `wait` false a conflict answers EAGAIN at once.
    virtual int lock(LockKind kind, std::uint64_t start, std::uint64_t length, bool wait) = 0;
    // Whether a lock of `kind` on the range would conflict with a lock that another open holds
    // (asked of the file's server on a shared file system); this open's own locks never
    // conflict. ENOTSUP where the file cannot tell.
    virtual int testLock(LockKind kind, std::uint64_t start, std::uint64_t length, bool& conflict)
    {
        (void)kind, (void)start, (void)length;
        conflict = false;
        return ENOTSUP;
    }
    virtual int ownership(FileOwnership& ownership) = 0;
    // Gives the file to another group (EPERM when this process may not) and sets its
    // permission bits.
    virtual int changeGroup(std::uint32_t group) = 0;
    virtual int changeMode(std::uint32_t mode) = 0;

    // Whether the file lives on a network or FUSE file system, whose client may keep cached
    // bytes and attributes that are older than what another machine wrote.
    virtual bool onSharedFileSystem() const { return false; }
    // Makes the next reads and stamps of this open come from the file itself rather than from
    // a cache of the file system's client: 0 when done or when the file is local; ENOENT or
    // ESTALE when the server answers that the file this open names is gone (a client can go on
    // serving a removed file from its caches); ENOTSUP when the caches could not be dropped
    // through this open (then only what the commit token proves can be trusted). Does not
    // change the file's bytes or size, but may change its modification time, which is why
    // stamps of shared files leave it out.
    virtual int dropClientCaches() { return 0; }
    // The file as its bytes lie on the disk: the file itself, unless it transforms what passes
    // (a protected table's blocks, which it decrypts and encrypts); the journal saves and
    // restores these bytes.
    virtual File& stored() { return *this; }
};

// CreatingNew makes a file with mode 0666 less the umask; CreatingPrivate one that only its
// owner may open (0600), which the caller then gives the permissions it is to have, before
// anything is written into it.
enum class OpenFor { Reading, ReadingAndWriting, CreatingNew, CreatingPrivate };

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Opens regular files only, and never waits to do so (for a pipe without a writer, say):
    // EISDIR for a folder, NotRegularFileError for anything else that is no regular file.
    // Never follows a symbolic link in the last part of the path (SymbolicLinkError); the
    // engine resolves the table's own path first (resolve). Creating fails with EEXIST when
    // the file exists, also as a link.
    virtual int open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file) = 0;
    // The path to open for `path`: the path itself unless its last part is a symbolic link,
    // else the real file's path, with every link resolved (ELOOP for a loop of links).
    virtual int resolve(const std::string& path, std::string& resolved) = 0;
    // 0 when the path exists (ENOENT when not).
    virtual int exists(const std::string& path) = 0;
    // Like exists(), except that a regular file that holds no change (HoldsNoChange) counts as
    // nothing there (ENOENT): what a journal of zero length, or one ended by its commit point,
    // is (rollback_journal.h). This one asks exists() and then the file; a file system that can
    // tell in fewer calls says so itself.
    virtual int existsWithContent(const std::string& path);
    // Which file stands at `path` (its device and inode in `stamp`), never through a symbolic
    // link in its last part (SymbolicLinkError). This one opens the file and asks it; a file
    // system that can tell in one call says so itself.
    virtual int identify(const std::string& path, FileStamp& stamp);
    // 0 when the effective user may write to the file or folder at `path`.
    virtual int canWrite(const std::string& path) = 0;
    // Names of the entries of a folder (without "." and "..").
    virtual int list(const std::string& folder, std::vector<std::string>& names) = 0;
    virtual int remove(const std::string& path) = 0;
    // Gives the file at `from` the name `to` in the same folder, which must not exist (EEXIST),
    // in one step that a crash leaves made or not. ENOSYS (or EINVAL) where the file system
    // cannot rename without replacing.
    virtual int renameNew(const std::string& from, const std::string& to)
    {
        (void)from;
        (void)to;
        return ENOSYS;
    }
    // Flushes a folder's entries (file creations and removals in it) to the disk.
    virtual int syncFolder(const std::string& folder) = 0;
};

// A journal's first bytes, where an intact one keeps its magic; a commit point zeroes them.
inline constexpr std::size_t JournalMarkSize = 8;

// Whether `file`, a journal, holds no change: it is empty, or its first JournalMarkSize bytes
// are zero (rollback_journal.h). False when it cannot be read.
bool HoldsNoChange(File& file);
// The same for a file whose size is known.
bool HoldsNoChange(File& file, std::uint64_t size);

// The real file system (POSIX calls, Linux open-file-description locks).
FileSystem& ThePosixFileSystem();

} // namespace velkaro::storage
