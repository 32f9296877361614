#include "data/storage/file_io.h"

#include "data/storage/stop_request.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkaro::storage {

namespace {

// Whether an interrupted call is to be made again: not once the program asked to stop.
bool retryAfter(int error)
{
    return error == EINTR && !stopRequested();
}

class PosixFile final : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }

    int read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& done) override
    {
        done = 0;
        auto* bytes = static_cast<unsigned char*>(buffer);
        while (done < length) {
            ssize_t n = ::pread(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (retryAfter(errno))
                    continue;
                return errno;
            }
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }

    int write(std::uint64_t offset, const void* buffer, std::size_t length) override
    {
        std::size_t done = 0;
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        while (done < length) {
            ssize_t n = ::pwrite(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (retryAfter(errno))
                    continue;
                return errno;
            }
            if (n == 0)
                return EIO;
            done += static_cast<std::size_t>(n);
        }
        return 0;
    }

    int sync() override { return ::fdatasync(fd_) == 0 ? 0 : errno; }

    int stamp(FileStamp& stamp) override
    {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            return errno;
        stamp.size = static_cast<std::uint64_t>(st.st_size);
        stamp.modifiedSeconds = st.st_mtim.tv_sec;
        stamp.modifiedNanoseconds = st.st_mtim.tv_nsec;
        stamp.inode = st.st_ino;
        return 0;
    }

    int truncate(std::uint64_t size) override
    {
        return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
    }

    int lock(LockKind kind, std::uint64_t start, std::uint64_t length, bool wait) override
    {
        struct flock fl {};
        fl.l_type = kind == LockKind::Shared ? F_RDLCK : kind == LockKind::Exclusive ? F_WRLCK : F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(start);
        fl.l_len = static_cast<off_t>(length);
        fl.l_pid = 0; // required for open file description locks
        for (;;) {
            if (::fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
                return 0;
            if (retryAfter(errno))
                continue;
            return errno == EACCES ? EAGAIN : errno;
        }
    }

    int ownership(FileOwnership& ownership) override
    {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            return errno;
        ownership.user = st.st_uid;
        ownership.group = st.st_gid;
        ownership.mode = st.st_mode & 07777;
        return 0;
    }

    int changeGroup(std::uint32_t group) override
    {
        return ::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(group)) == 0 ? 0 : errno;
    }

    int changeMode(std::uint32_t mode) override { return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 ? 0 : errno; }

private:
    int fd_;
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
        } while (fd < 0 && retryAfter(errno));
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
        file = std::make_unique<PosixFile>(fd);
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
        return 0;
    }

    int exists(const std::string& path) override
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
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

    int syncFolder(const std::string& folder) override
    {
        int fd;
        do {
            fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && retryAfter(errno));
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

class FaultInjectingFile final : public File {
public:
    FaultInjectingFile(FaultInjectingFileSystem& owner, std::unique_ptr<File> inner)
        : owner_(owner), inner_(std::move(inner)) {}

    int read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& done) override
    {
        done = 0;
        if (int e = owner_.take(false))
            return e;
        return inner_->read(offset, buffer, length, done);
    }
    int write(std::uint64_t offset, const void* buffer, std::size_t length) override
    {
        if (int e = owner_.take(true))
            return e;
        return inner_->write(offset, buffer, length);
    }
    int sync() override
    {
        if (int e = owner_.take(true))
            return e;
        return inner_->sync();
    }
    int stamp(FileStamp& stamp) override
    {
        if (int e = owner_.take(false))
            return e;
        return inner_->stamp(stamp);
    }
    int truncate(std::uint64_t size) override
    {
        if (int e = owner_.take(true))
            return e;
        return inner_->truncate(size);
    }
    int lock(LockKind kind, std::uint64_t start, std::uint64_t length, bool wait) override
    {
        // Unlocking always goes through: a failed unlock would only leak a lock.
        if (kind != LockKind::Unlock) {
            if (int e = owner_.take(false))
                return e;
        }
        return inner_->lock(kind, start, length, wait);
    }
    int ownership(FileOwnership& ownership) override
    {
        if (int e = owner_.take(false))
            return e;
        return inner_->ownership(ownership);
    }
    int changeGroup(std::uint32_t group) override { return inner_->changeGroup(group); }
    int changeMode(std::uint32_t mode) override { return inner_->changeMode(mode); }

private:
    FaultInjectingFileSystem& owner_;
    std::unique_ptr<File> inner_;
};

} // namespace

FileSystem& posixFileSystem()
{
    static PosixFileSystem fileSystem;
    return fileSystem;
}

int FaultInjectingFileSystem::take(bool isChange)
{
    if (onlyChanges_ && !isChange)
        return 0;
    ++calls_;
    if (budget_ < 0)
        return 0;
    if (budget_ == 0) {
        if (kill_)
            ::raise(SIGKILL);
        return error_;
    }
    --budget_;
    return 0;
}

int FaultInjectingFileSystem::open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file)
{
    if (int e = take(purpose == OpenFor::CreatingNew || purpose == OpenFor::CreatingPrivate))
        return e;
    std::unique_ptr<File> inner;
    if (int e = inner_.open(path, purpose, inner))
        return e;
    file = std::make_unique<FaultInjectingFile>(*this, std::move(inner));
    return 0;
}

int FaultInjectingFileSystem::resolve(const std::string& path, std::string& resolved)
{
    if (int e = take(false))
        return e;
    return inner_.resolve(path, resolved);
}

int FaultInjectingFileSystem::exists(const std::string& path)
{
    if (int e = take(false))
        return e;
    return inner_.exists(path);
}

int FaultInjectingFileSystem::canWrite(const std::string& path)
{
    if (int e = take(false))
        return e;
    return inner_.canWrite(path);
}

int FaultInjectingFileSystem::list(const std::string& folder, std::vector<std::string>& names)
{
    if (int e = take(false))
        return e;
    return inner_.list(folder, names);
}

int FaultInjectingFileSystem::remove(const std::string& path)
{
    if (int e = take(true))
        return e;
    return inner_.remove(path);
}

int FaultInjectingFileSystem::syncFolder(const std::string& folder)
{
    if (int e = take(true))
        return e;
    return inner_.syncFolder(folder);
}

} // namespace velkaro::storage
