#include "tools/file_output.h"

#include "data/errors.h"

#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velkaro::tool {
namespace {

[[noreturn]] void ThrowFileError(const std::string& path, const std::string& reason)
{
    throw EDatabaseError(QString::fromStdString(path + ": " + reason));
}

[[noreturn]] void ThrowErrno(const std::string& path, int error) { ThrowFileError(path, std::strerror(error)); }

// Writes all of `content` to an open descriptor; the errno of the first failure, else 0.
int WriteAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t step = write(fd, content.data(), content.size());
        if (step < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        content.remove_prefix(static_cast<std::size_t>(step));
    }
    return 0;
}

// A socket cannot be opened as a file: the text is sent over a stream connection to it.
int OpenSocket(const std::string& path, int& fd)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    return 0;
}

// A device, FIFO or socket: written into as it is.
void WriteInPlace(const std::string& path, const struct stat& status, std::string_view content)
{
    int fd = -1;
    if (S_ISSOCK(status.st_mode)) {
        if (const int error = OpenSocket(path, fd); error != 0)
            ThrowErrno(path, error);
    } else {
        // No O_TRUNC: truncating means nothing to a device or a FIFO.
        fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            ThrowErrno(path, errno);
    }
    int error = WriteAll(fd, content);
    if (close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        ThrowErrno(path, error);
}

// The regular file (or the name of a new one) that `target` stands for, every symbolic link
// followed. Throws for a link that leads nowhere.
std::string FileToReplace(const std::string& target)
{
    struct stat link {};
    if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return target;
    char real[PATH_MAX];
    if (realpath(target.c_str(), real) == nullptr) {
        if (errno == ENOENT)
            ThrowFileError(target, "the symbolic link points to nothing");
        ThrowErrno(target, errno);
    }
    return real;
}

// Gives the new file the owner, group and permission bits of the one it replaces. An owner or
// group the user may not give is left as the system made it; the permission bits come last,
// since a change of owner clears the set-user-ID and set-group-ID bits.
void KeepOwnership(int fd, const struct stat& old)
{
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Neither the owner nor the group may be given: the user's own stay.
    }
    fchmod(fd, old.st_mode & 07777);
}

void ReplaceFile(const std::string& target, std::string_view content)
{
    const std::string file = FileToReplace(target);
    struct stat old {};
    const bool exists = stat(file.c_str(), &old) == 0;
    if (exists && access(file.c_str(), W_OK) != 0)
        ThrowErrno(target, errno);
    QSaveFile output(QString::fromStdString(file));
    if (!output.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        ThrowFileError(target, output.errorString().toStdString());
    if (exists)
        KeepOwnership(output.handle(), old);
    // Written through the descriptor, which tells the system's reason for a failure; the
    // commit then flushes the file to the disk and renames it over the target.
    if (const int error = WriteAll(output.handle(), content); error != 0) {
        output.cancelWriting();
        ThrowErrno(target, error);
    }
    if (!output.commit())
        ThrowFileError(target, output.errorString().toStdString());
}

} // namespace

void WriteOutput(const std::string& target, std::string_view content)
{
    if (target == StandardStream) {
        if (const int error = WriteAll(STDOUT_FILENO, content); error != 0)
            ThrowErrno("standard output", error);
        return;
    }
    struct stat status {};
    if (stat(target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            ThrowErrno(target, EISDIR);
        // The file standard output is open on (/dev/stdout, say): written through it, so
        // that what the caller redirected it to gets the text, in the caller's mode.
        struct stat output {};
        if (fstat(STDOUT_FILENO, &output) == 0 && output.st_dev == status.st_dev && output.st_ino == status.st_ino) {
            if (const int error = WriteAll(STDOUT_FILENO, content); error != 0)
                ThrowErrno(target, error);
            return;
        }
        if (!S_ISREG(status.st_mode)) {
            WriteInPlace(target, status, content);
            return;
        }
    }
    ReplaceFile(target, content);
}

std::string ReadWholeFile(const std::string& path)
{
    const bool standardInput = path == StandardStream;
    const std::string name = standardInput ? "standard input" : path;
    const int fd = standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ThrowErrno(name, errno);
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
            if (!standardInput)
                close(fd);
            ThrowErrno(name, error);
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    if (!standardInput)
        close(fd);
    return content;
}

} // namespace velkaro::tool
