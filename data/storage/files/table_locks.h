// Where the engine's cross-process locks live: byte ranges of the table file far beyond the
// largest possible table (65535 blocks of 32 KiB after a 64 KiB header is below 2^31), which
// the format never uses. Locks are open-file-description locks, so two opens of one table in
// one process conflict like two processes. The offsets are in format/lock_offsets.h, for
// every program that opens a table beside the engine.
//
//   TableLockOffset       shared while reading the header and blocks, exclusive for a change
//   OpenLockOffset        shared by every open, exclusive by an exclusive open
//   TableGateOffset       the turnstile in front of the table lock: held exclusively by whoever
//                         waits for the table lock, so that an open that changes the table in
//                         a loop cannot take it again and again while others wait (each waiter
//                         gets its turn after at most the change under way)
//   HolderSlotBase + i    held exclusively by the open that owns slot i of the lock holder
//                         file (record_lock_holders.h) for as long as it is open
//   WitnessLockBase + w   held exclusively by an open that may write, on a shared folder, for as
//                         long as it is open: the witness of its other locks (lock_proof.h), w
//                         chosen at random below WitnessLockCount
//   RecordLockBase + k    one byte per record key k (the key itself when it has at most 4
//                         bytes, else a 40-bit hash of it)
#pragma once

#include "data/storage/layout/data_block.h"
#include "data/storage/file_io.h"
#include "data/storage/format/lock_offsets.h"
#include "data/storage/status.h"

#include <chrono>
#include <cstdint>

namespace velkaro::storage {

std::uint64_t RecordLockOffset(const Key& key);

// Takes the table lock (shared or exclusive) through the turnstile, retrying while another
// holder has it, for at most `patience`. `throughGate` needs the file open for writing (an
// exclusive lock); opens for reading only wait without it. TableLocked when the time ran out;
// Interrupted when the program asked the engine to stop (stop_request.h) while it waited;
// `failureCode` (what the caller was about to do: ReadError, WriteError) with the errno when
// a lock call failed.
Status LockTable(File& file, LockKind kind, bool throughGate, std::chrono::milliseconds patience,
                 ResultCode failureCode);
void UnlockTable(File& file);

} // namespace velkaro::storage
