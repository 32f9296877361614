// The places of the engine's cross-process locks in the table file (what each one guards:
// data/storage/files/table_locks.h). Any program that opens a table beside the engine (a
// second process, a test holding a lock) must respect them; they live apart from the engine,
// with nothing but the standard library, for that reason.
#pragma once

#include <cstdint>

namespace velkaro::storage {

inline constexpr std::uint64_t TableLockOffset = std::uint64_t{1} << 40;
inline constexpr std::uint64_t OpenLockOffset = TableLockOffset + 1;
inline constexpr std::uint64_t TableGateOffset = TableLockOffset + 2;
inline constexpr std::uint64_t HolderSlotBase = TableLockOffset + (std::uint64_t{1} << 20);
inline constexpr std::uint64_t WitnessLockBase = TableLockOffset + (std::uint64_t{1} << 30);
inline constexpr std::uint64_t WitnessLockCount = std::uint64_t{1} << 29;
inline constexpr std::uint64_t RecordLockBase = std::uint64_t{1} << 41;

} // namespace velkaro::storage
