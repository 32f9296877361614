// The disk states a power cut can leave, built from a trace of the change calls a program
// made (power_cut_file_system.h), under two models of what the system keeps of calls not yet
// flushed:
//   StrictPosix: each write (page by page: a longer one can be torn), size change, creation,
//     removal and rename made since the flush that covers it may be kept or lost, each on its
//     own, whatever came before or after it (a rename whole or not at all). A file's flush
//     covers its earlier writes and size changes; a folder flush the creations, removals and
//     renames in it; a durable write itself.
//   Ext4Ordered: like ext4 with data=ordered. Changes of metadata (creations, removals, size
//     changes, and writes that make a file longer, whose bytes reach the disk with the size
//     that holds them; renames) are kept in the order they were made: as far as some point, not beyond.
//     A flush that has metadata of its file to write, and a folder flush, commit every change
//     of metadata made before it. Writes over bytes the file already held are kept or lost
//     each on its own, as in the strict model.
// Where a cut leaves more undecided calls than can be tried in every combination, the states
// tried are: every call kept, none, each one alone kept or alone lost, every prefix and
// suffix in the order made, and a fixed number of pseudo-random choices (seeded, so that every
// run tries the same).
#pragma once

#include "power_cut_file_system.h"

#include <cstddef>
#include <vector>

namespace velkaro::storage::testing {

enum class CrashModel { StrictPosix, Ext4Ordered };

// The distinct disk states a power cut after the first `made` operations of `trace` can
// leave under `model`.
std::vector<DiskImage> CrashStates(const FileTrace& trace, std::size_t made, CrashModel model);

} // namespace velkaro::storage::testing
