#include "data/storage/reading/hot_journal.h"

#include "data/storage/journal/commit_token.h"
#include "data/storage/layout/table_header.h"
#include "data/storage/files/table_locks.h"

#include <cerrno>
#include <functional>
#include <memory>

namespace velkaro::storage {

namespace {

// With the table write lock held on `db`: rolls the journal back, looking again for a while
// when a shared folder's client shows a journal that is not a hot one.
Status RollBackUnderLock(const TableFiles& files, File& db, File* px, Recovery& outcome)
{
    // On a shared folder a journal the client still serves may be one whose change committed
    // long since: the state it saved is then among the token's earlier states, and rolling it
    // back would undo committed changes.
    std::function<bool(const JournalImage&)> mayRollBack;
    if (db.onSharedFileSystem() && files.token) {
        mayRollBack = [&files](const JournalImage& image) {
            for (const SavedRange& range : image.ranges) {
                if (range.file == TargetFile::Table && range.offset == 0 && range.bytes.size() >= HeaderProbeSize)
                    return files.token->judgeTableFile(TableFileView(range.bytes.data(), range.bytes.size(),
                                                                     image.tableSize))
                           != CommitToken::Verdict::Stale;
            }
            return true;
        };
    }
    for (std::size_t attempt = 0;; ++attempt) {
        if (Status s = RecoverJournal(files.journal, db, px, outcome, mayRollBack); !s.ok())
            return s.inContext(files.context);
        if (outcome != Recovery::Stale)
            return Status();
        if (!PauseBeforeReadingAgain(attempt))
            return files.staleFolder();
    }
}

} // namespace

Status RecoverHotJournal(const TableFiles& files, TableReader& reader)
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
            UnlockTable(*files.db);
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
    Status recovered = RollBackUnderLock(files, *db, px, outcome);
    UnlockTable(*db);
    reader.forget();
    return recovered;
}

Status RecoverBeforeChange(const TableFiles& files, Recovery& outcome)
{
    outcome = Recovery::NoJournal;
    return RollBackUnderLock(files, *files.db, files.px.get(), outcome);
}

} // namespace velkaro::storage
