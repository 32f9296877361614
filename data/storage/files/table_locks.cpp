/*
 * Maps a record key to the byte its lock covers, and takes and drops the table lock. LockTable()
 * polls for the table byte until a deadline, holding the gate byte meanwhile if asked, and turns
 * the outcome into a Status.
 */
#include "data/storage/files/table_locks.h"

#include "data/storage/stop_request.h"

#include <cerrno>
#include <thread>

namespace velkaro::storage {

std::uint64_t RecordLockOffset(const Key& key)
{
    std::uint64_t value = 0;
    // Short keys map by value: bytes 01 02 give 258. Leading zeros do not count, so 02 and 00 02
    // share a lock byte.
    if (key.size() <= 4) {
        for (unsigned char c : key)
            value = (value << 8) | c;
        return RecordLockBase + value;
    }
    value = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : key) {
        value ^= c;
        value *= 1099511628211ull;
    }
    // Hashed keys start at 2^32, just above the largest four-byte value, so they never meet a
    // short key. Two long keys may share an offset and then exclude each other.
    return RecordLockBase + (std::uint64_t{1} << 32) + (value & ((std::uint64_t{1} << 40) - 1));
}

namespace {

int PollLock(File& file, LockKind kind, std::uint64_t offset, std::chrono::steady_clock::time_point deadline,
             std::chrono::microseconds longestPause)
{
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        // The lock is tried before the deadline is checked, so even a patience of zero makes one
        // attempt. Pauses double from 50 microseconds: 100, 200 and on up to longestPause.
        int e = file.lock(kind, offset, 1, false);
        if (e != EAGAIN)
            return e;
        if (StopRequested())
            return EINTR;
        if (std::chrono::steady_clock::now() >= deadline)
            return EAGAIN;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, longestPause);
    }
}

int LockThroughGate(File& file, LockKind kind, bool throughGate, std::chrono::milliseconds patience)
{
    // One deadline covers both waits: time spent at the gate is taken from the wait for the table
    // lock.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    if (!throughGate)
        return PollLock(file, kind, TableLockOffset, deadline, std::chrono::microseconds(2000));
    if (int e = PollLock(file, LockKind::Exclusive, TableGateOffset, deadline, std::chrono::microseconds(5000)))
        return e;
    // Holding the gate: whoever has the table lock now finishes, and nobody else overtakes.
    const int e = PollLock(file, kind, TableLockOffset, deadline, std::chrono::microseconds(1000));
    // The gate is given back whether or not the table lock was obtained, else later callers would
    // stay shut out.
    file.lock(LockKind::Unlock, TableGateOffset, 1, false);
    return e;
}

} // namespace

Status LockTable(File& file, LockKind kind, bool throughGate, std::chrono::milliseconds patience,
                 ResultCode failureCode)
{
    const int e = LockThroughGate(file, kind, throughGate, patience);
    if (e == 0)
        return Status();
    if (e == EAGAIN)
        return Status(Result::TableLocked);
    return Status::fromSystem(failureCode, e);
}

void UnlockTable(File& file)
{
    file.lock(LockKind::Unlock, TableLockOffset, 1, false);
}

} // namespace velkaro::storage
