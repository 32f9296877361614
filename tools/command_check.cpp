// check FILE: validates the table file and its primary index byte by byte.
#include "tools/command.h"

#include "data/storage/check/table_check.h"
#include "data/storage/file_io.h"
#include "data/storage/result_codes.h"
#include "data/storage/table_locks.h"
#include "data/storage/table_paths.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>

namespace velkaro::tool {
namespace {

// The table's shared lock, as every reader of the table takes it, held while the files are
// read: a change under way in another process finishes first, so the check sees the table
// whole, before or after it (or, after a crash, with its hot journal, which it judges as
// rolled back). Waits as long as a reader of the engine waits. A table file that cannot be
// opened is left to the checker, which says what it is.
class SharedTableLock {
public:
    explicit SharedTableLock(const std::string& table)
    {
        if (storage::ThePosixFileSystem().open(table, storage::OpenFor::Reading, file_) != 0) {
            file_.reset();
            return;
        }
        const storage::Status locked = storage::LockTable(*file_, storage::LockKind::Shared, false,
                                                          std::chrono::seconds(10), storage::Result::ReadError);
        if (!locked.ok()) {
            std::string message = "Cannot check " + table + "\n" + std::string(storage::ResultText(locked.code()));
            for (const std::string& detail : locked.details())
                message += "\n" + detail;
            file_.reset();
            throw std::runtime_error(message);
        }
    }
    ~SharedTableLock()
    {
        if (file_)
            storage::UnlockTable(*file_);
    }
    SharedTableLock(const SharedTableLock&) = delete;
    SharedTableLock& operator=(const SharedTableLock&) = delete;

private:
    std::unique_ptr<storage::File> file_;
};

int RunCheck(const Arguments& arguments, CommandStreams& streams)
{
    ExpectOperands(arguments, 1, 1);
    // The files the engine would open for this path (".db" added, the index in any letter case,
    // beside the real file when the path is a symbolic link).
    storage::TablePaths paths = storage::TablePathsOf(arguments[0]);
    // (A link to something that is no regular file is judged as given, under its own name.)
    std::error_code error;
    if (std::string real; storage::ThePosixFileSystem().resolve(paths.table, real) == 0 && real != paths.table
                          && std::filesystem::is_regular_file(real, error))
        paths = storage::TablePathsOfFile(real);
    storage::check::CheckResult result;
    {
        const SharedTableLock lock(paths.table);
        const std::string index = storage::FindIndexFile(storage::ThePosixFileSystem(), paths);
        result = storage::check::CheckTable(paths.table, index.empty() ? paths.index : index);
    }
    const std::vector<storage::check::Problem>& problems = result.problems;
    for (const storage::check::Problem& note : result.notes) {
        streams.out << note.line() << '\n';
    }
    for (const storage::check::Problem& problem : problems) {
        streams.out << problem.line() << '\n';
    }
    if (problems.empty()) {
        streams.out << arguments[0] << ": no problems found\n";
        return 0;
    }
    streams.err << "velkaro-table check: " << problems.size() << " problem" << (problems.size() == 1 ? "" : "s") << " found in "
                << arguments[0] << '\n';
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
        "and the primary index against the table. Prints each problem on its own line and\n"
        "exits with 0 only when there is none. Notes (\"note:\") tell what the file format\n"
        "allows and a reader ignores, and a change pending in the table's journal: the files\n"
        "are then checked as its rollback at the next open will leave them. The files are read\n"
        "under the table's shared lock, as every reader reads them: a change another program\n"
        "is writing finishes first (the check waits up to 10 seconds for it).\n",
        &RunCheck,
    };
    return command;
}

} // namespace velkaro::tool
