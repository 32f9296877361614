/*
 * Compares a file's real size with the size its header implies: too short is a problem, too long
 * is only noted as allowed.
 */
#include "data/storage/check/block_places.h"

namespace velkaro::storage::check {

void CheckFileSize(const ByteReader& file, const BlockPlaces& blocks, ProblemList& problems)
{
    // Widened to 64 bits before multiplying. A 2048-byte header and 3 blocks of 1024 need 5120
    // bytes.
    const std::uint64_t expected = blocks.headerSize + static_cast<std::uint64_t>(blocks.blocksTotal) * blocks.blockSize;
    const auto total = static_cast<long long>(blocks.blocksTotal);
    // The whole file's size, not size(), since the reader may hold only its first bytes.
    const std::uint64_t size = file.fileSize();
    if (size < expected) {
        problems.add("the file has " + Num(static_cast<long long>(size)) + " bytes; header size and " + Num(total) + " blocks (0x0C) need " +
                     Num(static_cast<long long>(expected)) + ": the file is truncated");
    } else if (size > expected) {
        problems.allowed("the file has " + Num(static_cast<long long>(size - expected)) + " bytes after its last block (0x0C says " + Num(total) +
                             " blocks)",
                         "check that the file is at least header_size + blocks_total × B bytes long");
    }
}

} // namespace velkaro::storage::check
