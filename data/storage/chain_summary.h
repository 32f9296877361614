// The in-memory summary of a table's block chain: per block in chain order its number, its
// record count and its first key, with prefix sums of the counts. It answers "which block
// holds the record with this 1-based sequence number" and "which block would hold this key"
// without reading the table. Built by walking the chain once; rebuilt only when the file
// changed.
#pragma once

#include "data/storage/data_block.h"
#include "data/storage/file_io.h"
#include "data/storage/status.h"
#include "data/storage/table_header.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velkaro::storage {

struct ChainBlock {
    std::uint16_t number = 0;
    std::uint16_t count = 0;
    Key firstKey; // empty for an empty block
};

class ChainSummary {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    std::vector<ChainBlock> blocks;

    // Recomputes the prefix sums after `blocks` changed. Every question below needs the sums
    // in step with `blocks` (a summary never reindexed counts as empty).
    void reindex();
    std::uint32_t total() const
    {
        assert(inStep());
        return before_.empty() ? 0 : before_.back();
    }
    // Records in the blocks before `index` (index <= blocks.size()).
    std::uint32_t recordsBefore(std::size_t index) const
    {
        assert(inStep() && index < before_.size());
        return before_[index];
    }
    // The last non-empty block whose first key is <= key; none when the key is below all.
    std::size_t blockForKey(const Key& key) const;
    // The block holding the record at 0-based `ordinal` (< total()).
    std::size_t blockForOrdinal(std::uint32_t ordinal) const;
    // The next non-empty block after `index` (< blocks.size()); none at the end.
    std::size_t nextNonEmpty(std::size_t index) const;
    // The last non-empty block before `index` (<= blocks.size()); none at the beginning.
    std::size_t priorNonEmpty(std::size_t index) const;

private:
    bool inStep() const { return before_.empty() ? blocks.empty() : before_.size() == blocks.size() + 1; }

    std::vector<std::uint32_t> before_; // blocks.size() + 1 entries
    std::vector<std::size_t> nonEmpty_;
};

// Walks the chain from the header's first block. Rejects a block number beyond the file's
// blocks or a block seen twice (BrokenChain); when keys sort in byte order, also first keys
// that do not ascend along the chain. A failure names no file: its detail says which block
// breaks which rule; a failed read is ReadError with the call's errno.
Status buildChainSummary(File& db, const TableLayout& layout, const HeaderCounts& counts, ChainSummary& summary);

} // namespace velkaro::storage
