// The record lock of one open: at most one record at a time, a byte of the table file's lock
// range per key (table_locks.h), refused at once when another open holds it. An open that
// may write says in the lock holder file which lock it holds (record_lock_holders.h), so that
// a refusal can name the holder. Opens for reading only take no record locks.
#pragma once

#include "data/storage/layout/data_block.h"
#include "data/storage/files/record_lock_holders.h"
#include "data/storage/status.h"
#include "data/storage/journal/table_files.h"

#include <memory>
#include <optional>
#include <string>

namespace velkaro::storage {

class RecordLock {
public:
    explicit RecordLock(const TableFiles& files) : files_(files) {}
    // Releases the lock it still holds.
    ~RecordLock();
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

    // Once the table file is open for writing: announces the locks taken from now on.
    void announceHolders();

    // Locks the record with this key, giving up the lock held before. RecordLocked (naming
    // the holder when known) when another open holds it; TableIsReadOnly for an open for
    // reading only; the refusal of a lock holder file that is a link or no regular file.
    Status lock(const Key& key);
    void unlock();
    // Before a change relies on the lock held: one taken under a witness of the lock proof
    // (lock_proof.h) that has since been replaced may be gone from the server, and is taken
    // again; RecordLocked (naming the holder) when another open has it now, and then this open
    // holds no record lock any more.
    Status confirm();
    bool holds(const Key& key) const { return lockedKey_ && *lockedKey_ == key; }
    // Whether another open holds the lock on this key.
    bool lockedElsewhere(const Key& key);
    // The open that holds this key's lock, when known.
    std::optional<LockHolder> holderOf(const Key& key);

    // While a transaction of this open holds the table write lock: says so in the lock
    // holder file (best effort; a record lock taken meanwhile is announced in its place).
    void announceTableLock();
    // Before the transaction releases the table write lock; the record lock held, if any, is
    // announced again.
    void withdrawTableLock();
    // The open whose transaction holds the table write lock, when known.
    std::optional<LockHolder> tableLockHolder();

private:
    const TableFiles& files_;
    std::optional<Key> lockedKey_;
    std::uint64_t lockedUnder_ = 0; // the lock proof's generation when the lock was taken
    std::unique_ptr<RecordLockHolders> holders_;
};

} // namespace velkaro::storage
