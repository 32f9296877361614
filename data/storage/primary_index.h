// The primary index file's contents derived from the table's block chain: level 1 holds one
// entry per table block (its first key, its number, its record count); each higher level one
// entry per index block of the level below (first key, block number, sum of counts), until a
// level fits in one block, the root. Index blocks are numbered level 1 first, each level
// chained on its own.
#pragma once

#include "data/storage/chain_summary.h"
#include "data/storage/table_header.h"

#include <cstdint>
#include <vector>

namespace velkaro::storage {

struct IndexImage {
    std::vector<std::vector<std::uint8_t>> blocks; // block n is blocks[n - 1]
    std::uint32_t entries = 0;                      // entries in all levels
    std::uint16_t root = 0;
    std::uint8_t levels = 0;
};

IndexImage BuildIndexImage(const ChainSummary& chain, const TableLayout& table, const IndexLayout& index);

// Writes the image's counts into an index header (the other bytes are kept).
void ApplyIndexCounts(const IndexImage& image, std::uint8_t* header);

// The header of a new index file for this table, as table creation writes it (the table's
// key descriptors, version and block size, the index file's name in the table's code page),
// with no blocks; used when the index file is missing or its header is damaged. `layout`
// receives the index layout it implies.
std::vector<std::uint8_t> FreshIndexHeader(const TableLayout& table, const std::string& rawFileName,
                                           IndexLayout& layout);

} // namespace velkaro::storage
