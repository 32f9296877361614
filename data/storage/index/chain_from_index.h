// The chain summary as the primary index file states it: its level-1 entries give each table
// block's number, record count and first key in chain order, so one read of the index file
// stands in for a walk of the whole table file. What it gives is a claim, used only when
// the index agrees with the table as far as can be seen without reading table blocks: the
// index file is laid out as this engine writes one for the chain it states (level 1 in
// blocks 1..L, each holding 1 to capacity entries, the levels above packed over level 1, block
// numbers and header counts included), its entries are as many as the table's
// blocks in use and hold as many records as the table's header counts, their block numbers
// lie in the table file and are not repeated, the first is the table's first block, the keys
// ascend, the table file is as long as its header says, and the table's "index update
// required" flag is clear. The reader then checks each block against its claim when it
// loads it (table_reader.h).
//
// So that opening costs the same at any size, the open checks the parts that hold for the
// whole chain (the header, the file's size, the levels above level 1 and their sums against
// the table's record count, which is the chain's total as claimed until every entry is
// taken) and turns only the first few level-1 entries into chain entries.
// The others are checked and turned into chain entries a few at a time, in chain order, when
// a read first needs one of them (a level-1 block's own layout with its first part, its sum
// with its last); a part that is not what this engine writes voids every claim of the file,
// as it would have at the open.
#pragma once

#include "data/storage/blocks/chain_summary.h"
#include "data/storage/status.h"
#include "data/storage/journal/table_files.h"
#include "data/storage/layout/table_header.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace velkaro::storage {

// One reading of the index file's claims, taken into a chain summary part by part.
class IndexClaims {
public:
    IndexClaims() = default;
    // Its facts point into its own bytes.
    IndexClaims(const IndexClaims&) = delete;
    IndexClaims& operator=(const IndexClaims&) = delete;

    // With the table lock held and the index file open: reads the index file whole, checks
    // it as far as it can be without its level-1 entries, and makes `chain` (the chain the
    // claims state, as far as it is taken) the first part of its level-1 entries (all of
    // them when a level-2 sum is capped). `usable` says whether the claims can stand in for
    // a walk; when not, `chain` is empty. Only a failed read fails (ReadError).
    Status read(const TableFiles& files, const TableLayout& table, const std::vector<std::uint8_t>& tableHeader,
                std::uint64_t tableFileSize, ChainSummary& chain, bool& usable);

    // The chain's blocks and records as the index file states them (the records: the table
    // header's count, which level 2 agrees with).
    std::size_t blocks() const { return blocks_; }
    std::uint32_t records() const { return records_; }
    // Level-1 entries taken at a time.
    static constexpr std::size_t EntriesPerPart = 32;

    // Whether every level-1 entry is in the chain.
    bool complete() const { return next_ == blocks_; }
    // Whether the block for `key` (the last non-empty one whose first key is <= key) may lie
    // beyond the entries taken: the key is not below the first entry not taken.
    bool reachesBeyond(std::string_view key) const;
    // Appends the next level-1 entries (up to EntriesPerPart, within one level-1 block) to
    // `chain` (not complete()). False, with
    // `chain` as it was, when they are not what this engine writes for the chain they state:
    // then no claim of the index file holds, and none is to be asked for again.
    bool appendNext(ChainSummary& chain);

private:
    struct BlockFacts {
        const std::uint8_t* key; // its first entry's key, in the index file's bytes
        std::uint16_t number;
        std::uint32_t sum; // the sum of its entries' statistics
    };
    const std::uint8_t* block(std::size_t number) const
    {
        return bytes_.get() + headerSize_ + (number - 1) * blockSize_;
    }
    // No claims, and `chain` empty.
    void forget(ChainSummary& chain);
    // Checks the levels above level 1 against the facts of the level-1 blocks (`levels` its
    // blocks per level, level 1 first); the level-1 sums stand as the level above states
    // them or as appendNext found them.
    bool upperLevelsHold(const std::vector<std::size_t>& levels) const;

    std::unique_ptr<std::uint8_t[]> bytes_; // the whole index file (and room for a byte more)
    std::size_t room_ = 0;
    std::size_t headerSize_ = 0;
    std::size_t blockSize_ = 0;
    std::size_t entrySize_ = 0;
    std::size_t keySize_ = 0;
    std::size_t capacity_ = 0;       // entries per index block
    std::uint32_t tableCapacity_ = 0; // records per table block
    std::uint16_t tableBlocks_ = 0;   // blocks in the table file
    std::uint16_t firstBlock_ = 0;    // the table's first block
    std::size_t blocks_ = 0;          // level-1 entries
    std::uint32_t records_ = 0;
    std::size_t levelOneBlocks_ = 0;
    std::size_t next_ = 0;         // the next level-1 entry to append (0-based)
    std::size_t nextBlock_ = 0;    // the level-1 block holding it (0-based)
    std::size_t blockBegin_ = 0;   // the entry that block begins with
    std::size_t blockCount_ = 0;   // the entries it holds, once its first part is taken
    std::uint32_t blockSum_ = 0;   // the sum of the entries appended of its level-1 block
    // Per level-1 block: its facts; the sums as the level above states them when
    // `sumsStated_`, else as appendNext found them.
    std::vector<BlockFacts> levelOne_;
    bool sumsStated_ = false;
    std::uint32_t recordsTaken_ = 0;
    // The key the next entry must repeat when its block is empty, or stay above when not:
    // the last non-empty entry's key so far (null before the first, which an empty entry
    // repeats as zeros).
    const std::uint8_t* previousKey_ = nullptr;
    std::vector<std::uint8_t> zeroKey_;
    std::vector<std::uint64_t> seen_; // table block numbers taken, one bit each
};

} // namespace velkaro::storage
