// check FILE: validates the table file and its primary index byte by byte.
#include "tools/command.h"

#include "data/storage/check/table_check.h"
#include "data/storage/file_io.h"
#include "data/storage/result_codes.h"
#include "data/storage/table_paths.h"
#include "data/storage/table_read_lock.h"

#include <cerrno>
#include <memory>
#include <ostream>
#include <stdexcept>

namespace velkaro::tool {
namespace {

// Whether `path` (no symbolic link in its last part) names a regular file: one that opens, or
// that this user may not read.
bool IsRegularFile(storage::FileSystem& fileSystem, const std::string& path)
{
    std::unique_ptr<storage::File> file;
    const int error = fileSystem.open(path, storage::OpenFor::Reading, file);
    return error == 0 || error == EACCES;
}

int RunCheck(const Arguments& arguments, CommandStreams& streams)
{
    const std::string file = ExpectOperands(arguments, 1, 1)[0];
    // The files the engine would open for this path (".db" added, the index in any letter case,
    // beside the real file when the path is a symbolic link).
    storage::FileSystem& fileSystem = storage::ThePosixFileSystem();
    storage::TablePaths paths = storage::TablePathsOf(file);
    // (A link to something that is no regular file is judged as given, under its own name.)
    if (std::string real; fileSystem.resolve(paths.table, real) == 0 && real != paths.table && IsRegularFile(fileSystem, real))
        paths = storage::TablePathsOfFile(real);
    // Read under the table's shared lock, as every reader reads it: a change another program
    // is writing finishes first. A table file that does not open is judged by the checker,
    // which says what it is.
    storage::TableReadLock lock;
    if (const storage::Status locked = lock.take(fileSystem, paths.table); locked == storage::Result::TableLocked) {
        std::string message = file + ": " + std::string(storage::ResultText(locked.code()));
        for (const std::string& detail : locked.details())
            message += "\n" + detail;
        throw std::runtime_error(message);
    }
    const std::string index = storage::FindIndexFile(fileSystem, paths);
    // Through a caching client (a shared folder's), judge the bytes the server has, not what
    // this workstation read before another one's change.
    for (const std::string& path : {paths.table, index.empty() ? paths.index : index, paths.table + "-journal"})
        storage::TableReadLock::dropClientCaches(fileSystem, path);
    const storage::check::CheckResult result =
        storage::check::CheckTable(paths.table, index.empty() ? paths.index : index);
    lock.release();
    const std::vector<storage::check::Problem>& problems = result.problems;
    for (const storage::check::Problem& note : result.notes) {
        streams.out << note.line() << '\n';
    }
    for (const storage::check::Problem& problem : problems) {
        streams.out << problem.line() << '\n';
    }
    if (problems.empty()) {
        streams.out << file << ": no problems found\n";
        return 0;
    }
    if (result.unreadable) {
        // The check could not be made: exit code 2, as for a file the tool cannot read.
        streams.err << "velkaro-table check: " << file << ": cannot be read, so it cannot be checked\n";
        return 2;
    }
    streams.err << "velkaro-table check: " << problems.size() << " problem" << (problems.size() == 1 ? "" : "s") << " found in "
                << file << '\n';
    return 1;
}

} // namespace

const Command& CheckCommand()
{
    static const Command command{
        "check",
        "check FILE",
        "Check table FILE and its primary index against the file format.",
        "Reads both files byte by byte, without the storage engine: header fields, block\n"
        "chain, block counts, key order within and across blocks, stored values, free list,\n"
        "and the primary index against the table. Prints each problem on its own line. Exit\n"
        "code 0 when there is none, 1 when there are problems, 2 when the table file (or its\n"
        "index or journal) cannot be read at all: missing, no regular file, a read error.\n"
        "Notes (\"note:\") tell what the file format allows and a reader ignores, and a change\n"
        "pending in the table's journal: the files are then checked as its rollback at the\n"
        "next open will leave them. The files are read under the table's shared lock, as every\n"
        "reader reads them: a change another program is writing finishes first (the check\n"
        "waits up to 10 seconds for it).\n",
        &RunCheck,
    };
    return command;
}

} // namespace velkaro::tool
