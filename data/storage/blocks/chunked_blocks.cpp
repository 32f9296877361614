/*
 * Turns a block number into an address inside one of a few buffers, reading the file only when
 * none holds that block's chunk. Buffers are refilled in turn, so a returned pointer stays valid
 * only until the fourth later chunk read. A number out of range gives null without an error.
 */
#include "data/storage/blocks/chunked_blocks.h"

#include <algorithm>

namespace velkaro::storage {

namespace {

constexpr std::size_t ChunkBytes = 256 * 1024;

} // namespace

ChunkedBlocks::ChunkedBlocks(File& db, const TableLayout& layout, std::uint16_t blocksTotal, std::uint64_t fileSize)
    : db_(db), layout_(layout), blocksTotal_(blocksTotal), fileSize_(fileSize),
      blocksPerChunk_(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(ChunkBytes / layout.blockSize)))
{
}

const std::uint8_t* ChunkedBlocks::block(std::uint16_t number, int& error)
{
    error = 0;
    if (number < 1 || number > blocksTotal_)
        return nullptr;
    const std::uint64_t offset = layout_.headerSize + std::uint64_t{number - 1u} * layout_.blockSize;
    if (offset + layout_.blockSize > fileSize_)
        return nullptr;
    // With 4096-byte blocks a chunk holds 64, so block 65 is the first block of chunk 1.
    const std::uint32_t chunk = (number - 1u) / blocksPerChunk_;
    Chunk* held = nullptr;
    for (Chunk& c : chunks_) {
        if (c.length > 0 && c.index == chunk)
            held = &c;
    }
    if (!held) {
        const std::uint32_t first = chunk * blocksPerChunk_ + 1;
        const std::uint32_t last = std::min<std::uint32_t>(blocksTotal_, first + blocksPerChunk_ - 1);
        const std::uint64_t start = layout_.headerSize + std::uint64_t{first - 1} * layout_.blockSize;
        const std::size_t length = std::size_t{last - first + 1} * layout_.blockSize;
        held = &chunks_[next_];
        next_ = (next_ + 1) % chunks_.size();
        if (!held->bytes)
            held->bytes.reset(new std::uint8_t[std::size_t{blocksPerChunk_} * layout_.blockSize]);
        // Emptied before the read overwrites it, so that after a failed read the buffer no longer
        // passes for its former chunk.
        held->length = 0;
        std::size_t done = 0;
        if (int e = db_.read(start, held->bytes.get(), length, done)) {
            error = e;
            return nullptr;
        }
        held->index = chunk;
        held->length = done;
    }
    const std::size_t within = std::size_t{(number - 1u) % blocksPerChunk_} * layout_.blockSize;
    // After a short read the blocks that arrived whole are still served.
    if (within + layout_.blockSize > held->length)
        return nullptr;
    return held->bytes.get() + within;
}

} // namespace velkaro::storage
