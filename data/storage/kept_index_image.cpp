/*
 * Works out which blocks of a table's primary index a change alters, and their bytes, from the
 * summary of the block chain. A caller tries the incremental way first, builds the whole image
 * when that is refused, and adopts the result once the file holds it. Until then the kept image
 * stays as it was, so a change given up before that needs nothing undone here. Level-1 blocks come
 * first in an image, and the blocks of the levels above follow them.
 */
#include "data/storage/kept_index_image.h"

#include "data/storage/table_format.h"

#include <algorithm>

namespace velkaro::storage {

IndexImageChange KeptIndexImage::Whole(const ChainSummary& chain, const TableLayout& table, const IndexLayout& index)
{
    IndexImage image = BuildIndexImage(chain, table, index);
    IndexImageChange change;
    change.whole = true;
    change.blockCount = image.blocks.size();
    change.entries = image.entries;
    change.chainBlocks = chain.blocks.size();
    change.root = image.root;
    change.levels = image.levels;
    for (std::size_t i = 0; i < image.blocks.size(); ++i)
        change.blocks.emplace(i, std::move(image.blocks[i]));
    const std::uint32_t capacity = IndexBlockCapacity(index);
    // Rounded up: 250 chain blocks at a capacity of 100 give 3 level-1 blocks, and chain block 249
    // is added to sums[2].
    const std::size_t level1 = (chain.blocks.size() + capacity - 1) / capacity;
    change.sums.assign(level1, 0);
    for (std::size_t i = 0; i < chain.blocks.size(); ++i)
        change.sums[i / capacity] += chain.blocks[i].count;
    return change;
}

bool KeptIndexImage::update(const ChainSummary& chain, const std::vector<std::size_t>& changedPlaces,
                            std::size_t shiftFrom, std::size_t settledFrom, const TableLayout& table,
                            const IndexLayout& index, IndexImageChange& change) const
{
    // An empty block's entry repeats the key before it, which a change elsewhere can move.
    if (!valid_ || chain.blocks.empty() || chain.hasEmptyBlocks())
        return false;
    const std::size_t capacity = IndexBlockCapacity(index);
    const std::size_t n = chain.blocks.size();
    const std::size_t level1 = (n + capacity - 1) / capacity;
    const std::size_t keptLevel1 = sums_.size();
    std::vector<bool> dirty(level1, false);
    for (std::size_t place : changedPlaces) {
        // A place past the end of the new chain has no entry to write.
        if (place < n)
            dirty[place / capacity] = true;
    }
    // Entries from the first added or removed block on have moved, and blocks past the kept
    // ones are new; the last level-1 block of the two images differs in its next word.
    const std::size_t movedFrom = std::min(shiftFrom == NoShift ? keptLevel1 : shiftFrom / capacity, keptLevel1);
    // At a capacity of 100 with three kept level-1 blocks, a shift from entry 250 marks blocks 2
    // and up; with NoShift only blocks from 3 on are marked.
    for (std::size_t b = movedFrom; b < level1; ++b)
        dirty[b] = true;
    // Growing from 3 blocks to 4 marks block 2, which gains a next block; shrinking from 3 to 2
    // marks block 1, which loses its own.
    if (level1 != keptLevel1 && keptLevel1 > 0)
        dirty[std::min(level1, keptLevel1) - 1] = true;

    change = IndexImageChange{};
    // Blocks that stay clean keep their sums, which the level 2 entries need below; those of dirty
    // blocks are replaced.
    change.sums = sums_;
    change.sums.resize(level1, 0);
    // From `copiedFrom` on, an entry not among changedPlaces is kept entry i - moved.
    const std::ptrdiff_t moved = static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(chainBlocks_);
    // The first `moved` entries have no kept source, since i - moved would be negative: with three
    // blocks added, entries 0 to 2 are encoded whatever `settledFrom` says.
    const std::size_t copiedFrom = std::max(settledFrom, moved > 0 ? static_cast<std::size_t>(moved) : std::size_t{0});
    auto changed = changedPlaces.begin();
    for (std::size_t b = 0; b < level1; ++b) {
        if (!dirty[b])
            continue;
        const std::size_t begin = b * capacity;
        const std::size_t end = std::min(n, begin + capacity);
        std::vector<std::uint8_t> bytes(index.blockSize, 0);
        EncodeIndexBlockHeader(bytes.data(), end - begin, b + 1, b > 0, b + 1 < level1, index);
        std::uint32_t sum = 0;
        for (std::size_t i = begin; i < end; ++i)
            sum += chain.blocks[i].count;
        // `changed` only moves forward, so the places must be strictly ascending: one left behind
        // `i` would put the end of a run before its start.
        while (changed != changedPlaces.end() && *changed < begin)
            ++changed;
        for (std::size_t i = begin; i < end;) {
            std::uint8_t* at = &bytes[format::BlockHeaderSize + (i - begin) * index.entrySize];
            const bool isChanged = changed != changedPlaces.end() && *changed == i;
            if (i < copiedFrom || isChanged) {
                const ChainBlock& block = chain.blocks[i];
                EncodeIndexEntry(at, block.firstKey, block.number, block.count, table);
                if (isChanged)
                    ++changed;
                ++i;
                continue;
            }
            // A run of moved entries up to the next changed one, the end of this block or the
            // end of the kept block they come from: copied as they are.
            std::size_t runEnd = changed != changedPlaces.end() ? std::min(end, *changed) : end;
            // With moved = 2 and a capacity of 100, entry 100 comes from slot 98 of kept block 0.
            // That run ends after two entries, and entry 102 starts the next one at slot 0 of kept
            // block 1.
            const std::size_t from = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) - moved);
            const std::size_t fromSlot = from % capacity;
            runEnd = std::min(runEnd, i + (capacity - fromSlot));
            const std::uint8_t* source =
                blocks_[from / capacity].data() + format::BlockHeaderSize + fromSlot * index.entrySize;
            std::copy(source, source + (runEnd - i) * index.entrySize, at);
            i = runEnd;
        }
        change.blocks.emplace(b, std::move(bytes));
        change.sums[b] = sum;
    }
    IndexImage upper;
    upper.entries = static_cast<std::uint32_t>(n);
    upper.levels = 1;
    if (level1 == 1) {
        upper.root = 1;
    } else {
        // The levels above are a few blocks: made again whole.
        std::vector<IndexEntry> level2(level1);
        for (std::size_t b = 0; b < level1; ++b) {
            const ChainBlock& first = chain.blocks[b * capacity];
            level2[b] = IndexEntry{first.firstKey, static_cast<std::uint16_t>(b + 1), change.sums[b]};
        }
        // Empty places stand in for level 1, so that the upper blocks land behind them at their
        // final positions; only those from `level1` on are taken over.
        upper.blocks.resize(level1);
        AddIndexLevels(std::move(level2), table, index, upper);
        for (std::size_t k = level1; k < upper.blocks.size(); ++k)
            change.blocks.emplace(k, std::move(upper.blocks[k]));
    }
    // With a single level-1 block `upper.blocks` stays empty, and the count comes from `level1`.
    change.blockCount = std::max(level1, upper.blocks.size());
    change.entries = upper.entries;
    change.chainBlocks = n;
    change.root = upper.root;
    change.levels = upper.levels;
    return true;
}

void KeptIndexImage::adopt(IndexImageChange change)
{
    if (change.whole)
        blocks_.clear();
    // Places added here are empty until the loop fills them. An incremental change brings every
    // one of them, as new level-1 blocks are dirty and the upper levels are always given in full.
    blocks_.resize(change.blockCount);
    for (auto& [index, bytes] : change.blocks) {
        if (index < blocks_.size())
            blocks_[index] = std::move(bytes);
    }
    sums_ = std::move(change.sums);
    chainBlocks_ = change.chainBlocks;
    valid_ = true;
}

} // namespace velkaro::storage
