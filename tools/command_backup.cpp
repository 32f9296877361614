// backup [--force] FILE COPY: a consistent copy of a table and its index, taken while copies
// of the program may have the table open and change it.
//
// The table is opened as any program opens it (which rolls back a change that a stopped
// program left unfinished) and held for reading: the engine's shared lock keeps every change
// out while both files are read, so the two are one committed state of the table. The lock
// is let go before anything is written. The copy goes to temporary files beside COPY, is
// flushed, read back and checked (table_check.h), and only then renamed to COPY and its
// index; the folder is flushed last. An existing COPY is replaced only with --force.
#include "tools/command.h"

#include "data/errors.h"
#include "data/storage/check/table_check.h"
#include "data/storage/file_io.h"
#include "data/storage/table_paths.h"
#include "tools/command_line.h"
#include "tools/file_output.h"
#include "tools/table_session.h"

#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace velkaro::tool {
namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& reason)
{
    throw EDatabaseError(QString::fromStdString(path + ": " + reason));
}

// The files the engine opens for `path`: beside the real file when the path is a link.
storage::TablePaths RealTablePaths(const std::string& path)
{
    storage::TablePaths paths = storage::TablePathsOf(path);
    if (std::string real; storage::ThePosixFileSystem().resolve(paths.table, real) == 0 && real != paths.table)
        paths = storage::TablePathsOfFile(real);
    return paths;
}

// The whole of a file, read through the engine's file layer (which refuses anything but a
// regular file and, on a shared folder, reads past its client's caches).
std::string ReadTableFile(const std::string& path)
{
    storage::FileSystem& fs = storage::ThePosixFileSystem();
    std::unique_ptr<storage::File> file;
    if (const int error = fs.open(path, storage::OpenFor::Reading, file); error != 0)
        Fail(path, error == storage::NotRegularFileError ? "is not a regular file" : std::strerror(error));
    file->dropClientCaches();
    storage::FileStamp stamp;
    if (const int error = file->stamp(stamp); error != 0)
        Fail(path, std::strerror(error));
    std::string bytes(stamp.size, '\0');
    std::size_t done = 0;
    if (const int error = file->read(0, bytes.data(), bytes.size(), done); error != 0)
        Fail(path, std::strerror(error));
    if (done != bytes.size())
        Fail(path, "the file ended while it was read");
    return bytes;
}

// A file of the copy, written under a temporary name beside its final one until renamed.
class CopyFile {
public:
    CopyFile(std::string finalPath, mode_t mode) : finalPath_(std::move(finalPath)), temporary_(finalPath_ + ".XXXXXX")
    {
        const int fd = mkstemp(temporary_.data());
        if (fd < 0) {
            temporary_.clear();
            Fail(finalPath_, std::strerror(errno));
        }
        fd_ = fd;
        fchmod(fd_, mode & 0777);
    }
    ~CopyFile()
    {
        if (fd_ >= 0)
            close(fd_);
        if (!temporary_.empty())
            unlink(temporary_.c_str());
    }
    CopyFile(const CopyFile&) = delete;
    CopyFile& operator=(const CopyFile&) = delete;

    const std::string& temporaryPath() const { return temporary_; }

    // Writes and flushes the bytes, then reads them back and compares.
    void write(const std::string& bytes)
    {
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t step = ::write(fd_, bytes.data() + at, bytes.size() - at);
            if (step < 0 && errno == EINTR)
                continue;
            if (step < 0)
                Fail(finalPath_, std::strerror(errno));
            at += static_cast<std::size_t>(step);
        }
        if (fsync(fd_) != 0)
            Fail(finalPath_, std::strerror(errno));
        if (ReadWholeFile(temporary_) != bytes)
            Fail(finalPath_, "the copy reads back other bytes than were written");
    }

    void rename()
    {
        if (::rename(temporary_.c_str(), finalPath_.c_str()) != 0)
            Fail(finalPath_, std::strerror(errno));
        temporary_.clear();
    }

private:
    std::string finalPath_;
    std::string temporary_;
    int fd_ = -1;
};

mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_mode : 0644;
}

// Refuses a COPY that is one of the table's own files, that is there (without --force), or
// that is no regular file (a link is replaced, not followed).
void CheckTarget(const std::string& target, const storage::TablePaths& source, const std::string& sourceIndex, bool force)
{
    struct stat link {};
    if (lstat(target.c_str(), &link) != 0) {
        if (errno != ENOENT)
            Fail(target, std::strerror(errno));
        return;
    }
    struct stat reached {};
    const bool reaches = stat(target.c_str(), &reached) == 0;
    for (const std::string& own : {source.table, sourceIndex}) {
        struct stat ownStatus {};
        if (reaches && stat(own.c_str(), &ownStatus) == 0 && reached.st_dev == ownStatus.st_dev && reached.st_ino == ownStatus.st_ino)
            Fail(target, "is a file of the table itself");
    }
    if (!force)
        Fail(target, "exists already; give --force to replace it");
    if (!S_ISREG(link.st_mode) && !S_ISLNK(link.st_mode))
        Fail(target, "is not a regular file");
}

int RunBackup(const Arguments& arguments, CommandStreams& streams)
{
    const CommandLine commandLine(arguments, {{"--force", false}});
    commandLine.expectOperands(2, 2);
    const std::string& path = commandLine.operands()[0];
    const storage::TablePaths source = RealTablePaths(path);
    const storage::TablePaths copy = storage::TablePathsOf(commandLine.operands()[1]);
    const bool force = commandLine.has("--force");

    std::string table;
    std::string index;
    std::string sourceIndex;
    {
        // Opened as a program that may write opens it, so that an unfinished change is rolled
        // back first; a user who may only read it gets the table as it is, if nothing is
        // pending.
        std::unique_ptr<TableSession> session;
        if (access(source.table.c_str(), W_OK) == 0)
            session = std::make_unique<TableSession>(path, storage::OpenMode::ReadWrite, storage::ShareMode::Shared, std::string_view(), streams.passwords);
        else
            session = std::make_unique<TableSession>(path, storage::OpenMode::ReadOnly, storage::ShareMode::Shared, std::string_view(), streams.passwords);
        sourceIndex = storage::FindIndexFile(storage::ThePosixFileSystem(), source);
        if (sourceIndex.empty())
            sourceIndex = source.index;
        CheckTarget(copy.table, source, sourceIndex, force);
        CheckTarget(copy.index, source, sourceIndex, force);
        // The hold for reading: the table lock shared, so that no change of anyone runs while
        // both files are read.
        session->check(session->engine().beginReadBurst(session->cursor()));
        try {
            table = ReadTableFile(source.table);
            index = ReadTableFile(sourceIndex);
        } catch (...) {
            session->engine().endReadBurst(session->cursor());
            throw;
        }
        session->engine().endReadBurst(session->cursor());
    }

    CopyFile tableCopy(copy.table, ModeOf(source.table));
    CopyFile indexCopy(copy.index, ModeOf(sourceIndex));
    tableCopy.write(table);
    indexCopy.write(index);
    const storage::check::CheckResult checked = storage::check::CheckTable(tableCopy.temporaryPath(), indexCopy.temporaryPath());
    if (!checked.problems.empty()) {
        std::string message = "the copy does not pass the check, so none was made; 'velkaro-table check " + path + "' tells more:";
        for (const storage::check::Problem& problem : checked.problems)
            message += "\n" + problem.message;
        Fail(copy.table, message);
    }
    // The index first: a table whose index is missing or older gets it made again at open.
    indexCopy.rename();
    tableCopy.rename();
    if (const int error = storage::ThePosixFileSystem().syncFolder(copy.folder); error != 0)
        Fail(copy.folder, std::strerror(error));
    streams.out << "Backed up " << path << " to " << copy.table << " and " << copy.index << " (" << table.size() + index.size()
                << " bytes).\n";
    return 0;
}

} // namespace

const Command& BackupCommand()
{
    static const Command command{
        "backup",
        "backup [--force] FILE COPY",
        "Copy table FILE and its primary index to COPY, consistently, while others use it.",
        "Opens FILE as the program opens it (a change left unfinished by a stopped program is\n"
        "rolled back first) and reads the table file and its index under the table's shared\n"
        "lock, so that the copy is one committed state of the table even while copies of the\n"
        "program change it; they wait for the few milliseconds the reading takes. The copy is\n"
        "written beside COPY under temporary names, flushed to the disk, read back and checked\n"
        "as 'velkaro-table check' checks a table; only a copy that passes is renamed to COPY\n"
        "(\".db\" added when it has no extension) and its index (\".px\"). An existing COPY is\n"
        "never replaced unless --force is given; the table's own files never.\n",
        &RunBackup,
    };
    return command;
}

} // namespace velkaro::tool
