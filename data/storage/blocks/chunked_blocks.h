// Whole blocks of a table file, read in large sequential chunks: walking a chain or checking
// every block reads a few hundred kilobytes per call instead of one call per block. A chunk
// holds the blocks of a fixed, aligned range of numbers; the last few chunks read are kept,
// in buffers that are reused (a fresh buffer per chunk would cost a page fault per page), so
// that a chain whose blocks mostly follow one another on disk reads each chunk about once.
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/layout/table_header.h"

#include <cstddef>
#include <cstdint>
#include <array>
#include <memory>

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
    struct Chunk {
        std::uint32_t index = 0; // which chunk of the file it holds
        std::size_t length = 0;  // bytes of it read; 0: none
        std::unique_ptr<std::uint8_t[]> bytes;
    };
    std::array<Chunk, 4> chunks_;
    std::size_t next_ = 0; // the buffer the next chunk read goes to
};

} // namespace velkaro::storage
