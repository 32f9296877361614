// Where the blocks of a table file or an index file lie: block n at
// headerSize + (n - 1) * blockSize for n = 1 .. blocksTotal (the header word at 0x0C).
#pragma once

#include "data/storage/check/byte_reader.h"
#include "data/storage/check/problem_list.h"

#include <cstddef>

namespace velkaro::storage::check {

struct BlockPlaces {
    std::size_t headerSize = 0;
    std::size_t blockSize = 0;
    std::size_t blocksTotal = 0;

    std::size_t offset(std::size_t number) const { return headerSize + (number - 1) * blockSize; }
    // Whether `number` names one of the file's blocks and that block lies wholly inside it.
    bool present(const ByteReader& file, std::size_t number) const
    {
        return number >= 1 && number <= blocksTotal && file.has(offset(number), blockSize);
    }
};

// Reports a file shorter than its header size and block count make it, and notes one that is
// longer (the format asks only that the blocks be there).
void CheckFileSize(const ByteReader& file, const BlockPlaces& blocks, ProblemList& problems);

} // namespace velkaro::storage::check
