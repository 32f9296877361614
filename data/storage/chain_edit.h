// One change to a table's block chain, worked out in memory: records inserted and removed in
// key order, blocks split, chained, emptied and freed, and the header counts kept with them.
// Nothing is written here; the blocks the change touched are handed to the ChangeWriter.
//
// Its own refusals (KeyViolation, RecordNotFound, TableFull) name no table; failures of the
// block loader come back as the loader gave them.
//
// Placement follows what other programs of this format do: a record goes into the block of
// its predecessor (a record below every key into the first block); a full block splits in
// half unless it is the last block, after which a new block is chained instead; a block left
// empty is unlinked and put at the head of the free list, except that an emptied first block
// takes over the contents of the next block, which is freed in its place.
#pragma once

#include "data/storage/chain_summary.h"
#include "data/storage/data_block.h"
#include "data/storage/status.h"
#include "data/storage/table_header.h"

#include <functional>
#include <map>
#include <set>
#include <string>

namespace velkaro::storage {

class ChainEdit {
public:
    using BlockLoader = std::function<Status(std::uint16_t number, DataBlock& block)>;

    ChainEdit(const TableLayout& layout, HeaderCounts counts, ChainSummary chain, BlockLoader load);

    // Whether a record with this key exists; `record` gets it when it does.
    Status find(const Key& key, bool& found, std::string* record = nullptr);
    // The record's key must be absent (KeyViolation otherwise, nothing changed).
    Status insert(const std::string& record);
    // RecordNotFound when no record has this key.
    Status remove(const Key& key);
    // Replaces the record with the same key where it is (RecordNotFound when none).
    Status replace(const std::string& record);

    const HeaderCounts& counts() const { return counts_; }
    HeaderCounts& counts() { return counts_; }
    const ChainSummary& chain() const { return chain_; }

    // The table as the edit has it so far (a transaction's reads of its own changes).
    std::uint32_t total() const { return chain_.total(); }
    // The 0-based place of the first record whose key is >= key.
    Status lowerBound(const Key& key, std::uint32_t& ordinal);
    // RecordNotFound when `ordinal` lies beyond the last record.
    Status recordAt(std::uint32_t ordinal, std::string& record);
    // Blocks whose contents changed, with their new contents (chain words set), handed over:
    // the edit is done with them (it sets the counts' first and last block first).
    std::map<std::uint16_t, DataBlock> takeChangedBlocks();
    // The chain as the edit left it, handed over; after takeChangedBlocks.
    ChainSummary takeChain() { return std::move(chain_); }

private:
    Status block(std::uint16_t number, DataBlock*& out);
    // The chain entry, block and place of the record with `key`; RecordNotFound when none.
    Status findRecord(const Key& key, std::size_t& index, DataBlock*& b, std::vector<std::string>::iterator& at);
    Status allocate(std::uint16_t& number);
    void release(std::uint16_t number);
    void refreshEntry(std::size_t index, const DataBlock& block);

    const TableLayout& layout_;
    HeaderCounts counts_;
    ChainSummary chain_;
    BlockLoader load_;
    std::map<std::uint16_t, DataBlock> blocks_;
    std::set<std::uint16_t> changed_;
    std::set<std::uint16_t> relink_; // chain blocks whose neighbours changed
    std::vector<bool> inChain_;
};

} // namespace velkaro::storage
