#include "data/storage/table/write_policy.h"

#include "data/storage/files/companion_check.h"
#include "data/storage/files/companion_permissions.h"
#include "data/storage/table_paths.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace velkaro::storage {

namespace {

// Secondary index files of the table: <stem>.Xnn, .Ynn, .XGn, .YGn in any letter case.
bool HasSecondaryIndexes(FileSystem& fs, const TablePaths& paths)
{
    std::vector<std::string> names;
    if (fs.list(paths.folder, names) != 0)
        return false;
    const std::string stem = LowerAscii(paths.stem) + ".";
    for (const std::string& name : names) {
        const std::string l = LowerAscii(name);
        if (l.size() == stem.size() + 3 && l.compare(0, stem.size(), stem) == 0) {
            const char kind = l[stem.size()];
            if (kind == 'x' || kind == 'y')
                return true;
        }
    }
    return false;
}

// Failures that say the file may not be written, as against failures of the system.
bool RefusesWriting(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
}

} // namespace

Status OpenForWriting(TableFiles& files, const TablePaths& paths, const TableLayout& layout)
{
    FileSystem& fs = *files.fileSystem;
    if (layout.needsRepair)
        return files.failure(Result::TableNeedsRepair);
    // Reasons the table can be read but must not be written.
    std::string reason;
    if (layout.writeProtected)
        reason = "The table is write-protected.";
    else if (HasSecondaryIndexes(fs, paths))
        reason = "The table has secondary index files, which this program cannot keep up to date.";
    else if (!layout.byteOrderedKeys())
        reason = "The table's sort order for text keys is not supported for writing.";
    else if (fs.canWrite(paths.folder) != 0)
        reason = "The folder of the table may not be written.";
    std::unique_ptr<File> writableDb;
    std::unique_ptr<File> writablePx;
    if (reason.empty()) {
        if (int e = fs.open(paths.table, OpenFor::ReadingAndWriting, writableDb)) {
            if (!RefusesWriting(e))
                return files.ioFailure(Result::ReadError, e);
            reason = "The table file may not be written.";
        }
    }
    if (reason.empty()) {
        const bool missing = files.indexPath.empty();
        if (missing)
            files.indexPath = paths.index;
        int e = fs.open(files.indexPath, missing ? OpenFor::CreatingPrivate : OpenFor::ReadingAndWriting, writablePx);
        if (e == 0 && missing)
            ShareLikeTable(*writablePx, files.journal.table, Companion::Index);
        else if (e == EEXIST)
            e = fs.open(files.indexPath, OpenFor::ReadingAndWriting, writablePx);
        if (e != 0) {
            if (!RefusesWriting(e))
                return files.ioFailure(missing ? Result::WriteError : Result::ReadError, e, true);
            reason = "The primary index file may not be written.";
        }
        // Neither the index file nor the lock holder file is written through a second name,
        // and nothing but a regular file stands at the lock holder file's name
        // (companion_check.h).
        if (e == 0) {
            if (int n = CompanionNameError(*writablePx))
                return CompanionRefusal(Result::ReadError, n, files.indexPath).inContext(files.context);
        }
        const std::string locks = paths.table + "-locks";
        std::unique_ptr<File> holders;
        int h = fs.open(locks, OpenFor::Reading, holders);
        if (h == 0)
            h = CompanionNameError(*holders);
        if (RefusesCompanion(h))
            return CompanionRefusal(Result::ReadError, h, locks).inContext(files.context);
    }
    if (!reason.empty())
        return files.failure(Result::ReadableOnly, reason);
    files.db = std::move(writableDb);
    files.px = std::move(writablePx);
    files.readOnly = false;
    return Status();
}

} // namespace velkaro::storage
