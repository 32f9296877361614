// A process-wide request that the storage engine stop waiting, for a program that is asked
// to end (a terminate signal) while a call of the engine waits: for a table lock, or in a
// system call that the signal interrupts. Once it is made, such a call gives up with EINTR
// (Result::Interrupted) instead of waiting or trying again, and the program can go on to end.
//
// requestStop may be called from a signal handler: it only sets a lock-free atomic flag.
#pragma once

namespace velkaro::storage {

void requestStop() noexcept;
bool stopRequested() noexcept;
// Takes the request back (for a program that decides to go on, and for tests).
void withdrawStopRequest() noexcept;

} // namespace velkaro::storage
