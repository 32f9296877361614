#include "data/storage/index/kept_index_image.h"

#include "data/storage/layout/table_format.h"
#include "data/storage/layout/value_encoding.h"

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
    const std::size_t level1 = (chain.blocks.size() + capacity - 1) / capacity;
    change.sums.assign(level1, 0);
    change.counts.assign(level1, capacity);
    if (level1 > 0)
        change.counts.back() = chain.blocks.size() - (level1 - 1) * capacity;
    for (std::size_t i = 0; i < chain.blocks.size(); ++i)
        change.sums[i / capacity] += chain.blocks[i].count;
    return change;
}

bool KeptIndexImage::update(const ChainSummary& chain, const std::vector<std::size_t>& changedPlaces,
                            const std::vector<ChainEntryMove>& moves, const TableLayout& table,
                            const IndexLayout& index, IndexImageChange& change) const
{
    // An empty block's entry repeats the key before it, which a change elsewhere can move.
    if (!valid_ || chain.blocks.empty() || chain.hasEmptyBlocks())
        return false;
    const std::size_t capacity = IndexBlockCapacity(index);
    const std::size_t n = chain.blocks.size();
    const std::size_t keptLevel1 = counts_.size();
    constexpr std::size_t None = static_cast<std::size_t>(-1);

    // Level 1 followed through the moves: which block each added entry goes into, which
    // blocks split or go. `dirty`: the block's bytes are made again.
    std::vector<std::size_t> counts = counts_;
    std::vector<char> dirty(counts.size(), 0);
    std::size_t renumberedFrom = None; // blocks from here on have other numbers than before
    std::size_t entries = chainBlocks_;  // level 1's, after the moves so far
    // The level-1 block holding the entry at `place`; counts.size() when there is none.
    auto blockOf = [&counts](std::size_t place) {
        std::size_t begin = 0;
        for (std::size_t b = 0; b < counts.size(); ++b) {
            begin += counts[b];
            if (place < begin)
                return b;
        }
        return counts.size();
    };
    for (const ChainEntryMove& move : moves) {
        if (move.added) {
            std::size_t b = 0;
            if (counts.empty()) {
                counts.push_back(0);
                dirty.push_back(1);
                renumberedFrom = 0;
            } else if (move.place > 0) {
                // Into the block of the entry before it (a first entry into the first block).
                b = blockOf(move.place - 1);
                if (b == counts.size())
                    return false;
            }
            dirty[b] = 1;
            ++entries;
            if (++counts[b] > capacity) {
                // An entry added after the last one starts a new last block, as a build from
                // scratch would (a table filled in key order keeps a packed index); any other
                // overflow splits the block in half.
                const bool appended = b + 1 == counts.size() && move.place + 1 == entries;
                const std::size_t stays = appended ? capacity : (counts[b] + 1) / 2;
                counts.insert(counts.begin() + static_cast<std::ptrdiff_t>(b) + 1, counts[b] - stays);
                dirty.insert(dirty.begin() + static_cast<std::ptrdiff_t>(b) + 1, 1);
                counts[b] = stays;
                renumberedFrom = std::min(renumberedFrom, b + 1);
            }
        } else {
            const std::size_t b = blockOf(move.place);
            if (b == counts.size())
                return false;
            --entries;
            if (--counts[b] > 0) {
                dirty[b] = 1;
            } else {
                counts.erase(counts.begin() + static_cast<std::ptrdiff_t>(b));
                dirty.erase(dirty.begin() + static_cast<std::ptrdiff_t>(b));
                renumberedFrom = std::min(renumberedFrom, b);
            }
        }
    }
    const std::size_t level1 = counts.size();
    std::vector<std::size_t> starts(level1 + 1, 0);
    for (std::size_t b = 0; b < level1; ++b)
        starts[b + 1] = starts[b] + counts[b];
    if (starts[level1] != n)
        return false;
    if (renumberedFrom != None)
        std::fill(dirty.begin() + static_cast<std::ptrdiff_t>(std::min(renumberedFrom, level1)), dirty.end(), 1);
    // The last block's next word is 0: a level that grew or shrank has another last block.
    if (level1 != keptLevel1)
        dirty[level1 - 1] = 1;
    for (std::size_t place : changedPlaces) {
        if (place < n)
            dirty[static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), place) - starts.begin()) - 1] = 1;
    }

    // After a change of a few entries added or removed, an entry that only moved is copied
    // from its place in the kept blocks; after more (a transaction's) every entry of a block
    // made again is encoded.
    constexpr std::size_t FewMoves = 16;
    const bool copying = moves.size() <= FewMoves;
    std::vector<std::size_t> keptStarts(keptLevel1 + 1, 0);
    for (std::size_t b = 0; copying && b < keptLevel1; ++b)
        keptStarts[b + 1] = keptStarts[b] + counts_[b];
    // The place in the kept chain of the entry now at `place`; None for an entry added.
    auto keptPlace = [&moves](std::size_t place) {
        for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
            if (!it->added) {
                if (place >= it->place)
                    ++place;
            } else if (place == it->place) {
                return None;
            } else if (place > it->place) {
                --place;
            }
        }
        return place;
    };

    change = IndexImageChange{};
    change.counts = counts;
    change.sums.assign(level1, 0);
    auto changed = changedPlaces.begin();
    for (std::size_t b = 0; b < level1; ++b) {
        // A block left alone lies before every block that moved: it is kept block b.
        if (!dirty[b]) {
            change.sums[b] = sums_[b];
            continue;
        }
        std::vector<std::uint8_t> bytes(index.blockSize, 0);
        EncodeIndexBlockHeader(bytes.data(), counts[b], b + 1, b > 0, b + 1 < level1, index);
        std::uint32_t sum = 0;
        std::uint8_t* at = bytes.data() + format::BlockHeaderSize;
        const std::size_t end = starts[b + 1];
        for (std::size_t i = starts[b]; i < end; ++i)
            sum += chain.blocks[i].count;
        for (std::size_t i = starts[b]; i < end;) {
            while (changed != changedPlaces.end() && *changed < i)
                ++changed;
            const std::size_t nextChanged = changed != changedPlaces.end() ? *changed : n;
            const std::size_t from = copying && nextChanged != i ? keptPlace(i) : None;
            if (from >= chainBlocks_) {
                const ChainBlock& block = chain.blocks[i];
                EncodeIndexEntry(at, chain.firstKey(block), block.number, block.count, table);
                at += index.entrySize;
                ++i;
                continue;
            }
            // A run of entries that lie one after another in one kept block, copied at once.
            const std::size_t kb =
                static_cast<std::size_t>(std::upper_bound(keptStarts.begin(), keptStarts.end(), from) - keptStarts.begin()) - 1;
            const std::size_t limit = std::min({end, nextChanged, i + (keptStarts[kb + 1] - from)});
            std::size_t run = 1;
            while (i + run < limit && keptPlace(i + run) == from + run)
                ++run;
            const std::uint8_t* source = blocks_[kb].data() + format::BlockHeaderSize + (from - keptStarts[kb]) * index.entrySize;
            at = std::copy(source, source + run * index.entrySize, at);
            i += run;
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
            const ChainBlock& first = chain.blocks[starts[b]];
            level2[b] = IndexEntry{Key(chain.firstKey(first)), static_cast<std::uint16_t>(b + 1), change.sums[b]};
        }
        upper.blocks.resize(level1);
        AddIndexLevels(std::move(level2), table, index, upper);
        for (std::size_t k = level1; k < upper.blocks.size(); ++k)
            change.blocks.emplace(k, std::move(upper.blocks[k]));
    }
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
    blocks_.resize(change.blockCount);
    for (auto& [index, bytes] : change.blocks) {
        if (index < blocks_.size())
            blocks_[index] = std::move(bytes);
    }
    sums_ = std::move(change.sums);
    counts_ = std::move(change.counts);
    chainBlocks_ = change.chainBlocks;
    valid_ = true;
}

bool ReadOwnIndexLayout(const std::uint8_t* image, std::size_t blockCount, std::uint16_t root, std::uint8_t levels,
                        std::uint32_t entries, const TableLayout& table, const IndexLayout& index,
                        std::vector<const std::uint8_t*>& levelOne, std::vector<std::size_t>& counts)
{
    levelOne.clear();
    counts.clear();
    if (blockCount == 0)
        return root == 0 && levels == 0 && entries == 0;
    const std::size_t capacity = IndexBlockCapacity(index);
    const std::size_t keySize = table.keySize;
    std::vector<IndexEntry> level2;
    // Level 1: blocks 1, 2, .. chained in order until a block whose next word is 0.
    for (std::size_t number = 1;; ++number) {
        if (number > blockCount)
            return false;
        const std::uint8_t* block = image + (number - 1) * index.blockSize;
        const std::uint16_t next = encoding::ReadU16(block);
        if ((next != 0 && next != number + 1) || encoding::ReadU16(block + 2) != number - 1)
            return false;
        const std::uint16_t word = encoding::ReadU16(block + 4);
        if (word % index.entrySize != 0 || word / index.entrySize >= capacity)
            return false;
        const std::size_t count = word / index.entrySize + 1u;
        const std::uint8_t* entry = block + format::BlockHeaderSize;
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < count; ++i, entry += index.entrySize) {
            if (entry[keySize + 4] != 0 || entry[keySize + 5] != 0)
                return false;
            levelOne.push_back(entry);
            sum += encoding::ReadSortableU16(entry + keySize + 2);
        }
        if (!encoding::AllZero(entry, block + index.blockSize))
            return false;
        counts.push_back(count);
        const std::uint8_t* first = block + format::BlockHeaderSize;
        level2.push_back(IndexEntry{Key(reinterpret_cast<const char*>(first), keySize), static_cast<std::uint16_t>(number), sum});
        if (next == 0)
            break;
    }
    const std::size_t level1 = counts.size();
    IndexImage upper;
    upper.entries = static_cast<std::uint32_t>(levelOne.size());
    upper.levels = 1;
    if (level1 == 1) {
        upper.root = 1;
    } else {
        upper.blocks.resize(level1);
        AddIndexLevels(std::move(level2), table, index, upper);
    }
    if (std::max(level1, upper.blocks.size()) != blockCount || upper.root != root || upper.levels != levels
        || upper.entries != entries)
        return false;
    for (std::size_t k = level1; k < upper.blocks.size(); ++k) {
        const std::uint8_t* block = image + k * index.blockSize;
        if (!std::equal(upper.blocks[k].begin(), upper.blocks[k].end(), block))
            return false;
    }
    return true;
}

bool KeptIndexImage::FromFile(const std::uint8_t* image, std::size_t blockCount, std::uint16_t root,
                              std::uint8_t levels, std::uint32_t entries, const ChainSummary& chain,
                              const TableLayout& table, const IndexLayout& index, IndexImageChange& change)
{
    std::vector<const std::uint8_t*> levelOne;
    std::vector<std::size_t> counts;
    if (!ReadOwnIndexLayout(image, blockCount, root, levels, entries, table, index, levelOne, counts)
        || levelOne.size() != chain.blocks.size())
        return false;
    // Each level-1 entry as a build from the chain writes it.
    std::vector<std::uint8_t> expected(index.entrySize, 0);
    const Key blankKey(table.keySize, '\0');
    std::string_view previous = blankKey;
    for (std::size_t i = 0; i < chain.blocks.size(); ++i) {
        const ChainBlock& block = chain.blocks[i];
        // An empty block (only in files written elsewhere) repeats the key before it.
        const std::string_view key = block.count > 0 ? chain.firstKey(block) : previous;
        EncodeIndexEntry(expected.data(), key, block.number, block.count, table);
        if (!std::equal(expected.begin(), expected.end(), levelOne[i]))
            return false;
        previous = key;
    }
    change = IndexImageChange{};
    change.whole = true;
    change.blockCount = blockCount;
    change.entries = entries;
    change.chainBlocks = chain.blocks.size();
    change.root = root;
    change.levels = levels;
    change.counts = counts;
    change.sums.assign(counts.size(), 0);
    std::size_t place = 0;
    for (std::size_t b = 0; b < counts.size(); ++b) {
        for (std::size_t i = 0; i < counts[b]; ++i, ++place)
            change.sums[b] += chain.blocks[place].count;
    }
    for (std::size_t k = 0; k < blockCount; ++k) {
        const std::uint8_t* block = image + k * index.blockSize;
        change.blocks.emplace(k, std::vector<std::uint8_t>(block, block + index.blockSize));
    }
    return true;
}

} // namespace velkaro::storage
