#include "data/storage/chain_from_index.h"

#include "data/storage/primary_index.h"
#include "data/storage/table_format.h"
#include "data/storage/value_encoding.h"

#include <algorithm>
#include <cstring>

namespace velkaro::storage {

namespace {

// One read is enough for the index of every table up to about 100,000 records.
constexpr std::size_t FirstReadBytes = 64 * 1024;

std::uint16_t ReadSortableU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(((p[0] << 8) | p[1]) ^ 0x8000u);
}

// The level-1 entries, from index block 1 along the next words; false when the chain of
// index blocks leaves the file or loops, or a block holds no whole entries.
bool ReadLevelOne(const std::vector<std::uint8_t>& index, const IndexLayout& layout, std::uint16_t blocks,
                  const TableLayout& table, ChainSummary& summary)
{
    const std::uint32_t capacity = (layout.blockSize - format::BlockHeaderSize) / layout.entrySize;
    std::vector<bool> seen(std::size_t{blocks} + 1, false);
    for (std::uint16_t number = 1; number != 0;) {
        if (number > blocks || seen[number])
            return false;
        seen[number] = true;
        const std::uint8_t* block = index.data() + layout.headerSize + std::size_t{number - 1u} * layout.blockSize;
        const std::optional<std::uint16_t> count = ExactRecordCount(block, layout.entrySize, capacity);
        if (!count || *count == 0)
            return false;
        for (std::size_t i = 0; i < *count; ++i) {
            const std::uint8_t* entry = block + format::BlockHeaderSize + i * layout.entrySize;
            ChainBlock claimed;
            claimed.number = ReadSortableU16(entry + table.keySize);
            claimed.count = ReadSortableU16(entry + table.keySize + 2);
            if (claimed.count > 0)
                claimed.firstKey.assign(reinterpret_cast<const char*>(entry), table.keySize);
            summary.blocks.push_back(std::move(claimed));
        }
        number = encoding::ReadU16(block);
    }
    return true;
}

// The claims against the table's header and file.
bool AgreesWithTable(const ChainSummary& summary, const TableLayout& table, const HeaderCounts& counts)
{
    if (summary.blocks.size() != counts.blocksInUse || summary.blocks.front().number != counts.firstBlock)
        return false;
    std::vector<bool> seen(std::size_t{counts.blocksTotal} + 1, false);
    std::uint64_t records = 0;
    const Key* previous = nullptr;
    for (const ChainBlock& block : summary.blocks) {
        if (block.number < 1 || block.number > counts.blocksTotal || seen[block.number])
            return false;
        seen[block.number] = true;
        if (block.count > table.capacity())
            return false;
        records += block.count;
        if (block.count > 0) {
            if (previous && !(*previous < block.firstKey))
                return false;
            previous = &block.firstKey;
        }
    }
    return records == counts.records;
}

// Whether the index file is byte for byte what this engine writes for the chain it states.
bool IsOwnImage(const std::vector<std::uint8_t>& index, const IndexLayout& layout, const ChainSummary& summary,
                const TableLayout& table)
{
    const IndexImage image = BuildIndexImage(summary, table, layout);
    if (index.size() != layout.headerSize + image.blocks.size() * std::size_t{layout.blockSize})
        return false;
    std::vector<std::uint8_t> header(index.begin(), index.begin() + layout.headerSize);
    ApplyIndexCounts(image, header.data());
    if (!std::equal(header.begin(), header.end(), index.begin()))
        return false;
    for (std::size_t i = 0; i < image.blocks.size(); ++i) {
        const std::uint8_t* block = index.data() + layout.headerSize + i * layout.blockSize;
        if (std::memcmp(block, image.blocks[i].data(), layout.blockSize) != 0)
            return false;
    }
    return true;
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

    std::vector<std::uint8_t> index;
    if (Status s = files.read(TargetFile::Index, 0, index, FirstReadBytes); !s.ok())
        return s;
    std::uint64_t indexSize = index.size();
    if (index.size() == FirstReadBytes) {
        FileStamp stamp;
        if (Status s = files.stamp(TargetFile::Index, stamp); !s.ok())
            return s;
        indexSize = stamp.size;
        if (indexSize > FirstReadBytes) {
            std::vector<std::uint8_t> rest;
            if (Status s = files.read(TargetFile::Index, FirstReadBytes, rest, indexSize - FirstReadBytes); !s.ok())
                return s;
            index.insert(index.end(), rest.begin(), rest.end());
        }
        if (index.size() != indexSize)
            return Status();
    }
    IndexLayout layout;
    if (index.size() < format::FixedPartEnd
        || !ParseIndexHeader(index.data(), index.size(), indexSize, table, layout).ok())
        return Status();
    const std::uint16_t blocks = encoding::ReadU16(&index[format::BlocksTotal]);
    if (index.size() != layout.headerSize + std::size_t{blocks} * layout.blockSize || blocks == 0
        || encoding::ReadU16(&index[format::FirstBlock]) != 1)
        return Status();
    if (!ReadLevelOne(index, layout, blocks, table, summary) || !AgreesWithTable(summary, table, counts)
        || !IsOwnImage(index, layout, summary, table)) {
        summary.blocks.clear();
        summary.reindex();
        return Status();
    }
    summary.reindex();
    usable = true;
    return Status();
}

} // namespace velkaro::storage
