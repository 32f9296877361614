/*
 * Turns a walk along a table's block chain into sorted lists that answer lookups by binary search.
 * BuildChainSummary fills the entries and then has reindex list the places of the non-empty
 * blocks; key searches run over that list, ordinal searches over prefix sums that are brought up
 * to date by the first question after a change. First keys lie in one shared buffer to which edits
 * append, so an entry holds only an offset, and a compaction rewrites the offsets together.
 * Whoever changes the entries has to report it through the matching call before asking the next
 * question.
 */
#include "data/storage/blocks/chain_summary.h"

#include "data/storage/blocks/chunked_blocks.h"
#include "data/storage/layout/table_format.h"
#include "data/storage/layout/value_encoding.h"

#include <algorithm>
#include <cassert>

namespace velkaro::storage {

// The entry has to be in `blocks` before another key is stored: a compaction keeps only the keys
// that entries in `blocks` point to, and an entry still held outside would be left with an offset
// into the old buffer.
ChainBlock ChainSummary::makeBlock(std::uint16_t number, std::uint16_t count, std::string_view key)
{
    ChainBlock block;
    block.number = number;
    block.count = count;
    block.keySize = static_cast<std::uint16_t>(key.size());
    block.keyAt = key.empty() ? 0 : storeKey(key);
    return block;
}

void ChainSummary::setFirstKey(std::size_t index, std::string_view key)
{
    assert(index < blocks.size());
    const std::uint32_t at = key.empty() ? 0 : storeKey(key);
    // Stored first: a compaction moves this entry's old key too.
    blocks[index].keyAt = at;
    blocks[index].keySize = static_cast<std::uint16_t>(key.size());
}

void ChainSummary::clear()
{
    blocks.clear();
    damage = Status();
    keys_.clear();
    compactAt_ = MinimumCompaction;
}

std::uint32_t ChainSummary::storeKey(std::string_view key)
{
    if (keys_.size() + key.size() > compactAt_) {
        // The key may lie in the buffer itself (another entry's): kept aside while it moves.
        const std::string copy(key);
        compactKeys();
        const std::size_t at = keys_.size();
        keys_.append(copy);
        return static_cast<std::uint32_t>(at);
    }
    const std::size_t at = keys_.size();
    keys_.append(key.data(), key.size()); // safe when the key lies in keys_
    assert(keys_.size() <= UINT32_MAX);
    return static_cast<std::uint32_t>(at);
}

void ChainSummary::compactKeys()
{
    std::string live;
    live.reserve(keys_.size() / 2 + 64);
    for (ChainBlock& block : blocks) {
        // Offset 0 with size 0 stays within even an empty buffer, which the assert in firstKey
        // requires.
        if (block.keySize == 0) {
            block.keyAt = 0;
            continue;
        }
        const std::size_t at = live.size();
        live.append(keys_, block.keyAt, block.keySize);
        block.keyAt = static_cast<std::uint32_t>(at);
    }
    keys_ = std::move(live);
    // With 4-byte keys and 40 live bytes the limit becomes 80: ten more keys fit, counting the one
    // that caused this compaction, and the next one compacts again.
    compactAt_ = std::max(MinimumCompaction, 2 * keys_.size());
}

void ChainSummary::reindex()
{
    nonEmpty_.clear();
    nonEmpty_.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].count > 0)
            nonEmpty_.push_back(i);
    }
    sumsStaleFrom_ = 0;
}

void ChainSummary::blockInserted(std::size_t index)
{
    // Places from `index` on move up by one before the new one goes in: {0, 1, 3} with a block
    // inserted at 1 becomes {0, 1, 2, 4}. The list stays ascending, which the binary searches
    // need.
    auto at = std::lower_bound(nonEmpty_.begin(), nonEmpty_.end(), index);
    for (auto it = at; it != nonEmpty_.end(); ++it)
        ++*it;
    nonEmpty_.insert(at, index);
    sumsStaleFrom_ = std::min(sumsStaleFrom_, index);
}

void ChainSummary::blocksAppended(std::size_t index)
{
    for (std::size_t i = index; i < blocks.size(); ++i) {
        if (blocks[i].count > 0)
            nonEmpty_.push_back(i);
    }
    sumsStaleFrom_ = std::min(sumsStaleFrom_, index);
}

void ChainSummary::sums() const
{
    if (sumsStaleFrom_ == SumsFresh)
        return;
    // Sums up to the first changed block hold; a summary whose blocks were replaced whole
    // (reindex) starts again from the first.
    const std::size_t from = before_.empty() ? 0 : std::min(sumsStaleFrom_, before_.size() - 1);
    // Counts 3, 0, 2 give the sums 0, 3, 3, 5. If the last count then becomes 4 and
    // countsChanged(2) is called, only the last sum is redone, from 5 to 7.
    before_.resize(blocks.size() + 1);
    before_[0] = 0;
    for (std::size_t i = from; i < blocks.size(); ++i)
        before_[i + 1] = before_[i] + blocks[i].count;
    sumsStaleFrom_ = SumsFresh;
}

std::size_t ChainSummary::blockForKey(const Key& key) const
{
    // First non-empty block whose first key is > key; the one before it is the answer.
    auto it = std::upper_bound(nonEmpty_.begin(), nonEmpty_.end(), key,
                               [this](const Key& k, std::size_t index) { return std::string_view(k) < firstKey(index); });
    if (it == nonEmpty_.begin())
        return NoBlock;
    // A key equal to a block's first key lands in that block, because upper_bound passes over
    // equal keys.
    return *(it - 1);
}

std::size_t ChainSummary::placeOf(std::uint16_t number, std::string_view loadedKey) const
{
    if (!loadedKey.empty()) {
        auto it = std::upper_bound(nonEmpty_.begin(), nonEmpty_.end(), loadedKey,
                                   [this](std::string_view k, std::size_t index) { return k < firstKey(index); });
        // The number decides, not the key: when the search lands on another block, the walk below
        // still looks for the entry.
        if (it != nonEmpty_.begin() && blocks[*(it - 1)].number == number)
            return *(it - 1);
    }
    // An empty block, a free one, or one whose key is not its entry's (a damaged file).
    const auto entry = std::find_if(blocks.begin(), blocks.end(), [number](const ChainBlock& b) { return b.number == number; });
    return entry == blocks.end() ? NoBlock : static_cast<std::size_t>(entry - blocks.begin());
}

std::size_t ChainSummary::blockForOrdinal(std::uint32_t ordinal) const
{
    sums();
    assert(!before_.empty() && ordinal < before_.back());
    // The first block whose end (before_[i + 1]) lies beyond the ordinal.
    auto it = std::upper_bound(before_.begin() + 1, before_.end(), ordinal);
    // With the sums 0, 3, 3, 5, ordinal 3 passes the empty block, whose end is 3 as well, and
    // gives place 2.
    return static_cast<std::size_t>(it - (before_.begin() + 1));
}

std::size_t ChainSummary::nextNonEmpty(std::size_t index) const
{
    assert(index < blocks.size());
    auto it = std::upper_bound(nonEmpty_.begin(), nonEmpty_.end(), index);
    return it == nonEmpty_.end() ? NoBlock : *it;
}

std::size_t ChainSummary::priorNonEmpty(std::size_t index) const
{
    assert(index <= blocks.size());
    auto it = std::lower_bound(nonEmpty_.begin(), nonEmpty_.end(), index);
    return it == nonEmpty_.begin() ? NoBlock : *(it - 1);
}

Status BuildChainSummary(File& db, const TableLayout& layout, const HeaderCounts& counts, std::uint64_t fileSize,
                         ChainSummary& summary)
{
    summary.clear();
    const std::uint16_t total = counts.blocksTotal;
    std::vector<bool> seen(std::size_t{total} + 1, false);
    std::uint16_t number = counts.firstBlock;
    std::uint16_t from = 0; // the block whose next word names `number`; 0: the header
    const bool checkOrder = layout.byteOrderedKeys();
    std::size_t previous = ChainSummary::NoBlock; // the last non-empty block so far
    ChunkedBlocks blocks(db, layout, total, fileSize);
    auto link = [&from]() {
        return from == 0 ? std::string("The header's first block") : "Block " + std::to_string(from) + "'s next block";
    };
    while (number != 0) {
        const std::string block = "block " + std::to_string(number);
        // Tested before `seen` is indexed, which has no slot for a number above `total`.
        if (number > total) {
            summary.damage = Status(Result::BrokenChain).addDetail(link() + " is " + block + ", beyond the "
                                                                   + std::to_string(total) + " blocks of the file.");
            break;
        }
        if (seen[number]) {
            summary.damage = Status(Result::BrokenChain).addDetail(link() + " is " + block + ", which is in the chain already.");
            break;
        }
        seen[number] = true;
        int error = 0;
        const std::uint8_t* bytes = blocks.block(number, error);
        if (error != 0)
            return Status::fromSystem(Result::ReadError, error);
        if (!bytes) {
            summary.damage = Status(Result::TruncatedFile).addDetail("The file ends before the end of " + block + ".");
            break;
        }
        const std::uint16_t count = BlockRecordCount(bytes, layout.recordSize, layout.capacity());
        const std::string_view first =
            count > 0 ? std::string_view(reinterpret_cast<const char*>(bytes + format::BlockHeaderSize), layout.keySize)
                      : std::string_view();
        if (count > 0) {
            // Equal first keys count as damage too. Empty blocks have no key to compare, so
            // `previous` stays at the last block that had one.
            if (checkOrder && previous != ChainSummary::NoBlock && !(summary.firstKey(previous) < first)) {
                summary.damage = Status(Result::BrokenChain)
                                     .addDetail("The first key of " + block + " is not above the first key of the block before it.");
                break;
            }
            // The place the entry gets from the push_back below.
            previous = summary.blocks.size();
        }
        summary.blocks.push_back(summary.makeBlock(number, count, first));
        from = number;
        number = encoding::ReadU16(bytes);
    }
    // Reached after damage as well, so that the blocks before it can be searched; a failed read
    // returns without it, and the summary is then not ready for questions.
    summary.reindex();
    return Status();
}

} // namespace velkaro::storage
