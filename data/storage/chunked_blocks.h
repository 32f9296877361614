// Whole blocks of a table file, read in large sequential chunks: walking a chain or checking
// every block reads a few hundred kilobytes per call instead of one call per block. A chunk
// holds the blocks of a fixed, aligned range of numbers; the chunks read are kept (up to a
// budget) so that a chain whose blocks do not follow one another on disk reads each chunk
// about once.
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/table_header.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace velkaro::storage {

class ChunkedBlocks {
public:
    // Blocks 1 .. `blocksTotal` of `db`, whose size is `fileSize` bytes.
    ChunkedBlocks(File& db, const TableLayout& layout, std::uint16_t blocksTotal, std::uint64_t fileSize);

    // The bytes of block `number` (1 .. blocksTotal), whole; null when the file ends before
    // the block does. `error` receives the errno of a failed read (and the answer is null).
    const std::uint8_t* block(std::uint16_t number, int& error);

private:
    File& db_;
    const TableLayout& layout_;
    std::uint16_t blocksTotal_;
    std::uint64_t fileSize_;
    std::uint32_t blocksPerChunk_;
    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> chunks_;
    std::size_t kept_ = 0; // bytes held in chunks_
};

} // namespace velkaro::storage
