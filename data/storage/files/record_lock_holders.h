// Who holds a record lock: a small side file beside the table where each open that takes a
// record lock says which lock it holds, so that a refused open can name the holder's user,
// workstation and process. OFD locks themselves report no process.
//
// Name: the table file's name with "-locks" appended ("Robe.db" -> "Robe.db-locks").
// Layout: slots of 64 bytes, slot i at offset 64 * i (i < 4096):
//   0x00  4  magic "VLKH" (all zero: the slot says nothing)
//   0x04  4  u32 process id (on the holder's workstation)
//   0x08  8  u64 offset of the record lock byte held (table_locks.h)
//   0x10 32  user name, NUL-padded
//   0x30 16  host name of the holder's workstation (up to its first dot, at most 15
//            bytes), NUL-padded; all zero when unknown
// The commit token (commit_token.h) follows the slots, at 0x40000.
//
// Trust: an open owns slot i while it holds the byte HolderSlotBase + i of the table file
// exclusively, which it does from its first record lock until it closes (a crash releases it
// with the rest of its locks). A holder writes its slot after taking a record lock and clears
// it before releasing the lock. A slot is believed only while its owner byte is held and it
// names the very lock byte that was refused, so a slot left by a crashed or moved-on process
// is never reported. The file holds no table data: it is never journaled, and flushed only on
// a shared folder (so that another workstation reads the slot), and losing it only loses the
// names. It is created with the table file's permissions (companion_permissions.h) and never
// reached through a symbolic link.
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/lock_holder.h"
#include "data/storage/status.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velkaro::storage {

class RecordLockHolders {
public:
    // `table` is the open's table file (open for writing), on which the slot byte is locked.
    RecordLockHolders(FileSystem& fileSystem, std::string tablePath, File& table);
    ~RecordLockHolders();
    RecordLockHolders(const RecordLockHolders&) = delete;
    RecordLockHolders& operator=(const RecordLockHolders&) = delete;

    // Says that this open now holds the record lock at `lockOffset`. Best effort, but for a
    // lock holder file that is refused for what it is (a symbolic link, a folder, no regular
    // file): that failure, naming the file.
    Status announce(std::uint64_t lockOffset);
    // Says that it holds none (before the lock is released).
    void withdraw();
    // Another open that holds the lock at `lockOffset` (its host empty when the slot names
    // none); nothing when no live slot says so.
    std::optional<LockHolder> holderOf(std::uint64_t lockOffset);

private:
    // 0 once this open owns a slot; else the errno of opening the file (EAGAIN: no slot free).
    int claimSlot();

    FileSystem& fileSystem_;
    std::string path_;
    File& table_;
    std::unique_ptr<File> file_;
    std::string user_;
    std::string host_;
    long slot_ = -1;
    bool announced_ = false;
};

} // namespace velkaro::storage
