/*
 * Lays out a table's block chain as a tree of index blocks: one entry per table block at the
 * bottom, then level upon level with one entry per block below, until a single block is the root.
 * BuildIndexImage turns the chain into bottom entries and AddIndexLevels appends the encoded
 * blocks to the image. The encoders rely on the sizes in an IndexLayout, which FreshIndexHeader
 * fills when a header is made anew. ApplyIndexCounts then puts the image's totals into the header.
 * KeptIndexImage uses the same encoders, so its blocks can be compared byte for byte with these.
 */
#include "data/storage/index/primary_index.h"

#include "data/storage/format/protection_format.h"
#include "data/storage/layout/table_format.h"
#include "data/storage/layout/value_encoding.h"

#include <algorithm>

namespace velkaro::storage {

using namespace encoding;

// Rounds down, as an entry is not split between blocks: 100 bytes after the block header hold
// seven 14-byte entries, and 2 bytes stay unused.
std::uint32_t IndexBlockCapacity(const IndexLayout& index)
{
    return (index.blockSize - format::BlockHeaderSize) / index.entrySize;
}

// `number` counts from 1, which leaves 0 free to mean no neighbour. `count` must be at least 1,
// since the third word is the offset of the last entry from the first: three 14-byte entries give
// 28, one gives 0.
void EncodeIndexBlockHeader(std::uint8_t* bytes, std::size_t count, std::size_t number, bool hasPrev, bool hasNext,
                            const IndexLayout& index)
{
    WriteU16(bytes, hasNext ? static_cast<std::uint16_t>(number + 1) : 0);
    WriteU16(bytes + 2, hasPrev ? static_cast<std::uint16_t>(number - 1) : 0);
    WriteU16(bytes + 4, static_cast<std::uint16_t>((count - 1) * index.entrySize));
}

// The entry's last two bytes are not written here, so `at` must point to memory already zero
// there; ReadOwnIndexLayout turns down an entry where they are not.
void EncodeIndexEntry(std::uint8_t* at, std::string_view key, std::uint16_t block, std::uint32_t statistic,
                      const TableLayout& table)
{
    std::copy(key.begin(), key.end(), at);
    WriteSortableU16(at + table.keySize, block);
    // The statistic is 16 bits wide; larger sums are capped.
    WriteSortableU16(at + table.keySize + 2, static_cast<std::uint16_t>(std::min<std::uint32_t>(statistic, 0xFFFF)));
}

std::vector<std::uint8_t> EncodeIndexBlock(const IndexEntry* entries, std::size_t count, std::size_t number, bool hasPrev,
                                           bool hasNext, const TableLayout& table, const IndexLayout& index)
{
    // Zeros also fill the space after the last entry, which ReadOwnIndexLayout checks.
    std::vector<std::uint8_t> bytes(index.blockSize, 0);
    EncodeIndexBlockHeader(bytes.data(), count, number, hasPrev, hasNext, index);
    for (std::size_t i = 0; i < count; ++i)
        EncodeIndexEntry(&bytes[format::BlockHeaderSize + i * index.entrySize], entries[i].key, entries[i].block,
                         entries[i].statistic, table);
    return bytes;
}

// Needs a non-empty `level`, as the loop ends only at a level of exactly one block. Blocks go
// after those already in `image`, so a caller that has its own level 1 reserves those places and
// presets the counts. With a capacity of 10, 250 entries fill blocks 1 to 25, then 26 to 28, then
// root 29: 3 levels and 250 + 25 + 3 = 278 entries.
void AddIndexLevels(std::vector<IndexEntry> level, const TableLayout& table, const IndexLayout& index, IndexImage& image)
{
    const std::uint32_t capacity = IndexBlockCapacity(index);
    for (;;) {
        ++image.levels;
        const std::size_t firstBlock = image.blocks.size() + 1;
        const std::size_t blockCount = (level.size() + capacity - 1) / capacity;
        std::vector<IndexEntry> upper;
        for (std::size_t b = 0; b < blockCount; ++b) {
            const std::size_t begin = b * capacity;
            const std::size_t end = std::min(level.size(), begin + capacity);
            const std::size_t number = firstBlock + b;
            image.blocks.push_back(
                EncodeIndexBlock(&level[begin], end - begin, number, b > 0, b + 1 < blockCount, table, index));
            // Summed from the uncapped values: two entries of 40,000 pass 80,000 upwards, though
            // 65,535 is what gets written.
            std::uint32_t sum = 0;
            for (std::size_t i = begin; i < end; ++i)
                sum += level[i].statistic;
            image.entries += static_cast<std::uint32_t>(end - begin);
            upper.push_back(IndexEntry{level[begin].key, static_cast<std::uint16_t>(number), sum});
        }
        if (blockCount == 1) {
            image.root = static_cast<std::uint16_t>(firstBlock);
            return;
        }
        level = std::move(upper);
    }
}

IndexImage BuildIndexImage(const ChainSummary& chain, const TableLayout& table, const IndexLayout& index)
{
    IndexImage image;
    if (chain.blocks.empty())
        return image;
    std::vector<IndexEntry> level;
    level.reserve(chain.blocks.size());
    // Stands in for the key before it when the chain starts with an empty block.
    const Key blankKey(table.keySize, '\0');
    std::string_view previous = blankKey;
    for (const ChainBlock& block : chain.blocks) {
        // An empty block (only in files written elsewhere) repeats the key before it.
        const std::string_view key = block.count > 0 ? chain.firstKey(block) : previous;
        level.push_back(IndexEntry{Key(key), block.number, block.count});
        previous = key;
    }
    AddIndexLevels(std::move(level), table, index, image);
    return image;
}

// Sets all of `layout` as well as the header. The counts and the root stay zero until
// ApplyIndexCounts.
std::vector<std::uint8_t> FreshIndexHeader(const TableLayout& table, const std::string& rawFileName,
                                           IndexLayout& layout)
{
    layout.headerSize = static_cast<std::uint16_t>(format::DefaultHeaderSize);
    layout.blockSize = table.blockSize;
    layout.entrySize = static_cast<std::uint16_t>(table.keySize + format::IndexEntryExtra);
    std::vector<std::uint8_t> header(format::DefaultHeaderSize, 0);
    WriteU16(&header[format::RecordSize], layout.entrySize);
    WriteU16(&header[format::HeaderSize], layout.headerSize);
    header[format::FileType] = format::PrimaryIndex;
    header[format::BlockSizeCode] = table.blockSizeCode;
    header[format::FieldCount] = static_cast<std::uint8_t>(table.keyFieldCount);
    header[format::Version] = table.version;
    // The index of a protected table says that its blocks are encrypted too.
    if (table.protectionAt != 0)
        WriteU32(&header[format::EncryptionOld], protection_format::ProtectedWord);
    std::size_t at = format::FixedPartEnd;
    for (int i = 0; i < table.keyFieldCount; ++i) {
        const FieldLayout& field = table.fields[static_cast<std::size_t>(i)];
        header[at++] = static_cast<std::uint8_t>(field.type);
        header[at++] = field.sizeByte;
    }
    at += 4; // the table-name slot
    // One byte less than the slot, so a longer name is cut and a zero still follows it.
    const std::size_t length = std::min<std::size_t>(rawFileName.size(), format::TableNameLength - 1);
    std::copy(rawFileName.begin(), rawFileName.begin() + static_cast<std::ptrdiff_t>(length),
              header.begin() + static_cast<std::ptrdiff_t>(at));
    return header;
}

void ApplyIndexCounts(const IndexImage& image, std::uint8_t* header)
{
    ApplyIndexCounts(image.blocks.size(), image.entries, image.root, image.levels, header);
}

// Blocks are numbered from 1 without gaps and none are free, so the count is also the last block's
// number and both totals agree; an empty image gets 0 throughout. Other header bytes stay as they
// are, which lets addChanges tell by comparison whether anything changed.
void ApplyIndexCounts(std::size_t blockCount, std::uint32_t entries, std::uint16_t root, std::uint8_t levels,
                      std::uint8_t* header)
{
    const auto blocks = static_cast<std::uint16_t>(blockCount);
    WriteU32(header + format::RecordCount, entries);
    WriteU16(header + format::BlocksInUse, blocks);
    WriteU16(header + format::BlocksTotal, blocks);
    WriteU16(header + format::FirstBlock, blocks > 0 ? 1 : 0);
    WriteU16(header + format::LastBlock, blocks);
    WriteU16(header + format::FirstFreeBlock, 0);
    WriteU16(header + format::IndexRoot, root);
    header[format::IndexLevels] = levels;
}

} // namespace velkaro::storage
