// The in-memory summary of a table's block chain: per block in chain order its number, its
// record count and its first key, with prefix sums of the counts. It answers "which block
// holds the record with this 1-based sequence number" and "which block would hold this key"
// without reading the table. Built by walking the chain once (or taken from the index file's
// claims, part by part as reads need them, chain_from_index.h); rebuilt only when the file
// changed.
#pragma once

#include "data/storage/layout/data_block.h"
#include "data/storage/file_io.h"
#include "data/storage/status.h"
#include "data/storage/layout/table_header.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velkaro::storage {

// One block of the chain: its number, its record count and where its first key lies in the
// summary's key buffer. Plain numbers only, so that adding or removing a block in the middle
// of a long chain moves the entries after it as bytes, not one by one.
struct ChainBlock {
    std::uint16_t number = 0;
    std::uint16_t count = 0;
    std::uint16_t keySize = 0; // 0 for an empty block
    std::uint32_t keyAt = 0;   // offset of the first key in ChainSummary's key buffer
};
static_assert(std::is_trivially_copyable_v<ChainBlock>);

class ChainSummary {
public:
    static constexpr std::size_t NoBlock = static_cast<std::size_t>(-1);

    // An entry's first key lives in this summary (firstKey): an entry is made by makeBlock of
    // the summary it goes into, and is not copied into another summary.
    std::vector<ChainBlock> blocks;
    // Why the chain was followed no further than `blocks` although it goes on: BrokenChain
    // (a block beyond the header's blocks, a loop, a block out of key order) or TruncatedFile
    // (a block not whole in the file), its detail saying which block; Ok when the chain ended
    // where the format says. The records before the damage can be read, none after them, and
    // changes are refused (chain_verification.h).
    Status damage;

    // An entry for `blocks` with its first key (empty for an empty block) stored here.
    ChainBlock makeBlock(std::uint16_t number, std::uint16_t count, std::string_view key = {});
    // The first key of an entry of `blocks` (empty for an empty block). The view holds until
    // the next call that stores a key (makeBlock, setFirstKey), which may move or compact the
    // keys: copy it to keep it across one.
    std::string_view firstKey(const ChainBlock& block) const
    {
        assert(std::size_t{block.keyAt} + block.keySize <= keys_.size());
        return std::string_view(keys_.data() + block.keyAt, block.keySize);
    }
    std::string_view firstKey(std::size_t index) const { return firstKey(blocks[index]); }
    void setFirstKey(std::size_t index, std::string_view key);
    // No blocks, no keys, no damage (reindex() still to be called).
    void clear();
    // The bytes the key buffer holds, the keys left behind by edits included.
    std::size_t keyBufferSize() const { return keys_.size(); }

    // Recomputes the prefix sums after `blocks` changed. Every question below needs the sums
    // in step with `blocks` (a summary never reindexed counts as empty).
    void reindex();
    // After only the counts or first keys of blocks from `index` on changed, no block
    // becoming empty or non-empty: the sums from there on are recomputed when they are next
    // needed (a run of inserts into one transaction's blocks pays for them once, not once per
    // insert; a change near the end of a long chain recomputes only the sums after it).
    void countsChanged(std::size_t index = 0) { sumsStaleFrom_ = std::min(sumsStaleFrom_, index); }
    // After a non-empty block was inserted into `blocks` at `index`, the others keeping
    // their emptiness (the counts before `index` unchanged).
    void blockInserted(std::size_t index);
    // After blocks were appended to `blocks` from `index` on (the chain taken part by part).
    void blocksAppended(std::size_t index);
    std::uint32_t total() const
    {
        sums();
        return before_.empty() ? 0 : before_.back();
    }
    // Records in the blocks before `index` (index <= blocks.size()).
    std::uint32_t recordsBefore(std::size_t index) const
    {
        sums();
        assert(index < before_.size());
        return before_[index];
    }
    // Whether a block of the chain holds no record (only in files written elsewhere, or a
    // table's sole block emptied by a change).
    bool hasEmptyBlocks() const { return nonEmpty_.size() != blocks.size(); }
    // The last non-empty block whose first key is <= key; none when the key is below all.
    std::size_t blockForKey(const Key& key) const;
    // The block holding the record at 0-based `ordinal` (< total()).
    std::size_t blockForOrdinal(std::uint32_t ordinal) const;
    // The place of block `number` in the chain (NoBlock when it is not in it). `loadedKey` is
    // the key of the block's first record as loaded (empty when it holds none): a block whose
    // entry has that key is found by the key search, any other by a walk along the chain.
    std::size_t placeOf(std::uint16_t number, std::string_view loadedKey) const;
    // The next non-empty block after `index` (< blocks.size()); none at the end.
    std::size_t nextNonEmpty(std::size_t index) const;
    // The last non-empty block before `index` (<= blocks.size()); none at the beginning.
    std::size_t priorNonEmpty(std::size_t index) const;

private:
    // Brings the sums up to date when counts changed since they were made.
    void sums() const;

    static constexpr std::size_t SumsFresh = static_cast<std::size_t>(-1);
    mutable std::vector<std::uint32_t> before_; // blocks.size() + 1 entries
    // The first block whose sum after it may be out of date (SumsFresh: none).
    mutable std::size_t sumsStaleFrom_ = SumsFresh;
    std::vector<std::size_t> nonEmpty_;

    // Stores a key at the end of keys_, compacting first when the buffer has grown to twice
    // what was live at the last compaction: keys replaced or dropped by edits are left behind
    // until then, which keeps an edit's cost independent of the chain's length (amortised).
    std::uint32_t storeKey(std::string_view key);
    void compactKeys();

    // A small chain compacts often, which costs it next to nothing.
    static constexpr std::size_t MinimumCompaction = 64;
    std::string keys_; // the entries' first keys, and garbage left by edits
    std::size_t compactAt_ = MinimumCompaction;
};

// Walks the chain from the header's first block, treating the header's counts as hints and
// the chain as the truth. It stops, saying why in `damage` (naming no file), before a block
// number beyond the header's blocks, a block seen twice, a block that does not lie whole in
// the file (of `fileSize` bytes) and, when keys sort in byte order, a block whose first key
// does not ascend along the chain. The blocks are read in large chunks (chunked_blocks.h).
// Only a failed read fails: ReadError with the call's errno.
Status BuildChainSummary(File& db, const TableLayout& layout, const HeaderCounts& counts, std::uint64_t fileSize,
                         ChainSummary& summary);

} // namespace velkaro::storage
