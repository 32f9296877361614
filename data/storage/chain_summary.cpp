/*
 * Reads a table's blocks in link order and answers position and key lookups by binary search over
 * two derived arrays. buildChainSummary fills blocks and ends with reindex, which derives before_
 * and nonEmpty_; the lookups depend on both, so a change to blocks needs another reindex first.
 * Indexes are positions in the chain, not block numbers.
 */
#include "data/storage/chain_summary.h"

#include "data/storage/table_format.h"
#include "data/storage/value_encoding.h"

#include <algorithm>
#include <cassert>

namespace velkaro::storage {

void ChainSummary::reindex()
{
    // Counts 3, 0, 2 give before_ = 0, 3, 3, 5 and nonEmpty_ = 0, 2; with no blocks the single 0
    // remains.
    before_.assign(blocks.size() + 1, 0);
    nonEmpty_.clear();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        before_[i + 1] = before_[i] + blocks[i].count;
        if (blocks[i].count > 0)
            nonEmpty_.push_back(i);
    }
}

// Needs first keys ascending along the chain. With first keys B and F, key D gives the block of B
// and key A gives none.
std::size_t ChainSummary::blockForKey(const Key& key) const
{
    assert(inStep());
    // First non-empty block whose first key is > key; the one before it is the answer.
    auto it = std::upper_bound(nonEmpty_.begin(), nonEmpty_.end(), key,
                               [this](const Key& k, std::size_t index) { return k < blocks[index].firstKey; });
    if (it == nonEmpty_.begin())
        return none;
    return *(it - 1);
}

std::size_t ChainSummary::blockForOrdinal(std::uint32_t ordinal) const
{
    assert(ordinal < total());
    // The first block whose end (before_[i + 1]) lies beyond the ordinal.
    auto it = std::upper_bound(before_.begin() + 1, before_.end(), ordinal);
    // With ends 3, 3, 5, ordinal 3 passes both 3s and gives index 2, so an empty block is never
    // the answer.
    return static_cast<std::size_t>(it - (before_.begin() + 1));
}

std::size_t ChainSummary::nextNonEmpty(std::size_t index) const
{
    assert(inStep() && index < blocks.size());
    auto it = std::upper_bound(nonEmpty_.begin(), nonEmpty_.end(), index);
    return it == nonEmpty_.end() ? none : *it;
}

std::size_t ChainSummary::priorNonEmpty(std::size_t index) const
{
    assert(inStep() && index <= blocks.size());
    auto it = std::lower_bound(nonEmpty_.begin(), nonEmpty_.end(), index);
    return it == nonEmpty_.begin() ? none : *(it - 1);
}

Status buildChainSummary(File& db, const TableLayout& layout, const HeaderCounts& counts, ChainSummary& summary)
{
    summary.blocks.clear();
    const std::uint16_t total = counts.blocksTotal;
    // Slot 0 stays unused, as 0 ends the chain. Marking visited blocks bounds the walk to total
    // steps even when the links form a loop.
    std::vector<bool> seen(std::size_t{total} + 1, false);
    std::uint16_t number = counts.firstBlock;
    const bool checkOrder = layout.byteOrderedKeys();
    Key previousFirst;
    bool havePrevious = false;
    std::vector<std::uint8_t> buffer(format::BlockHeaderSize + layout.keySize);
    while (number != 0) {
        if (number > total)
            return Status(Result::BrokenChain)
                .addDetail("Block " + std::to_string(number) + " lies beyond the " + std::to_string(total)
                           + " blocks of the file.");
        if (seen[number])
            return Status(Result::BrokenChain)
                .addDetail("Block " + std::to_string(number) + " appears twice in the chain.");
        seen[number] = true;
        // With a 2048-byte header and 4096-byte blocks, block 3 starts at 10240.
        const std::uint64_t offset = layout.headerSize + std::uint64_t{number - 1u} * layout.blockSize;
        std::size_t done = 0;
        if (int e = db.read(offset, buffer.data(), buffer.size(), done))
            return Status::fromSystem(Result::ReadError, e);
        if (done < buffer.size())
            return Status(Result::TruncatedFile)
                .addDetail("The file ends inside block " + std::to_string(number) + ".");
        ChainBlock block;
        block.number = number;
        block.count = blockRecordCount(buffer.data(), layout.recordSize, layout.capacity());
        if (block.count > 0) {
            block.firstKey.assign(reinterpret_cast<const char*>(buffer.data() + format::BlockHeaderSize), layout.keySize);
            if (checkOrder && havePrevious && !(previousFirst < block.firstKey))
                return Status(Result::BrokenChain)
                    .addDetail("Block " + std::to_string(number) + " is out of key order in the chain.");
        }
        // An empty block leaves previousFirst alone, so the order check reaches across it; the
        // copy must precede the move below.
        if (block.count > 0) {
            previousFirst = block.firstKey;
            havePrevious = true;
        }
        summary.blocks.push_back(std::move(block));
        number = encoding::readU16(buffer.data());
    }
    // An early return skips this and leaves blocks partly filled, so the summary must not be
    // queried after a failure.
    summary.reindex();
    return Status();
}

} // namespace velkaro::storage
