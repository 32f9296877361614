// Verifying what the changes of an open rely on in a table file, so that a damaged file is
// only ever read and never written over. A change rewrites the blocks it touches and the
// header's counts from what it read: when a block's count word is wrong, the chain is broken
// or the header's record count is not what the chain holds, writing would destroy the
// records that a repair could still have found. So:
//   - the whole file is verified (VerifyTableFile) before the first change of an open, or
//     the first record it locks to change, and again whenever another open changed the file
//     since (table_changes.h): the chain from the header's first block (next and previous
//     words, no block beyond the header's blocks or seen twice, the file long enough for
//     every block), each block's offset word (a count from 0 to the capacity, a whole number
//     of records), key order within and across the blocks, the chain's total against the
//     header's record count at 0x06, and the free list from 0x4D (each block on it in the
//     file, outside the chain, and on it once). The blocks are read in large chunks, not one
//     by one;
//   - every change verifies again what it reads under the table write lock (the chain walk
//     and the record count at its start, and each block it loads), in case another program
//     damaged the file after the open.
// A failure is TableDamaged: its context names the table and its details say what was found.
// The primary index file is not verified here: it is derived from the table file and put
// right after the verification (derived_index.h), so a stale index is not damage.
#pragma once

#include "data/storage/blocks/chain_summary.h"
#include "data/storage/layout/data_block.h"
#include "data/storage/status.h"
#include "data/storage/journal/table_files.h"
#include "data/storage/layout/table_header.h"

#include <cstdint>
#include <vector>

namespace velkaro::storage {

// With the table lock held (shared or exclusive): reads every block of the chain whole.
// TableDamaged with what was found (at most a few sentences, then how many more), or
// ReadError when a read fails.
// With `chain`, a file found sound also gives its chain summary (as BuildChainSummary would),
// from the same reads.
Status VerifyTableFile(const TableFiles& files, const TableLayout& layout, const HeaderCounts& counts,
                       ChainSummary* chain = nullptr);

// At the start of a change, with the header's counts and the chain summary just read under
// the table write lock: the chain walk reached the chain's end, the file holds the blocks the
// header counts, and the chain holds as many records as the header says.
Status VerifyBeforeChange(const TableFiles& files, const TableLayout& layout, const HeaderCounts& counts,
                          const ChainSummary& chain);

// A block that a change loaded (`bytes` as read from the file under the table write lock, or
// null when they are not at hand): when it is in the chain, its offset word must state the
// count the chain summary has, its next and previous words must name its neighbours in the
// chain, and its keys must ascend and stay below the next block's first key. A block outside
// the chain (a free block about to be reused) holds nothing a change keeps, so it passes.
Status VerifyLoadedBlock(const TableFiles& files, const TableLayout& layout, const ChainSummary& chain,
                         std::uint16_t number, const DataBlock& block, const std::vector<std::uint8_t>* bytes);

} // namespace velkaro::storage
