#include "data/storage/index/chain_from_index.h"

#include "data/storage/index/primary_index.h"
#include "data/storage/layout/table_format.h"
#include "data/storage/layout/value_encoding.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace velkaro::storage {

namespace {

// Whether key `a` sorts below key `b` (unsigned bytes); keys are short, so a plain loop.
bool Below(const std::uint8_t* a, const std::uint8_t* b, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i];
    }
    return false;
}

// The blocks per level, level 1 first, of an index of this engine's layout whose level 1 takes
// `levelOne` blocks: the levels above are packed over level 1 (primary_index.h), while level 1's
// blocks may have room left in them (kept_index_image.h).
std::vector<std::size_t> LevelBlocks(std::size_t levelOne, std::size_t capacity)
{
    std::vector<std::size_t> levels{levelOne};
    for (std::size_t entries = levelOne; entries > 1;) {
        entries = (entries + capacity - 1) / capacity;
        levels.push_back(entries);
    }
    return levels;
}

std::size_t BlocksOf(const std::vector<std::size_t>& levels)
{
    std::size_t blocks = 0;
    for (std::size_t b : levels)
        blocks += b;
    return blocks;
}

// The level-1 block count whose index takes `blocks` blocks in all (0 when none does). The
// total grows with level 1, so a search by halves finds it.
std::size_t LevelOneBlocksFor(std::size_t blocks, std::size_t capacity)
{
    std::size_t low = 1;
    std::size_t high = blocks;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (BlocksOf(LevelBlocks(middle, capacity)) < blocks)
            low = middle + 1;
        else
            high = middle;
    }
    return BlocksOf(LevelBlocks(low, capacity)) == blocks ? low : 0;
}

// Whether an index block's header words are those of block `number`, the `b`th of the
// `blocks` blocks of its level, holding `count` entries; and the bytes after its entries zero.
bool LaidOutAsWritten(const std::uint8_t* bytes, std::size_t number, std::size_t b, std::size_t blocks,
                      std::size_t count, std::size_t entrySize, std::size_t blockSize)
{
    return encoding::ReadU16(bytes) == (b + 1 < blocks ? number + 1 : 0)
           && encoding::ReadU16(bytes + 2) == (b > 0 ? number - 1 : 0)
           && encoding::ReadU16(bytes + 4) == static_cast<std::uint16_t>((count - 1) * entrySize)
           && encoding::AllZero(bytes + format::BlockHeaderSize + count * entrySize, bytes + blockSize);
}

} // namespace

Status IndexClaims::read(const TableFiles& files, const TableLayout& table, const std::vector<std::uint8_t>& tableHeader,
                         std::uint64_t tableFileSize, ChainSummary& chain, bool& usable)
{
    usable = false;
    forget(chain);
    if (!files.px || tableHeader.size() < HeaderProbeSize || tableHeader[format::IndexUpdateFlag] != 0)
        return Status();
    const HeaderCounts counts = HeaderCounts::read(tableHeader.data());
    // Nothing to save on a table without blocks; a file shorter than its header says is damage.
    if (counts.blocksInUse == 0 || counts.firstBlock == 0
        || tableFileSize < table.headerSize + std::uint64_t{counts.blocksTotal} * table.blockSize)
        return Status();

    // The index this engine writes for the table's blocks in use takes, packed, a known size,
    // which one read asks for with a byte more; a file longer than that (room left in level-1
    // blocks, or not ours) is read on to its end, as far as an index of ours can reach: at most
    // one level-1 block per table block, and the packed levels above them.
    IndexLayout layout;
    layout.headerSize = static_cast<std::uint16_t>(format::DefaultHeaderSize);
    layout.blockSize = table.blockSize;
    layout.entrySize = static_cast<std::uint16_t>(table.keySize + format::IndexEntryExtra);
    const std::size_t capacity = IndexBlockCapacity(layout);
    if (capacity == 0)
        return Status();
    const std::size_t packed = layout.headerSize
                               + BlocksOf(LevelBlocks((counts.blocksInUse + capacity - 1) / capacity, capacity))
                                     * std::size_t{layout.blockSize};
    const std::size_t largest = layout.headerSize
                                + BlocksOf(LevelBlocks(counts.blocksInUse, capacity)) * std::size_t{layout.blockSize};
    auto makeRoom = [this](std::size_t size, std::size_t keep) {
        if (room_ >= size)
            return;
        // Not zeroed: the read fills what is looked at.
        std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[size]);
        if (keep > 0)
            std::memcpy(bytes.get(), bytes_.get(), keep);
        bytes_ = std::move(bytes);
        room_ = size;
    };
    makeRoom(packed + 1, 0);
    std::size_t done = 0;
    if (int e = files.px->read(0, bytes_.get(), packed + 1, done))
        return files.ioFailure(Result::ReadError, e, true);
    if (done > packed) {
        FileStamp stamp;
        if (int e = files.px->stamp(stamp))
            return files.ioFailure(Result::ReadError, e, true);
        if (stamp.size > largest)
            return Status();
        makeRoom(static_cast<std::size_t>(stamp.size) + 1, done);
        std::size_t more = 0;
        if (int e = files.px->read(done, bytes_.get() + done, static_cast<std::size_t>(stamp.size) + 1 - done, more))
            return files.ioFailure(Result::ReadError, e, true);
        done += more;
    }
    const std::size_t size = done;
    IndexLayout found;
    if (size > largest || size < layout.headerSize + layout.blockSize
        || (size - layout.headerSize) % layout.blockSize != 0
        || !ParseIndexHeader(bytes_.get(), size, size, table, found).ok() || found.headerSize != layout.headerSize
        || found.blockSize != layout.blockSize || found.entrySize != layout.entrySize)
        return Status();
    const std::size_t blocks = (size - layout.headerSize) / layout.blockSize;
    const std::size_t levelOneBlocks = LevelOneBlocksFor(blocks, capacity);
    if (levelOneBlocks == 0 || levelOneBlocks > counts.blocksInUse
        || levelOneBlocks < (counts.blocksInUse + capacity - 1) / capacity)
        return Status();
    const std::vector<std::size_t> levels = LevelBlocks(levelOneBlocks, capacity);
    std::size_t entries = counts.blocksInUse;
    for (std::size_t level = 1; level < levels.size(); ++level)
        entries += levels[level - 1];
    const std::uint8_t* header = bytes_.get();
    if (encoding::ReadU32(header + format::RecordCount) != entries
        || encoding::ReadU16(header + format::BlocksInUse) != blocks
        || encoding::ReadU16(header + format::BlocksTotal) != blocks || encoding::ReadU16(header + format::FirstBlock) != 1
        || encoding::ReadU16(header + format::LastBlock) != blocks
        || encoding::ReadU16(header + format::FirstFreeBlock) != 0
        || encoding::ReadU16(header + format::IndexRoot) != blocks || header[format::IndexLevels] != levels.size())
        return Status();

    headerSize_ = layout.headerSize;
    blockSize_ = layout.blockSize;
    entrySize_ = layout.entrySize;
    keySize_ = table.keySize;
    capacity_ = capacity;
    tableCapacity_ = table.capacity();
    tableBlocks_ = counts.blocksTotal;
    firstBlock_ = counts.firstBlock;
    blocks_ = counts.blocksInUse;
    records_ = counts.records;
    levelOneBlocks_ = levels[0];
    zeroKey_.assign(keySize_, 0);
    seen_.assign(std::size_t{tableBlocks_} / 64 + 1, 0);
    // Room for the whole chain, touched only as far as it is taken.
    chain.blocks.reserve(blocks_);
    levelOne_.reserve(levelOneBlocks_);
    for (std::size_t b = 0; b < levelOneBlocks_; ++b)
        levelOne_.push_back(BlockFacts{block(b + 1) + format::BlockHeaderSize, static_cast<std::uint16_t>(b + 1), 0});

    // Level 2 states each level-1 block's record sum, which must add up to the table's count
    // (a one-level index's sum is checked when its last entry is taken). A sum capped at the
    // largest statistic states nothing: then every level-1 entry is taken now.
    bool capped = false;
    std::uint64_t stated = 0;
    for (std::size_t b = 0; levels.size() > 1 && !capped && b < levelOneBlocks_; ++b) {
        const std::uint8_t* entry = block(levelOneBlocks_ + 1 + b / capacity_) + format::BlockHeaderSize
                                    + (b % capacity_) * entrySize_;
        levelOne_[b].sum = encoding::ReadSortableU16(entry + keySize_ + 2);
        capped = levelOne_[b].sum == 0xFFFF;
        stated += levelOne_[b].sum;
    }
    sumsStated_ = levels.size() > 1 && !capped;
    bool holds = true;
    if (!capped) {
        holds = (!sumsStated_ || stated == records_) && upperLevelsHold(levels) && appendNext(chain);
    } else {
        while (holds && !complete())
            holds = appendNext(chain);
        holds = holds && upperLevelsHold(levels);
    }
    if (!holds) {
        forget(chain);
        return Status();
    }
    usable = true;
    return Status();
}

void IndexClaims::forget(ChainSummary& chain)
{
    chain.clear();
    chain.reindex();
    blocks_ = 0;
    records_ = 0;
    levelOneBlocks_ = 0;
    next_ = 0;
    nextBlock_ = 0;
    blockBegin_ = 0;
    blockCount_ = 0;
    levelOne_.clear();
    blockSum_ = 0;
    recordsTaken_ = 0;
    previousKey_ = nullptr;
}

bool IndexClaims::upperLevelsHold(const std::vector<std::size_t>& levels) const
{
    std::vector<BlockFacts> below = levelOne_; // the entries the level being read must hold
    std::vector<BlockFacts> made;              // per block of that level: its facts
    std::size_t firstBlock = 1 + levels[0];
    for (std::size_t level = 1; level < levels.size(); ++level) {
        const std::size_t blocks = levels[level];
        made.clear();
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t number = firstBlock + b;
            const std::uint8_t* bytes = block(number);
            const std::size_t begin = b * capacity_;
            const std::size_t count = std::min(below.size(), begin + capacity_) - begin;
            if (!LaidOutAsWritten(bytes, number, b, blocks, count, entrySize_, blockSize_))
                return false;
            std::uint32_t sum = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* entry = bytes + format::BlockHeaderSize + i * entrySize_;
                const BlockFacts& child = below[begin + i];
                if (encoding::ReadSortableU16(entry + keySize_) != child.number
                    || encoding::ReadSortableU16(entry + keySize_ + 2) != std::min<std::uint32_t>(child.sum, 0xFFFF)
                    || entry[keySize_ + 4] != 0 || entry[keySize_ + 5] != 0
                    || std::memcmp(entry, child.key, keySize_) != 0)
                    return false;
                // Sums are made of the children's sums as they are; only what is written is capped.
                sum += child.sum;
            }
            made.push_back(BlockFacts{bytes + format::BlockHeaderSize, static_cast<std::uint16_t>(number), sum});
        }
        below.swap(made);
        firstBlock += blocks;
    }
    return true;
}

bool IndexClaims::reachesBeyond(std::string_view key) const
{
    if (complete())
        return false;
    const std::uint8_t* entry = block(nextBlock_ + 1) + format::BlockHeaderSize + (next_ - blockBegin_) * entrySize_;
    return !(key < std::string_view(reinterpret_cast<const char*>(entry), keySize_));
}

bool IndexClaims::appendNext(ChainSummary& chain)
{
    assert(!complete());
    const std::size_t b = nextBlock_;
    const std::size_t number = b + 1;
    const std::uint8_t* bytes = block(number);
    const std::size_t begin = blockBegin_;
    const std::size_t first = next_ - begin;
    if (first == 0) {
        // A level-1 block holds 1 to capacity entries (room may be left in it), and level 1
        // holds one entry per table block in use: the last level-1 block ends with the last.
        const std::uint16_t word = encoding::ReadU16(bytes + 4);
        const std::size_t count = word / entrySize_ + 1;
        if (word % entrySize_ != 0 || count > capacity_ || begin + count > blocks_
            || (begin + count == blocks_) != (b + 1 == levelOneBlocks_)
            || !LaidOutAsWritten(bytes, number, b, levelOneBlocks_, count, entrySize_, blockSize_))
            return false;
        blockCount_ = count;
        blockSum_ = 0;
    }
    const std::size_t count = blockCount_;
    const std::size_t last = std::min(count, first + EntriesPerPart);
    const std::size_t from = chain.blocks.size();
    const std::uint8_t* previous = previousKey_;
    std::uint32_t sum = blockSum_;
    bool holds = true;
    for (std::size_t i = first; i < last && holds; ++i) {
        const std::uint8_t* entry = bytes + format::BlockHeaderSize + i * entrySize_;
        const std::uint16_t target = encoding::ReadSortableU16(entry + keySize_);
        const std::uint16_t statistic = encoding::ReadSortableU16(entry + keySize_ + 2);
        // Block numbers in the table file, not repeated, the first the table's first block.
        holds = entry[keySize_ + 4] == 0 && entry[keySize_ + 5] == 0 && statistic <= tableCapacity_ && target >= 1
                && target <= tableBlocks_ && (begin + i > 0 || target == firstBlock_);
        if (!holds)
            break;
        std::uint64_t& word = seen_[target / 64];
        const std::uint64_t bit = std::uint64_t{1} << (target % 64);
        if ((word & bit) != 0) {
            holds = false;
            break;
        }
        word |= bit;
        if (statistic == 0) {
            // An empty table block's entry repeats the key before it.
            holds = std::memcmp(entry, previous ? previous : zeroKey_.data(), keySize_) == 0;
            chain.blocks.push_back(ChainBlock{target, statistic});
        } else {
            // Non-empty blocks' first keys ascend (unsigned bytes, as keys compare).
            holds = !previous || Below(previous, entry, keySize_);
            chain.blocks.push_back(chain.makeBlock(target, statistic, std::string_view(reinterpret_cast<const char*>(entry), keySize_)));
            previous = entry;
        }
        sum += statistic;
    }
    const bool blockDone = last == count;
    if (holds && blockDone && sumsStated_)
        holds = sum == levelOne_[b].sum;
    // The whole chain holds the records the table counts.
    if (holds && blockDone && b + 1 == levelOneBlocks_)
        holds = recordsTaken_ + sum == records_;
    if (!holds) {
        chain.blocks.resize(from);
        return false;
    }
    if (blockDone) {
        if (!sumsStated_)
            levelOne_[b].sum = sum;
        recordsTaken_ += sum;
    }
    blockSum_ = sum;
    previousKey_ = previous;
    next_ += last - first;
    if (blockDone) {
        ++nextBlock_;
        blockBegin_ = next_;
    }
    chain.blocksAppended(from);
    return true;
}

} // namespace velkaro::storage
