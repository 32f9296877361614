// The proof that the locks an open holds on its table file still exist where they count: on
// the server of a shared folder. A server can forget every lock of a file while its clients
// carry on: a GlusterFS brick that is restarted keeps no locks, and with the volume's default
// settings the client opens the file again without them and answers every call as before. A
// program that went on as if it still held the table write lock or its record lock would write
// over what another workstation changed meanwhile.
//
// The witness: once the table file is open for writing, the open takes an exclusive lock on
// one byte of its own (a random byte of the witness range, table_locks.h, that no other open
// holds) and keeps a second open of the table file that holds no lock. Asked through that
// second open, the server reports the witness byte locked exactly while it still keeps this
// open's lock on it. A server forgets a file's locks all at once, so while the witness stands,
// every lock this open took after it still stands as well: the table write lock and the record
// lock. No other open takes a byte that is locked, so a witness found locked is this open's
// (unless the server forgot it and another open then chose the same byte out of 2^29).
//
// On a local disk no lock is lost while the process lives: nothing is taken and nothing asked.
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/status.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velkaro::storage {

class LockProof {
public:
    // `tablePath` names the table file; `table` is this open's table file, open for writing,
    // which must outlive the proof.
    LockProof(FileSystem& fileSystem, std::string tablePath, File& table);
    ~LockProof();
    LockProof(const LockProof&) = delete;
    LockProof& operator=(const LockProof&) = delete;

    // Takes the witness (on a shared file system). ReadError when no witness could be taken.
    Status arm();
    // Ok while the witness stands; LocksLost when the server says it is gone, or cannot be
    // asked (its detail then names the failed call).
    Status prove();
    // Before the open takes a lock that a later proof is to cover: a witness that is gone is
    // replaced by a new one, and the generation moves on. ReadError when no new witness could
    // be taken (the table file itself is lost to this open).
    Status renew();
    // Moves on with every new witness: a lock taken under an older one may be gone.
    std::uint64_t generation() const { return generation_; }

private:
    Status take();
    void release();

    FileSystem& fileSystem_;
    std::string path_;
    File& table_;
    bool shared_ = false;
    std::unique_ptr<File> asker_; // the second open, which holds no lock
    std::uint64_t witness_ = 0;   // the byte locked; 0: none
    std::uint64_t generation_ = 0;
};

} // namespace velkaro::storage
