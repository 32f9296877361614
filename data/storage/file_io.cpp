#include "data/storage/file_io.h"

#include "data/storage/stop_request.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace velkaro::storage {

namespace {

// Whether a byte range from `offset` lies within what a file offset (off_t) can reach.
[[maybe_unused]] bool FitsInFile(std::uint64_t offset, std::uint64_t length)
{
    constexpr auto Largest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    return offset <= Largest && length <= Largest - offset;
}

// Whether an interrupted call is to be made again: not once the program asked to stop.
bool RetryAfter(int error)
{
    return error == EINTR && !StopRequested();
}

// File systems whose client caches what a server holds: network file systems and FUSE (which
// GlusterFS, SSHFS and other distributed file systems mount through), as statfs names them.
// Nothing when statfs cannot tell (a client answers ESTALE for a file the server lost).
std::optional<bool> IsSharedFileSystem(int fd)
{
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return std::nullopt;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x65735546: // FUSE
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x00C36400: // Ceph
    case 0x01021997: // 9P
    case 0x5346414F: // AFS
    case 0x73757245: // Coda
    case 0x0BD00BD0: // Lustre
        return true;
    default:
        return false;
    }
}

class PosixFile final : public File {
public:
    PosixFile(int fd, bool writable) : fd_(fd), writable_(writable) { assert(fd_ >= 0); }
    ~PosixFile() override { ::close(fd_); }

    int read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& done) override
    {
        assert(buffer || length == 0);
        assert(FitsInFile(offset, length));
        done = 0;
        auto* bytes = static_cast<unsigned char*>(buffer);
        while (done < length) {
            ssize_t n = ::pread(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (RetryAfter(errno))
                    continue;
                return errno;
            }
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        assert(done <= length);
        return 0;
    }

    int write(std::uint64_t offset, const void* buffer, std::size_t length) override
    {
        assert(buffer || length == 0);
        assert(FitsInFile(offset, length));
        std::size_t done = 0;
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        while (done < length) {
            ssize_t n = ::pwrite(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (RetryAfter(errno))
                    continue;
                return errno;
            }
            if (n == 0)
                return EIO;
            done += static_cast<std::size_t>(n);
        }
        // All of it, or an error above: a write is never partly answered as done.
        assert(done == length);
        return 0;
    }

    int sync() override { return ::fdatasync(fd_) == 0 ? 0 : errno; }

    int writeDurably(std::uint64_t offset, const void* buffer, std::size_t length) override
    {
        // One call that writes and flushes, so that the bytes are either written and on the
        // disk or the call failed; a system without it writes and flushes in turn.
        iovec part{const_cast<void*>(buffer), length};
        ssize_t n;
        do {
            n = ::pwritev2(fd_, &part, 1, static_cast<off_t>(offset), RWF_DSYNC);
        } while (n < 0 && RetryAfter(errno));
        if (n == static_cast<ssize_t>(length))
            return 0;
        if (n >= 0 || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)
            return File::writeDurably(offset, buffer, length);
        return errno;
    }

    int stamp(FileStamp& stamp) override
    {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            return errno;
        stamp.size = static_cast<std::uint64_t>(st.st_size);
        const bool shared = onSharedFileSystem();
        stamp.modifiedSeconds = shared ? 0 : st.st_mtim.tv_sec;
        stamp.modifiedNanoseconds = shared ? 0 : st.st_mtim.tv_nsec;
        stamp.inode = st.st_ino;
        stamp.device = st.st_dev;
        return 0;
    }

    // Asked once, when first needed: most opens (a journal's, for instance) never ask.
    bool onSharedFileSystem() const override
    {
        if (!shared_)
            shared_ = IsSharedFileSystem(fd_);
        return shared_.value_or(false);
    }

    int dropClientCaches() override
    {
        if (!onSharedFileSystem())
            return 0;
        // Reserving the first byte, which always exists, changes nothing in the file, but it is
        // a change as far as the client knows: a FUSE client (GlusterFS's quick-read and
        // metadata caches among them) sends it to the server and forgets what it kept of the
        // file, and the attributes come back fresh. Checked on GlusterFS with its default
        // settings, where neither re-opening nor O_DIRECT gets past the cached bytes of a small file.
        const int error = !writable_ ? ENOTSUP : ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, 1) == 0 ? 0 : errno;
        // The kernel's own page cache of the file, which the above does not reliably empty.
        ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
        return error == 0 || error == ENOENT || error == ESTALE ? error : ENOTSUP;
    }

    int truncate(std::uint64_t size) override
    {
        assert(FitsInFile(size, 0));
        return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
    }

    int lock(LockKind kind, std::uint64_t start, std::uint64_t length, bool wait) override
    {
        // A range of bytes: a length of 0 would lock everything from `start` on.
        assert(length > 0 && FitsInFile(start, length));
        struct flock fl {};
        fl.l_type = kind == LockKind::Shared ? F_RDLCK : kind == LockKind::Exclusive ? F_WRLCK : F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(start);
        fl.l_len = static_cast<off_t>(length);
        fl.l_pid = 0; // required for open file description locks
        for (;;) {
            if (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
                return 0;
            if (RetryAfter(errno))
                continue;
            return errno == EACCES ? EAGAIN : errno;
        }
    }

    int testLock(LockKind kind, std::uint64_t start, std::uint64_t length, bool& conflict) override
    {
        struct flock fl {};
        fl.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(start);
        fl.l_len = static_cast<off_t>(length);
        fl.l_pid = 0;
        conflict = false;
        for (;;) {
            if (::fcntl(fd_, F_OFD_GETLK, &fl) == 0)
                break;
            if (RetryAfter(errno))
                continue;
            return errno;
        }
        conflict = fl.l_type != F_UNLCK;
        return 0;
    }

    int ownership(FileOwnership& ownership) override
    {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            return errno;
        ownership.user = st.st_uid;
        ownership.group = st.st_gid;
        ownership.mode = st.st_mode & 07777;
        ownership.links = static_cast<std::uint32_t>(st.st_nlink);
        return 0;
    }

    int changeGroup(std::uint32_t group) override
    {
        return ::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(group)) == 0 ? 0 : errno;
    }

    int changeMode(std::uint32_t mode) override
    {
        assert((mode & ~std::uint32_t{07777}) == 0);
        return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
    }

private:
    int fd_;
    bool writable_;
    mutable std::optional<bool> shared_;
};

class PosixFileSystem final : public FileSystem {
    // 0 for a regular file, else the answer open() gives for it.
    static int regularFileError(mode_t mode)
    {
        if (S_ISREG(mode))
            return 0;
        if (S_ISLNK(mode))
            return SymbolicLinkError;
        return S_ISDIR(mode) ? EISDIR : NotRegularFileError;
    }

public:
    int open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file) override
    {
        // O_NONBLOCK: opening a pipe or a device must not wait (for a writer, a carrier);
        // what is not a regular file is refused before a byte is read, and a regular file
        // never blocks, so the flag is cleared again.
        int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        mode_t mode = 0666;
        switch (purpose) {
        case OpenFor::Reading: flags |= O_RDONLY; break;
        case OpenFor::ReadingAndWriting: flags |= O_RDWR; break;
        case OpenFor::CreatingNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
        case OpenFor::CreatingPrivate:
            flags |= O_RDWR | O_CREAT | O_EXCL;
            mode = 0600;
            break;
        }
        const bool creating = purpose == OpenFor::CreatingNew || purpose == OpenFor::CreatingPrivate;
        // A device is not even opened (opening one can have effects of its own).
        struct stat st {};
        if (!creating && ::lstat(path.c_str(), &st) == 0) {
            if (int e = regularFileError(st.st_mode))
                return e;
        }
        int fd;
        do {
            fd = ::open(path.c_str(), flags, mode);
        } while (fd < 0 && RetryAfter(errno));
        if (fd < 0) {
            const int e = errno;
            // O_NOFOLLOW answers ELOOP for a link (and for a loop of links in the folders).
            if (e == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                return SymbolicLinkError;
            return e;
        }
        int e = ::fstat(fd, &st) == 0 ? regularFileError(st.st_mode) : errno;
        if (e == 0) {
            const int status = ::fcntl(fd, F_GETFL);
            if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
                e = errno;
        }
        if (e != 0) {
            ::close(fd);
            return e;
        }
        file = std::make_unique<PosixFile>(fd, purpose != OpenFor::Reading);
        return 0;
    }

    int resolve(const std::string& path, std::string& resolved) override
    {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno;
        if (!S_ISLNK(st.st_mode)) {
            resolved = path;
            return 0;
        }
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real)
            return errno;
        resolved = real;
        std::free(real);
        assert(!resolved.empty() && resolved[0] == '/');
        return 0;
    }

    int exists(const std::string& path) override
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
    }

    int existsWithContent(const std::string& path) override
    {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno;
        // A link is something there when exists() finds what it leads to.
        if (S_ISLNK(st.st_mode))
            return exists(path);
        if (!S_ISREG(st.st_mode))
            return 0;
        if (st.st_size == 0)
            return ENOENT;
        // A journal that its commit point ended, kept at its size: only its mark tells. Read
        // in three calls, as every locked read asks; what cannot be read is something there.
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        } while (fd < 0 && RetryAfter(errno));
        if (fd < 0)
            return 0;
        std::uint8_t mark[JournalMarkSize] = {};
        ssize_t n;
        do {
            n = ::pread(fd, mark, sizeof mark, 0);
        } while (n < 0 && RetryAfter(errno));
        ::close(fd);
        const bool ended = n == static_cast<ssize_t>(sizeof mark)
                           && std::all_of(mark, mark + sizeof mark, [](std::uint8_t b) { return b == 0; });
        return ended ? ENOENT : 0;
    }

    int identify(const std::string& path, FileStamp& stamp) override
    {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno;
        if (S_ISLNK(st.st_mode))
            return SymbolicLinkError;
        stamp = FileStamp{};
        stamp.size = static_cast<std::uint64_t>(st.st_size);
        stamp.inode = st.st_ino;
        stamp.device = st.st_dev;
        return 0;
    }

    int canWrite(const std::string& path) override
    {
        return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
    }

    int list(const std::string& folder, std::vector<std::string>& names) override
    {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return errno;
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(std::move(name));
        }
        ::closedir(dir);
        return 0;
    }

    int remove(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

    int renameNew(const std::string& from, const std::string& to) override
    {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    }

    int syncFolder(const std::string& folder) override
    {
        int fd;
        do {
            fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && RetryAfter(errno));
        if (fd < 0)
            return errno;
        int e = ::fsync(fd) == 0 ? 0 : errno;
        // Some file systems cannot flush a folder; their entries are then as safe as they get.
        if (e == EINVAL)
            e = 0;
        ::close(fd);
        return e;
    }
};

} // namespace

int FileSystem::existsWithContent(const std::string& path)
{
    if (int e = exists(path))
        return e;
    // What cannot be opened or asked (a folder, a pipe, a file this user may not read) is
    // something there.
    std::unique_ptr<File> file;
    if (open(path, OpenFor::Reading, file) != 0)
        return 0;
    return HoldsNoChange(*file) ? ENOENT : 0;
}

int FileSystem::identify(const std::string& path, FileStamp& stamp)
{
    std::unique_ptr<File> file;
    if (int e = open(path, OpenFor::Reading, file))
        return e;
    return file->stamp(stamp);
}

bool HoldsNoChange(File& file)
{
    FileStamp stamp;
    return file.stamp(stamp) == 0 && HoldsNoChange(file, stamp.size);
}

bool HoldsNoChange(File& file, std::uint64_t size)
{
    if (size == 0)
        return true;
    std::uint8_t mark[JournalMarkSize] = {};
    std::size_t done = 0;
    if (file.read(0, mark, sizeof mark, done) != 0 || done != sizeof mark)
        return false;
    return std::all_of(mark, mark + sizeof mark, [](std::uint8_t b) { return b == 0; });
}

FileSystem& ThePosixFileSystem()
{
    static PosixFileSystem fileSystem;
    return fileSystem;
}

} // namespace velkaro::storage
