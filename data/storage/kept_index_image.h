// The index file's blocks as this open last wrote them (or found them equal to what the chain
// implies), kept in memory between changes, so that a change works out only the index blocks
// that can differ: the level-1 blocks holding the entries of the table blocks it touched (all
// level-1 blocks after the first place where table blocks were added or removed, since the
// entries after it move), and the few blocks of the levels above. The blocks it works out are
// byte for byte those of BuildIndexImage for the same chain.
#pragma once

#include "data/storage/chain_summary.h"
#include "data/storage/primary_index.h"
#include "data/storage/table_header.h"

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
    std::vector<std::uint32_t> sums; // per level-1 block, the sum of its statistics
    bool whole = false;              // built from the chain alone, every block given
};

class KeptIndexImage {
public:
    static constexpr std::size_t NoShift = static_cast<std::size_t>(-1);

    bool valid() const { return valid_; }
    void forget()
    {
        valid_ = false;
        blocks_.clear();
        sums_.clear();
        chainBlocks_ = 0;
    }
    // The kept block `index` (0-based), or null beyond the kept blocks.
    const std::vector<std::uint8_t>* block(std::size_t index) const
    {
        return valid_ && index < blocks_.size() ? &blocks_[index] : nullptr;
    }
    std::size_t blockCount() const { return blocks_.size(); }

    // The whole image the chain implies.
    static IndexImageChange Whole(const ChainSummary& chain, const TableLayout& table, const IndexLayout& index);
    // The image after the kept one's chain became `chain`, where only the entries at
    // `changedPlaces` (ascending) changed in place and blocks were added or removed from
    // `shiftFrom` on (NoShift: none), every entry from `settledFrom` on that is not among
    // `changedPlaces` being an entry of the kept chain moved by the same number of places
    // (ChainEdit::settledFrom). Such entries are copied from the kept blocks as they are.
    // False when it cannot be told from the kept image (none kept, an empty block in the
    // chain): the caller builds it whole.
    bool update(const ChainSummary& chain, const std::vector<std::size_t>& changedPlaces, std::size_t shiftFrom,
                std::size_t settledFrom, const TableLayout& table, const IndexLayout& index,
                IndexImageChange& change) const;
    // The image the file holds now.
    void adopt(IndexImageChange change);

private:
    bool valid_ = false;
    std::vector<std::vector<std::uint8_t>> blocks_;
    std::vector<std::uint32_t> sums_;
    std::size_t chainBlocks_ = 0; // entries of the kept level 1
};

} // namespace velkaro::storage
