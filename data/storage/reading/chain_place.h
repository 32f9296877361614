// A place in a table's block chain as one state of the open's TableReader knows it: the
// record at `slot` of the chain's block at `index`, with its 0-based place in key order and
// the block itself (kept, shared), so that moving to the record after or before it costs no
// search while that state holds. A place past the last record has no block.
//
// The functions need the table lock held, as every TableReader call does, and a place of the
// reader's present state where they take one.
#pragma once

#include "data/storage/layout/data_block.h"
#include "data/storage/status.h"
#include "data/storage/reading/table_reader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velkaro::storage {

struct ChainPlace {
    std::uint64_t version = 0; // the reader's version it was found in; 0: none
    std::size_t index = 0;     // the chain block; the number of chain blocks past the last record
    std::uint32_t slot = 0;    // the record in the block
    std::uint32_t ordinal = 0; // 0-based place in key order; the record count past the last record
    std::shared_ptr<const DataBlock> block;

    bool pastEnd() const { return !block; }
    std::string_view record() const { return block->records[slot]; }
};

// Whether `place` was found in the reader's present state, so that it still names its record.
inline bool Holds(const TableReader& reader, const ChainPlace& place) { return place.version == reader.version(); }

// The place of the record at `ordinal` (up to the record count, which is past the last record).
Status PlaceAt(TableReader& reader, std::uint32_t ordinal, ChainPlace& place);
// The place of the first record whose key (its leading `keySize` bytes) is >= `key`; past the
// last record when there is none.
Status PlaceOfKey(TableReader& reader, const Key& key, std::size_t keySize, ChainPlace& place);
// The place of the record at `ordinal`, reached from `near` (of the present state) by one
// step when it is next to it, else searched.
Status PlaceNear(TableReader& reader, const ChainPlace& near, std::uint32_t ordinal, ChainPlace& place);
// One record on (from a record; past the last record after the last), or one record back
// (from a place after the first record). On failure `place` stays as it was.
Status StepForward(TableReader& reader, ChainPlace& place);
Status StepBack(TableReader& reader, ChainPlace& place);

} // namespace velkaro::storage
