#include "data/storage/check/file_image.h"

#include "data/storage/check/file_layout.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkaro::storage::check {
namespace {

std::string KindOf(mode_t mode)
{
    if (S_ISFIFO(mode)) {
        return "a named pipe";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a file";
}

// An open file of the checker's, closed when it goes.
class OpenFile {
public:
    ~OpenFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    FileRead open(const std::string& path, std::string& reason)
    {
        // O_NONBLOCK: opening a named pipe must not wait for a writer. A regular file ignores it.
        do {
            fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) {
            if (errno == ENOENT) {
                return FileRead::Missing;
            }
            reason = std::string("cannot be opened: ") + std::strerror(errno);
            return FileRead::Refused;
        }
        struct stat status {};
        if (::fstat(fd_, &status) != 0) {
            reason = std::string("cannot be read: ") + std::strerror(errno);
            return FileRead::Refused;
        }
        if (!S_ISREG(status.st_mode)) {
            reason = "is not a regular file but " + KindOf(status.st_mode) + "; nothing of it was read";
            return FileRead::Refused;
        }
        size_ = static_cast<std::uint64_t>(status.st_size);
        return FileRead::Read;
    }

    std::uint64_t size() const { return size_; }

    // Reads on from the end of `bytes` until it holds `length` bytes or the file ends.
    bool readUpTo(std::uint64_t length, Bytes& bytes, std::string& reason) const
    {
        length = std::min(length, size_);
        bytes.reserve(static_cast<std::size_t>(length));
        while (bytes.size() < length) {
            const std::size_t start = bytes.size();
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - start, 1 << 20));
            bytes.resize(start + want);
            const ssize_t got = ::pread(fd_, bytes.data() + start, want, static_cast<off_t>(start));
            if (got < 0 && errno == EINTR) {
                bytes.resize(start);
                continue;
            }
            if (got < 0) {
                bytes.resize(start);
                reason = std::string("cannot be read: ") + std::strerror(errno);
                return false;
            }
            bytes.resize(start + static_cast<std::size_t>(got));
            if (got == 0) {
                break; // shorter than it was a moment ago
            }
        }
        return true;
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace

FileRead ReadFileStart(const std::string& path, std::uint64_t limit, FileImage& image, std::string& reason)
{
    image = FileImage{};
    OpenFile file;
    if (const FileRead opened = file.open(path, reason); opened != FileRead::Read) {
        return opened;
    }
    image.size = file.size();
    return file.readUpTo(limit, image.bytes, reason) ? FileRead::Read : FileRead::Refused;
}

FileRead ReadBlockFile(const std::string& path, FileImage& image, std::string& reason)
{
    image = FileImage{};
    OpenFile file;
    if (const FileRead opened = file.open(path, reason); opened != FileRead::Read) {
        return opened;
    }
    image.size = file.size();
    if (!file.readUpTo(kExtendedHeaderEnd, image.bytes, reason)) {
        return FileRead::Refused;
    }
    const ByteReader header(image.bytes);
    const std::uint64_t headerSize = header.u16(0x02);
    const std::uint8_t sizeCode = header.u8(0x05);
    const std::uint64_t blockSize = sizeCode >= 1 && sizeCode <= 32 ? sizeCode * 1024u : 0;
    const std::uint64_t extent = headerSize + header.u16(0x0C) * blockSize;
    // At least the largest header a header size word can give, so that a header that gives
    // too small a size is still read as far as the checks look, and judged on its real bytes.
    constexpr std::uint64_t kLargestHeader = 0xFFFF;
    return file.readUpTo(std::max(extent, kLargestHeader), image.bytes, reason) ? FileRead::Read : FileRead::Refused;
}

} // namespace velkaro::storage::check
