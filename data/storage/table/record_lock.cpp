/*
 * Turns each key into one byte offset and uses a lock on that byte of the table file as the
 * record's lock. Two keys can share an offset, so held locks are compared by offset as well as by
 * key. The key held and the lock proof's generation at the time of locking are remembered
 * together, for a later confirm. Holder announcements stay off until announceHolders has run, and
 * every use of them tests for that first.
 */
#include "data/storage/table/record_lock.h"

#include "data/storage/files/table_locks.h"
#include "data/storage/protection/cipher_file.h"

#include <cerrno>

namespace velkaro::storage {

namespace {

// The lock byte of a record: named by the key itself, or in a protected table by its keyed
// name, so that neither the lock nor the holder file beside the table shows a key.
std::uint64_t LockOffsetOf(const TableFiles& files, const Key& key)
{
    if (files.cipher && files.cipher->cipher)
        return RecordLockOffset(files.cipher->cipher->lockName(key));
    return RecordLockOffset(key);
}

} // namespace

RecordLock::~RecordLock()
{
    unlock();
}

void RecordLock::announceHolders()
{
    holders_ = std::make_unique<RecordLockHolders>(*files_.fileSystem, files_.path, *files_.db);
}

Status RecordLock::lock(const Key& key)
{
    if (holds(key))
        return Status();
    if (files_.readOnly)
        return files_.failure(Result::TableIsReadOnly);
    const std::uint64_t offset = LockOffsetOf(files_, key);
    // Going on would take the byte already held and then free it in unlock(). The generation and
    // the announcement belong to the byte, so both stay as they are.
    if (lockedKey_ && LockOffsetOf(files_, *lockedKey_) == offset) {
        lockedKey_ = key; // two keys that share a lock byte
        return Status();
    }
    if (int e = files_.db->lock(LockKind::Exclusive, offset, 1, false)) {
        if (e == EAGAIN)
            return files_.failure(Result::RecordLocked).namingHolder(holderOf(key));
        return files_.ioFailure(Result::ReadError, e);
    }
    // The old lock goes only once the new byte is held, so a refusal above leaves the old lock in
    // place.
    unlock();
    lockedKey_ = key;
    lockedUnder_ = files_.proof ? files_.proof->generation() : 0;
    if (holders_) {
        // When the announcement fails, this open ends with no record lock, as the former one is
        // already given up.
        if (Status s = holders_->announce(offset); !s.ok()) {
            unlock();
            return s.inContext(files_.context);
        }
    }
    return Status();
}

Status RecordLock::confirm()
{
    // A lock taken under generation 3 needs nothing while the generation is still 3; at 4 the
    // steps below run.
    if (!lockedKey_ || !files_.proof || files_.proof->generation() == lockedUnder_)
        return Status();
    const Key key = *lockedKey_;
    const std::uint64_t offset = RecordLockOffset(key);
    if (int e = files_.db->lock(LockKind::Exclusive, offset, 1, false)) {
        // Not this open's any more.
        if (holders_)
            holders_->withdraw();
        lockedKey_.reset();
        if (e == EAGAIN)
            return files_.failure(Result::RecordLocked).namingHolder(holderOf(key));
        return files_.ioFailure(Result::ReadError, e);
    }
    lockedUnder_ = files_.proof->generation();
    if (holders_)
        holders_->announce(offset);
    return Status();
}

void RecordLock::unlock()
{
    if (lockedKey_ && files_.db) {
        // Withdrawn before the byte is freed, so that the file does not name this open for a lock
        // another may already have.
        if (holders_)
            holders_->withdraw();
        files_.db->lock(LockKind::Unlock, LockOffsetOf(files_, *lockedKey_), 1, false);
    }
    lockedKey_.reset();
}

std::optional<LockHolder> RecordLock::holderOf(const Key& key)
{
    if (!holders_)
        return std::nullopt;
    return holders_->holderOf(LockOffsetOf(files_, key));
}

void RecordLock::announceTableLock()
{
    if (holders_)
        holders_->announce(TableLockOffset);
}

void RecordLock::withdrawTableLock()
{
    if (!holders_)
        return;
    holders_->withdraw();
    if (lockedKey_)
        holders_->announce(LockOffsetOf(files_, *lockedKey_));
}

std::optional<LockHolder> RecordLock::tableLockHolder()
{
    if (!files_.db)
        return std::nullopt;
    if (holders_)
        return holders_->holderOf(TableLockOffset);
    // An open for reading only announces nothing, but may look.
    RecordLockHolders lookup(*files_.fileSystem, files_.path, *files_.db);
    return lookup.holderOf(TableLockOffset);
}

bool RecordLock::lockedElsewhere(const Key& key)
{
    if (holds(key) || files_.readOnly)
        return false;
    const std::uint64_t offset = LockOffsetOf(files_, key);
    // The probe below ends by unlocking the byte, which would give up this open's own lock.
    if (lockedKey_ && LockOffsetOf(files_, *lockedKey_) == offset)
        return false; // a hash collision with our own lock
    // Tests by taking the lock without waiting; only EAGAIN counts as held elsewhere, and a lock
    // gained is released at once.
    if (files_.db->lock(LockKind::Exclusive, offset, 1, false) == EAGAIN)
        return true;
    files_.db->lock(LockKind::Unlock, offset, 1, false);
    return false;
}

} // namespace velkaro::storage
