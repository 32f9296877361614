/*
 * Turns a record's key into the file offset its lock takes, and waits a limited time for a lock
 * that is busy.
 */
#include "data/storage/table_locks.h"

#include <cerrno>
#include <thread>

namespace velkaro::storage {

std::uint64_t recordLockOffset(const Key& key)
{
    std::uint64_t value = 0;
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
    // Long keys land above the 2^32 offsets short keys can take. Two of them may hash to one
    // offset and then share a lock.
    return RecordLockBase + (std::uint64_t{1} << 32) + (value & ((std::uint64_t{1} << 40) - 1));
}

int lockWithPatience(File& file, LockKind kind, std::uint64_t offset, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        int e = file.lock(kind, offset, 1, false);
        if (e != EAGAIN)
            return e;
        if (std::chrono::steady_clock::now() >= deadline)
            return EAGAIN;
        std::this_thread::sleep_for(pause);
        // The pause doubles from 100 microseconds up to 20 milliseconds.
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

} // namespace velkaro::storage
