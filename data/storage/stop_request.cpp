/*
 * Keeps one flag for the whole process, which stays set until it is withdrawn.
 */
#include "data/storage/stop_request.h"

#include <atomic>

namespace velkaro::storage {

namespace {

std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler may only touch a lock-free atomic");

} // namespace

void requestStop() noexcept
{
    // Relaxed order is enough, because the flag publishes no other data.
    stopFlag.store(true, std::memory_order_relaxed);
}

bool stopRequested() noexcept
{
    return stopFlag.load(std::memory_order_relaxed);
}

void withdrawStopRequest() noexcept
{
    stopFlag.store(false, std::memory_order_relaxed);
}

} // namespace velkaro::storage
