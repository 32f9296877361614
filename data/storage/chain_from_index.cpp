#include "data/storage/chain_from_index.h"

#include "data/storage/table_format.h"
#include "data/storage/value_encoding.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace velkaro::storage {

namespace {

std::uint16_t ReadSortableU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(((p[0] << 8) | p[1]) ^ 0x8000u);
}

// Whether key `a` sorts below key `b` (unsigned bytes); keys are short, so a plain loop.
bool Below(const std::uint8_t* a, const std::uint8_t* b, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i];
    }
    return false;
}

bool AllZero(const std::uint8_t* begin, const std::uint8_t* end)
{
    return std::all_of(begin, end, [](std::uint8_t b) { return b == 0; });
}

// The index blocks a chain of `entries` table blocks takes in this engine's layout (primary_index.h):
// per level its block count, level 1 first.
std::vector<std::size_t> LevelBlocks(std::size_t entries, std::size_t capacity)
{
    std::vector<std::size_t> levels;
    for (;;) {
        const std::size_t blocks = (entries + capacity - 1) / capacity;
        levels.push_back(blocks);
        if (blocks <= 1)
            return levels;
        entries = blocks;
    }
}

// One index entry as this engine writes it.
struct EntryFacts {
    const std::uint8_t* key;
    std::uint16_t number;
    std::uint32_t statistic;
};

// Reads the index file's blocks in place and checks that they are exactly what this engine
// writes for the level-1 entries they hold (BuildIndexImage): each level packed into
// consecutive blocks, chained, full but for its last block, an empty table block's entry
// repeating the key before it, each upper entry naming its child block with the child's
// first key and the sum of its statistics, zeros elsewhere. The level-1 entries go to
// `summary`.
bool ReadOwnImage(const std::uint8_t* index, const IndexLayout& layout, const std::vector<std::size_t>& levels,
                  std::size_t levelOneEntries, const TableLayout& table, ChainSummary& summary)
{
    const std::size_t capacity = (layout.blockSize - format::BlockHeaderSize) / layout.entrySize;
    const std::size_t keySize = table.keySize;
    const std::uint32_t tableCapacity = table.capacity(); // once: it divides
    const std::vector<std::uint8_t> zeroKey(keySize, 0);
    std::vector<EntryFacts> below; // the entries the level being read must hold (above level 1)
    std::vector<EntryFacts> made;  // per block of the level read: its first key, number and sum
    std::size_t firstBlock = 1;
    summary.blocks.reserve(levelOneEntries);
    for (std::size_t level = 0; level < levels.size(); ++level) {
        const std::size_t blocks = levels[level];
        const std::size_t entries = level == 0 ? levelOneEntries : below.size();
        made.clear();
        const std::uint8_t* previousKey = zeroKey.data();
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t number = firstBlock + b;
            const std::uint8_t* block = index + layout.headerSize + (number - 1) * layout.blockSize;
            const std::size_t begin = b * capacity;
            const std::size_t count = std::min(entries, begin + capacity) - begin;
            if (encoding::ReadU16(block) != (b + 1 < blocks ? number + 1 : 0)
                || encoding::ReadU16(block + 2) != (b > 0 ? number - 1 : 0)
                || encoding::ReadU16(block + 4) != static_cast<std::uint16_t>((count - 1) * layout.entrySize))
                return false;
            std::uint32_t sum = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* entry = block + format::BlockHeaderSize + i * layout.entrySize;
                const std::uint16_t target = ReadSortableU16(entry + keySize);
                const std::uint16_t statistic = ReadSortableU16(entry + keySize + 2);
                if (entry[keySize + 4] != 0 || entry[keySize + 5] != 0)
                    return false;
                if (level == 0) {
                    if (statistic > tableCapacity
                        || (statistic == 0 && !std::equal(entry, entry + keySize, previousKey)))
                        return false;
                    // Non-empty blocks' first keys must ascend (unsigned bytes, as keys compare).
                    if (statistic > 0 && previousKey != zeroKey.data() && !Below(previousKey, entry, keySize))
                        return false;
                    // Built in place (a moved block would copy its key again), the short key
                    // byte by byte.
                    ChainBlock& claimed = summary.blocks.emplace_back(target, statistic);
                    if (statistic > 0) {
                        for (std::size_t k = 0; k < keySize; ++k)
                            claimed.firstKey.push_back(static_cast<char>(entry[k]));
                        previousKey = entry;
                    }
                } else {
                    const EntryFacts& child = below[begin + i];
                    if (target != child.number || statistic != std::min<std::uint32_t>(child.statistic, 0xFFFF)
                        || std::memcmp(entry, child.key, keySize) != 0)
                        return false;
                    // Sums are made of the children's sums as they are; only what is written is capped.
                    sum += child.statistic - statistic;
                }
                sum += statistic;
            }
            const std::uint8_t* used = block + format::BlockHeaderSize + count * layout.entrySize;
            if (!AllZero(used, block + layout.blockSize))
                return false;
            made.push_back(EntryFacts{block + format::BlockHeaderSize, static_cast<std::uint16_t>(number), sum});
        }
        below.swap(made);
        firstBlock += blocks;
    }
    return true;
}

// The claims against the table's header: block numbers in the file and not repeated, the
// first the table's first block, as many records as it counts.
bool AgreesWithTable(const ChainSummary& summary, const HeaderCounts& counts)
{
    if (summary.blocks.front().number != counts.firstBlock)
        return false;
    std::vector<std::uint8_t> seen(std::size_t{counts.blocksTotal} + 1, 0);
    std::uint64_t records = 0;
    for (const ChainBlock& block : summary.blocks) {
        if (block.number < 1 || block.number > counts.blocksTotal || seen[block.number])
            return false;
        seen[block.number] = 1;
        records += block.count;
    }
    return records == counts.records;
}

} // namespace

Status ChainFromIndex(const TableFiles& files, const TableLayout& table, const std::vector<std::uint8_t>& tableHeader,
                      std::uint64_t tableFileSize, ChainSummary& summary, bool& usable)
{
    usable = false;
    summary.blocks.clear();
    summary.damage = Status();
    summary.reindex();
    if (!files.px || tableHeader.size() < HeaderProbeSize || tableHeader[format::IndexUpdateFlag] != 0)
        return Status();
    const HeaderCounts counts = HeaderCounts::read(tableHeader.data());
    // Nothing to save on a table without blocks; a file shorter than its header says is damage.
    if (counts.blocksInUse == 0 || counts.firstBlock == 0
        || tableFileSize < table.headerSize + std::uint64_t{counts.blocksTotal} * table.blockSize)
        return Status();

    // The index this engine writes for the table's blocks in use has a known size; one byte
    // more is asked for, so that a longer file shows.
    IndexLayout layout;
    layout.headerSize = static_cast<std::uint16_t>(format::DefaultHeaderSize);
    layout.blockSize = table.blockSize;
    layout.entrySize = static_cast<std::uint16_t>(table.keySize + format::IndexEntryExtra);
    const std::size_t capacity = (layout.blockSize - format::BlockHeaderSize) / layout.entrySize;
    if (capacity == 0)
        return Status();
    const std::vector<std::size_t> levels = LevelBlocks(counts.blocksInUse, capacity);
    std::size_t blocks = 0;
    std::size_t entries = counts.blocksInUse;
    for (std::size_t level = 0; level < levels.size(); ++level) {
        blocks += levels[level];
        if (level > 0)
            entries += levels[level - 1];
    }
    const std::size_t size = layout.headerSize + blocks * std::size_t{layout.blockSize};
    const std::unique_ptr<std::uint8_t[]> index(new std::uint8_t[size + 1]);
    std::size_t done = 0;
    if (int e = files.px->read(0, index.get(), size + 1, done))
        return files.ioFailure(Result::ReadError, e, true);
    IndexLayout found;
    if (done != size || !ParseIndexHeader(index.get(), size, size, table, found).ok()
        || found.headerSize != layout.headerSize || found.blockSize != layout.blockSize
        || found.entrySize != layout.entrySize)
        return Status();
    const std::uint8_t* header = index.get();
    if (encoding::ReadU32(header + format::RecordCount) != entries
        || encoding::ReadU16(header + format::BlocksInUse) != blocks
        || encoding::ReadU16(header + format::BlocksTotal) != blocks || encoding::ReadU16(header + format::FirstBlock) != 1
        || encoding::ReadU16(header + format::LastBlock) != blocks
        || encoding::ReadU16(header + format::FirstFreeBlock) != 0
        || encoding::ReadU16(header + format::IndexRoot) != blocks || header[format::IndexLevels] != levels.size())
        return Status();
    if (!ReadOwnImage(index.get(), layout, levels, counts.blocksInUse, table, summary)
        || !AgreesWithTable(summary, counts)) {
        summary.blocks.clear();
        summary.reindex();
        return Status();
    }
    summary.reindex();
    usable = true;
    return Status();
}

} // namespace velkaro::storage
