// What the check of a table file found out about the table: its structure as far as the
// header could be read and what its chain holds. The index-file check judges the .px
// against it, and the checker's result gives its chain and keys.
#pragma once

#include "data/storage/check/byte_reader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkaro::storage::check {

// One block of the table's chain.
struct ChainBlock {
    std::uint16_t number = 0;
    std::size_t records = 0;
    Bytes firstKey;
};

struct TableFacts {
    bool headerUsable = false; // the descriptors could be read
    bool keyed = false;
    int keyFields = 0;
    std::size_t keyBytes = 0;
    std::uint8_t sortOrder = 0;
    std::uint8_t version = 0;
    Bytes keyDescriptors;
    bool encrypted = false;     // the blocks are encrypted: only headers and sizes can be judged
    bool protectedHere = false; // by this program's own protection, whose index says so too
    bool chainRead = false;     // the chain was followed to its end
    std::vector<ChainBlock> chain;
    std::vector<Bytes> keys;    // each record's key in chain order (keyed tables)
};

} // namespace velkaro::storage::check
