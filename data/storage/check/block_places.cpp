#include "data/storage/check/block_places.h"

namespace velkaro::storage::check {

void CheckFileSize(const ByteReader& file, const BlockPlaces& blocks, ProblemList& problems)
{
    const std::size_t expected = blocks.headerSize + blocks.blocksTotal * blocks.blockSize;
    const auto total = static_cast<long long>(blocks.blocksTotal);
    if (file.size() < expected) {
        problems.add("the file has " + Num(static_cast<long long>(file.size())) + " bytes; header size and " + Num(total) + " blocks (0x0C) need " +
                     Num(static_cast<long long>(expected)) + ": the file is truncated");
    } else if (file.size() > expected) {
        problems.add("the file has " + Num(static_cast<long long>(file.size() - expected)) + " bytes after its last block (0x0C says " + Num(total) +
                     " blocks)");
    }
}

} // namespace velkaro::storage::check
