#include "tools/file_output.h"

#include "data/errors.h"

#include <QString>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkaro::tool {
namespace {

[[noreturn]] void ThrowFileError(const std::string& what, const std::string& path, int error)
{
    throw EDatabaseError(QString::fromStdString(what + " " + path + ": " + std::strerror(error)));
}

} // namespace

void WriteFileAtomically(const std::string& path, std::string_view content)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        ThrowFileError("Cannot write", path, errno);
    }
    auto failWith = [&](int error) {
        close(fd);
        unlink(temporary.c_str());
        ThrowFileError("Cannot write", path, error);
    };
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t step = write(fd, content.data() + written, content.size() - written);
        if (step < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWith(errno);
        }
        written += static_cast<std::size_t>(step);
    }
    // mkstemp makes the file private; an exported file gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0 || fsync(fd) != 0) {
        failWith(errno);
    }
    if (close(fd) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        ThrowFileError("Cannot write", path, error);
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        ThrowFileError("Cannot write", path, error);
    }
}

std::string ReadWholeFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ThrowFileError("Cannot read", path, errno);
    }
    std::string content;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            close(fd);
            ThrowFileError("Cannot read", path, error);
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return content;
}

} // namespace velkaro::tool
