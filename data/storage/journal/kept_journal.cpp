#include "data/storage/journal/kept_journal.h"

#include "data/storage/files/table_locks.h"

namespace velkaro::storage {

bool KeptJournal::isKept(File& found)
{
    FileStamp stamp;
    if (found.stamp(stamp) != 0)
        return false;
    return stamp.device == identity_.device && stamp.inode == identity_.inode && HoldsNoChange(found, stamp.size);
}

File* KeptJournal::confirm(FileSystem& fs, const std::string& path)
{
    if (!file_)
        return nullptr;
    // Opened by name: the kept file is ours only while the name still leads to it.
    std::unique_ptr<File> found;
    // A second name given to it since would receive the next change's original bytes.
    FileOwnership owner;
    if (fs.open(path, OpenFor::ReadingAndWriting, found) != 0 || !isKept(*found) || found->ownership(owner) != 0
        || owner.links != 1) {
        file_.reset();
        return nullptr;
    }
    return file_.get();
}

void KeptJournal::keep(std::unique_ptr<File> journal)
{
    file_.reset();
    if (journal && journal->stamp(identity_) == 0)
        file_ = std::move(journal);
}

void KeptJournal::close(FileSystem& fs, const std::string& path, File& table)
{
    if (!file_)
        return;
    if (table.lock(LockKind::Exclusive, TableLockOffset, 1, false) == 0) {
        std::unique_ptr<File> found;
        if (fs.open(path, OpenFor::Reading, found) == 0 && isKept(*found))
            fs.remove(path);
        UnlockTable(table);
    }
    file_.reset();
}

} // namespace velkaro::storage
