// The primary index file's contents derived from the table's block chain: level 1 holds one
// entry per table block (its first key, its number, its record count); each higher level one
// entry per index block of the level below (first key, block number, sum of counts), until a
// level fits in one block, the root. Index blocks are numbered level 1 first, each level
// chained on its own.
#pragma once

#include "data/storage/blocks/chain_summary.h"
#include "data/storage/layout/table_header.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace velkaro::storage {

struct IndexImage {
    std::vector<std::vector<std::uint8_t>> blocks; // block n is blocks[n - 1]
    std::uint32_t entries = 0;                      // entries in all levels
    std::uint16_t root = 0;
    std::uint8_t levels = 0;
};

IndexImage BuildIndexImage(const ChainSummary& chain, const TableLayout& table, const IndexLayout& index);

// One entry of an index level: a block's first key, its number, its statistic (record count,
// or the sum of the statistics of the index block it names).
struct IndexEntry {
    Key key;
    std::uint16_t block = 0;
    std::uint32_t statistic = 0;
};

// Entries that fit in one index block.
std::uint32_t IndexBlockCapacity(const IndexLayout& index);
// The bytes of index block `number` holding `count` entries, chained to the blocks before and
// after it in its level when there are such.
std::vector<std::uint8_t> EncodeIndexBlock(const IndexEntry* entries, std::size_t count, std::size_t number, bool hasPrev,
                                           bool hasNext, const TableLayout& table, const IndexLayout& index);
// Its parts: the block header, and one entry at `at` (a level-1 block is written straight
// from the chain with them).
void EncodeIndexBlockHeader(std::uint8_t* bytes, std::size_t count, std::size_t number, bool hasPrev, bool hasNext,
                            const IndexLayout& index);
void EncodeIndexEntry(std::uint8_t* at, std::string_view key, std::uint16_t block, std::uint32_t statistic,
                      const TableLayout& table);
// Appends the blocks of `level` and of every level above it to `image`, whose blocks so far
// are the `image.levels` levels below, and sets its root.
void AddIndexLevels(std::vector<IndexEntry> level, const TableLayout& table, const IndexLayout& index, IndexImage& image);

// Writes the image's counts into an index header (the other bytes are kept).
void ApplyIndexCounts(const IndexImage& image, std::uint8_t* header);
// The same for an image of `blocks` blocks holding `entries` entries in all levels.
void ApplyIndexCounts(std::size_t blocks, std::uint32_t entries, std::uint16_t root, std::uint8_t levels,
                      std::uint8_t* header);

// The header of a new index file for this table, as table creation writes it (the table's
// key descriptors, version and block size, the index file's name in the table's code page),
// with no blocks; used when the index file is missing or its header is damaged. `layout`
// receives the index layout it implies.
std::vector<std::uint8_t> FreshIndexHeader(const TableLayout& table, const std::string& rawFileName,
                                           IndexLayout& layout);

} // namespace velkaro::storage
