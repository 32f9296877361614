/*
 * Takes the shared table lock for reading and keeps it across nested bursts. begin() and end()
 * count the depth, while holding_ records whether the lock is this object's to give back; a burst
 * begun with the table already held takes none. release() and retake() drop and regain the hold
 * around a change without altering the depth.
 */
#include "data/storage/reading/read_bursts.h"

#include "data/storage/reading/hot_journal.h"
#include "data/storage/files/table_locks.h"

namespace velkaro::storage {

Status HoldForReading(const TableFiles& files, TableReader& reader)
{
    if (Status s = files.lockTable(*files.db, LockKind::Shared, !files.readOnly, Result::ReadError); !s.ok())
        return s;
    // While this lock is held no change is under way, so a journal now is a hot one.
    if (files.journalExists()) {
        // RecoverHotJournal() takes the lock exclusively itself, so the shared one has to go
        // first.
        UnlockTable(*files.db);
        if (Status s = RecoverHotJournal(files, reader); !s.ok())
            return s;
        if (Status s = files.lockTable(*files.db, LockKind::Shared, !files.readOnly, Result::ReadError); !s.ok())
            return s;
    }
    reader.bypassClientCaches();
    Status s = reader.refresh(false);
    if (!s.ok())
        UnlockTable(*files.db);
    return s;
}

ReadBursts::~ReadBursts()
{
    if (holding_)
        UnlockTable(*files_.db);
}

Status ReadBursts::begin(bool tableHeld)
{
    if (depth_ == 0 && !tableHeld) {
        // A failure returns before the depth is raised, so a failed begin() must not be paired
        // with end().
        if (Status s = HoldForReading(files_, reader_); !s.ok())
            return s;
        holding_ = true;
    }
    ++depth_;
    return Status();
}

Status ReadBursts::end()
{
    if (depth_ == 0)
        return files_.failure(Result::InvalidArgument, "No read burst is open.");
    if (--depth_ == 0 && holding_) {
        UnlockTable(*files_.db);
        holding_ = false;
    }
    return Status();
}

void ReadBursts::release()
{
    if (!holding_)
        return;
    UnlockTable(*files_.db);
    holding_ = false;
}

void ReadBursts::retake()
{
    if (depth_ > 0 && !holding_)
        holding_ = HoldForReading(files_, reader_).ok();
}

} // namespace velkaro::storage
