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

#include "data/storage/blocks/block_number_set.h"
#include "data/storage/blocks/chain_entry_move.h"
#include "data/storage/blocks/chain_summary.h"
#include "data/storage/layout/data_block.h"
#include "data/storage/status.h"
#include "data/storage/layout/table_header.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkaro::storage {

class ChainEdit {
public:
    // Loads block `number`; `fileChain` is the chain as the file holds it, for the checks of
    // what was read.
    using BlockLoader = std::function<Status(std::uint16_t number, DataBlock& block, const ChainSummary& fileChain)>;
    // Edits `chain` in place. `fileChain` is the chain as the file holds it when `chain` is a
    // copy of it (a transaction's); null when `chain` is the file's own, which undo() then puts
    // back as it was from a log of the entries the edit changed, added and removed.
    ChainEdit(const TableLayout& layout, HeaderCounts counts, ChainSummary& chain, const ChainSummary* fileChain,
              BlockLoader load);
    ChainEdit(const ChainEdit&) = delete;
    ChainEdit& operator=(const ChainEdit&) = delete;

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
    ChainSummary& chain() { return chain_; }

    // The table as the edit has it so far (a transaction's reads of its own changes).
    std::uint32_t total() const { return chain_.total(); }
    // The 0-based place of the first record whose key is >= key.
    Status lowerBound(const Key& key, std::uint32_t& ordinal);
    // RecordNotFound when `ordinal` lies beyond the last record.
    Status recordAt(std::uint32_t ordinal, std::string& record);
    // Blocks whose contents changed, with their new contents (chain words set), handed over:
    // the edit is done with them (it sets the counts' first and last block first).
    NumberedBlocks takeChangedBlocks();
    // After takeChangedBlocks: the chain places of the blocks it handed over, ascending.
    const std::vector<std::size_t>& changedPlaces() const { return changedPlaces_; }
    // Every chain entry the edit added or removed, in the order it did so, each at its place
    // in the chain as it was at that moment: what an index derived from the chain has to
    // follow to tell which entries only moved.
    const std::vector<ChainEntryMove>& entryMoves() const { return moves_; }

    // An edit of the file's own chain whose change failed: puts the chain back exactly as it
    // was when the edit began.
    void undo();

private:
    Status block(std::uint16_t number, DataBlock*& out);
    // The chain entry, block and place of the record with `key`; RecordNotFound when none.
    Status findRecord(const Key& key, std::size_t& index, DataBlock*& b, std::size_t& at);
    Status allocate(std::uint16_t& number);
    void release(std::uint16_t number);
    void refreshEntry(std::size_t index, const DataBlock& block);
    // Adds an entry for the empty block `number` at `index`, or removes the entry at `index`,
    // noting it for undo().
    void insertEntry(std::size_t index, std::uint16_t number);
    void eraseEntry(std::size_t index);
    // Whether block `number` is in the chain now (the membership is worked out when first asked).
    bool inChain(std::uint16_t number);
    void setInChain(std::uint16_t number, bool in);
    // The chain places of the blocks in `numbers` that are in the chain, ascending.
    std::vector<std::size_t> placesOf(const BlockNumberSet& numbers);
    const ChainSummary& fileChain() const;

    const TableLayout& layout_;
    HeaderCounts counts_;
    ChainSummary& chain_;
    const ChainSummary* fileChain_;
    BlockLoader load_;
    // The loaded block `number`, or null.
    DataBlock* loaded(std::uint16_t number);
    // Block `number` as loaded, an empty block when it was not.
    DataBlock& held(std::uint16_t number);

    // The blocks loaded, found by number through slots_ (1 + the place in blocks_, 0: not
    // loaded): one look-up per step of a transaction of thousands of blocks. A deque keeps each
    // block in place: a pointer to a loaded block holds while others are loaded.
    std::deque<DataBlock> blocks_;
    std::vector<std::uint32_t> slots_;
    BlockNumberSet changed_;
    BlockNumberSet relink_; // chain blocks whose neighbours changed
    BlockNumberSet outside_; // blocks this edit took out of the chain
    std::vector<bool> inChain_;      // empty until first needed
    std::vector<std::size_t> changedPlaces_;
    std::vector<ChainEntryMove> moves_;
    // For undo() of an in-place edit: each change of an entry, in order, with the entry as it
    // was before a change or removal. The key is a copy: the summary may compact its keys
    // while the edit goes on.
    struct Undo {
        enum Kind { Changed, Inserted, Erased } kind;
        std::size_t index;
        ChainBlock entry;
        Key firstKey;
    };
    std::vector<Undo> log_;
};

} // namespace velkaro::storage
