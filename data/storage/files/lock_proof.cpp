/*
 * Locks one random byte of the table file and asks through a second open whether that lock still
 * conflicts, which shows that the server still keeps it. arm() takes the first witness, prove()
 * tests it, and renew() replaces it when the test fails, before the caller takes further locks.
 * When the table is not on a shared file system, all three answer Ok and lock nothing.
 */
#include "data/storage/files/lock_proof.h"

#include "data/storage/files/table_locks.h"

#include <cerrno>
#include <cstring>
#include <random>

namespace velkaro::storage {

namespace {

Status Lost(std::string detail)
{
    return Status(Result::LocksLost).addDetail(std::move(detail));
}

} // namespace

LockProof::LockProof(FileSystem& fileSystem, std::string tablePath, File& table)
    : fileSystem_(fileSystem), path_(std::move(tablePath)), table_(table), shared_(table.onSharedFileSystem())
{
}

LockProof::~LockProof()
{
    release();
}

Status LockProof::arm()
{
    if (!shared_ || witness_ != 0)
        return Status();
    return take();
}

Status LockProof::take()
{
    // This has to be a separate open: an open's own locks never conflict with it, so table_ could
    // not see its own witness.
    if (!asker_) {
        if (int e = fileSystem_.open(path_, OpenFor::Reading, asker_)) {
            asker_.reset();
            return Status::fromSystem(Result::ReadError, e);
        }
    }
    std::random_device source;
    std::uniform_int_distribution<std::uint64_t> pick(0, WitnessLockCount - 1);
    // A byte another open holds is passed over; a handful of tries find a free one.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::uint64_t offset = WitnessLockBase + pick(source);
        const int e = table_.lock(LockKind::Exclusive, offset, 1, false);
        if (e == 0) {
            witness_ = offset;
            ++generation_;
            return Status();
        }
        if (e != EAGAIN)
            return Status::fromSystem(Result::ReadError, e);
    }
    return Status::fromSystem(Result::ReadError, EAGAIN);
}

void LockProof::release()
{
    if (witness_ != 0)
        table_.lock(LockKind::Unlock, witness_, 1, false);
    witness_ = 0;
}

Status LockProof::prove()
{
    if (!shared_)
        return Status();
    if (witness_ == 0 || !asker_)
        return Lost("This workstation holds no proof of its locks since it lost the connection to the server.");
    bool conflict = false;
    if (int e = asker_->testLock(LockKind::Exclusive, witness_, 1, conflict)) {
        // ENOTSUP counts as Ok, so renew() keeps the witness there; any other failure to ask
        // counts as lost.
        if (e == ENOTSUP)
            return Status(); // a file system that cannot tell: nothing to go by but its word
        return Lost(std::string("The server could not be asked about the locks: ") + std::strerror(e) + ".");
    }
    if (!conflict)
        return Lost("The server no longer holds the locks this workstation took.");
    return Status();
}

Status LockProof::renew()
{
    if (!shared_ || prove().ok())
        return Status();
    // prove() also fails when the server could not be asked, so the old lock may still stand and
    // is given up first.
    release();
    // The second open may be lost with the connection as well.
    asker_.reset();
    // When this fails, witness_ stays 0 and prove() answers LocksLost until a witness is taken.
    return take();
}

} // namespace velkaro::storage
