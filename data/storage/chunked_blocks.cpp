/*
 * Serves single blocks out of a cache of larger file chunks. A block number is checked against the
 * block count and the file size, then mapped to its chunk, which is read from the file on first
 * use. The returned pointer leads into the cache, so it must not be used after another call, which
 * may empty the cache to stay within its budget.
 */
#include "data/storage/chunked_blocks.h"

#include <algorithm>

namespace velkaro::storage {

namespace {

constexpr std::size_t ChunkBytes = 256 * 1024;
// Past this, the chunks kept are let go: a walk in disk order needs one at a time.
constexpr std::size_t KeptBytes = 16 * 1024 * 1024;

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
    const std::uint32_t chunk = (number - 1u) / blocksPerChunk_;
    auto it = chunks_.find(chunk);
    if (it == chunks_.end()) {
        // With 4096-byte blocks a chunk is 64 blocks: block 70 falls in chunk 1, which covers
        // blocks 65 to 128, or fewer if the table ends earlier.
        const std::uint32_t first = chunk * blocksPerChunk_ + 1;
        const std::uint32_t last = std::min<std::uint32_t>(blocksTotal_, first + blocksPerChunk_ - 1);
        const std::uint64_t start = layout_.headerSize + std::uint64_t{first - 1} * layout_.blockSize;
        const std::size_t length = std::size_t{last - first + 1} * layout_.blockSize;
        if (kept_ + length > KeptBytes) {
            chunks_.clear();
            kept_ = 0;
        }
        std::vector<std::uint8_t> bytes(length);
        std::size_t done = 0;
        if (int e = db_.read(start, bytes.data(), length, done)) {
            error = e;
            return nullptr;
        }
        // A short read is kept at its real length, so the check below can refuse the blocks it
        // does not hold.
        bytes.resize(done);
        kept_ += done;
        it = chunks_.emplace(chunk, std::move(bytes)).first;
    }
    const std::size_t within = std::size_t{(number - 1u) % blocksPerChunk_} * layout_.blockSize;
    if (within + layout_.blockSize > it->second.size())
        return nullptr;
    return it->second.data() + within;
}

} // namespace velkaro::storage
