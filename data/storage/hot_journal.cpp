#include "data/storage/hot_journal.h"

#include "data/storage/table_locks.h"

#include <cerrno>
#include <memory>

namespace velkaro::storage {

Status recoverHotJournal(const TableFiles& files, TableReader& reader)
{
    // The rollback writes both files, so it needs them open for writing: an open for reading
    // only opens them again for the rollback if it may.
    File* db = files.db.get();
    File* px = files.px.get();
    std::unique_ptr<File> ownDb;
    std::unique_ptr<File> ownPx;
    if (files.readOnly) {
        const std::string unfinished = "File: " + files.journal.path;
        if (files.fileSystem->open(files.path, OpenFor::ReadingAndWriting, ownDb) != 0) {
            // Only a journal that outlives every change under way is left unfinished.
            if (Status s = files.lockTable(*files.db, LockKind::Shared, false, Result::ReadError); !s.ok())
                return s;
            const bool hot = files.journalExists();
            unlockTable(*files.db);
            if (!hot)
                return Status();
            // What stands in the journal's place may have words of its own (a folder, a link,
            // a pipe); a journal proper is a change left unfinished.
            std::unique_ptr<File> journal;
            const int e = files.fileSystem->open(files.journal.path, OpenFor::Reading, journal);
            if (e == 0 || e == EACCES || e == EPERM)
                return files.failure(Result::UnfinishedChange, unfinished);
            if (e == ENOENT)
                return Status();
            return Status::fromSystem(Result::UnfinishedChange, e).inContext(files.context).addDetail(unfinished);
        }
        if (!files.indexPath.empty()) {
            const int e = files.fileSystem->open(files.indexPath, OpenFor::ReadingAndWriting, ownPx);
            if (e != 0 && e != ENOENT) {
                // An index file that may not be written leaves the change unfinished; one
                // that is refused for what it is (a link, a folder) is named.
                Status s = Status::fromSystem(Result::UnfinishedChange, e).inContext(files.context);
                const bool named = s == Result::UnfinishedChange;
                return std::move(s.addDetail(named ? unfinished : "File: " + files.indexPath));
            }
        }
        db = ownDb.get();
        px = ownPx.get();
    }
    if (Status s = files.lockTable(*db, LockKind::Exclusive, true, Result::ReadError); !s.ok())
        return s;
    Recovery outcome = Recovery::NoJournal;
    Status recovered = recoverJournal(files.journal, *db, px, outcome);
    unlockTable(*db);
    reader.forget();
    return recovered.inContext(files.context);
}

Status recoverBeforeChange(const TableFiles& files, Recovery& outcome)
{
    outcome = Recovery::NoJournal;
    return recoverJournal(files.journal, *files.db, files.px.get(), outcome).inContext(files.context);
}

} // namespace velkaro::storage
