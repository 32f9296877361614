// One entry added to or removed from a table's block chain summary by a change: its place in
// the chain at that moment. A change's list of them, in order, tells which entries of the
// chain before it are which entries after it.
#pragma once

#include <cstddef>

namespace velkaro::storage {

struct ChainEntryMove {
    std::size_t place = 0;
    bool added = false; // else removed
};

} // namespace velkaro::storage
