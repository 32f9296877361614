// The index file's blocks as this open last wrote them (or found them equal to what the chain
// implies), kept in memory between changes, so that a change works out only the index blocks
// that can differ.
//
// Level 1 stays in index blocks 1..L, in chain order, chained, the levels above packed into
// the blocks after it, as a build from scratch lays them out (primary_index.h); but a change
// does not pack level 1 again. An entry added goes into the level-1 block that holds the
// entry before it, and only a block that overflows splits, in half, the blocks after it each
// moving up one number; a block whose last entry goes is dropped, the blocks after it moving
// down one. So a table block added in the middle of a large table rewrites one level-1 block
// and the few blocks above it, not every level-1 block after it. (The format allows index
// blocks that are not full; a build from scratch still fills each but the last.)
#pragma once

#include "data/storage/blocks/chain_entry_move.h"
#include "data/storage/blocks/chain_summary.h"
#include "data/storage/index/primary_index.h"
#include "data/storage/layout/table_header.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace velkaro::storage {

// An index image as a change makes it: the blocks that may differ from the kept image (all of
// them when it was built whole) and the counts of the whole image.
struct IndexImageChange {
    std::map<std::size_t, std::vector<std::uint8_t>> blocks; // 0-based: block n is blocks[n - 1]
    std::size_t blockCount = 0;
    std::uint32_t entries = 0;
    std::size_t chainBlocks = 0; // entries of level 1: one per block of the chain
    std::uint16_t root = 0;
    std::uint8_t levels = 0;
    std::vector<std::uint32_t> sums;   // per level-1 block, the sum of its statistics
    std::vector<std::size_t> counts;   // per level-1 block, its entries
    bool whole = false;                // built from the chain alone, every block given
};

// Whether `blockCount` index blocks at `image` (block n at (n - 1) x block size), with the
// root, levels and entry count of their header, are laid out as this engine writes an index:
// level 1 in blocks 1..L, chained in that order, each block holding 1 to capacity entries
// (each entry's unknown word zero), zeros after the last entry; the levels above exactly as a
// build over level 1's blocks makes them (BuildIndexImage's upper levels, in the blocks after
// level 1). `levelOne` receives each level-1 entry (where it lies in `image`) and `counts`
// the entries of each level-1 block. What the entries say is not judged here: the caller
// compares them with the table. An image with no blocks is ours when its header says none.
// (An open that takes the table's chain from the index file can use it to accept any index
// this engine wrote, with or without room left in its level-1 blocks.)
bool ReadOwnIndexLayout(const std::uint8_t* image, std::size_t blockCount, std::uint16_t root, std::uint8_t levels,
                        std::uint32_t entries, const TableLayout& table, const IndexLayout& index,
                        std::vector<const std::uint8_t*>& levelOne, std::vector<std::size_t>& counts);

class KeptIndexImage {
public:
    bool valid() const { return valid_; }
    void forget()
    {
        valid_ = false;
        blocks_.clear();
        sums_.clear();
        counts_.clear();
        chainBlocks_ = 0;
    }
    // The kept block `index` (0-based), or null beyond the kept blocks.
    const std::vector<std::uint8_t>* block(std::size_t index) const
    {
        return valid_ && index < blocks_.size() ? &blocks_[index] : nullptr;
    }
    std::size_t blockCount() const { return blocks_.size(); }

    // The whole image the chain implies, as a build from scratch makes it.
    static IndexImageChange Whole(const ChainSummary& chain, const TableLayout& table, const IndexLayout& index);
    // The image after the kept one's chain became `chain` through `moves` (ChainEdit's
    // entryMoves), the entries at `changedPlaces` (ascending, places in `chain`) having changed
    // in place: level-1 blocks that only hold entries that moved along keep their bytes.
    // False when it cannot be told from the kept image (none kept, an empty block in the
    // chain, moves that do not add up to the chain): the caller builds it whole.
    bool update(const ChainSummary& chain, const std::vector<std::size_t>& changedPlaces,
                const std::vector<ChainEntryMove>& moves, const TableLayout& table, const IndexLayout& index,
                IndexImageChange& change) const;
    // The image the file holds now.
    void adopt(IndexImageChange change);
    // The file's own image (`blockCount` blocks at `image`, with its header's root, levels and
    // entries) when it is laid out as this engine writes it (ReadOwnIndexLayout) and its
    // level-1 entries are those `chain` implies: then it is kept as it is, and nothing need be
    // written. False otherwise.
    static bool FromFile(const std::uint8_t* image, std::size_t blockCount, std::uint16_t root, std::uint8_t levels,
                         std::uint32_t entries, const ChainSummary& chain, const TableLayout& table,
                         const IndexLayout& index, IndexImageChange& change);

private:
    bool valid_ = false;
    std::vector<std::vector<std::uint8_t>> blocks_;
    std::vector<std::uint32_t> sums_;
    std::vector<std::size_t> counts_; // entries of each level-1 block
    std::size_t chainBlocks_ = 0;     // entries of the kept level 1
};

} // namespace velkaro::storage
