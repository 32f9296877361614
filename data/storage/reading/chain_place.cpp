/*
 * Finds a record of the block chain by ordinal or by key and moves from it to its neighbours. A
 * search asks the reader for the block and leaves PlaceIn to load it and fill in the place; a step
 * changes only slot and ordinal inside a block and goes through PlaceIn when it crosses into
 * another. Results are built aside and assigned at the end, so a failing reader call leaves the
 * caller's place untouched.
 */
#include "data/storage/reading/chain_place.h"

#include <algorithm>
#include <cassert>

namespace velkaro::storage {

namespace {

// The place past the last record.
ChainPlace PastTheEnd(const TableReader& reader)
{
    ChainPlace place;
    place.version = reader.version();
    // One beyond the last block, so that StepBack() from here searches backwards from the end of
    // the chain. The block stays null, which is what pastEnd() tests.
    place.index = reader.chainBlocks();
    place.ordinal = reader.total();
    return place;
}

// The place of the slot of the block at `index` (a non-empty block of the chain).
Status PlaceIn(TableReader& reader, std::size_t index, std::uint32_t slot, ChainPlace& place)
{
    ChainPlace found;
    if (Status s = reader.chainBlock(index, found.block); !s.ok())
        return s;
    assert(slot < found.block->records.size());
    found.version = reader.version();
    found.index = index;
    found.slot = slot;
    found.ordinal = reader.recordsBefore(index) + slot;
    place = std::move(found);
    return Status();
}

} // namespace

Status PlaceAt(TableReader& reader, std::uint32_t ordinal, ChainPlace& place)
{
    assert(ordinal <= reader.total());
    if (ordinal >= reader.total()) {
        place = PastTheEnd(reader);
        return Status();
    }
    std::size_t index = 0;
    if (Status s = reader.blockForOrdinal(ordinal, index); !s.ok())
        return s;
    // With blocks of 3 and 5 records, ordinal 4 falls in the second block: 3 records come before
    // it, so the slot is 1.
    return PlaceIn(reader, index, ordinal - reader.recordsBefore(index), place);
}

Status PlaceOfKey(TableReader& reader, const Key& key, std::size_t keySize, ChainPlace& place)
{
    std::size_t index = ChainSummary::NoBlock;
    if (Status s = reader.blockForKey(key, index); !s.ok())
        return s;
    // The answer is then ordinal 0: the first record, or the place past the end when the table is
    // empty.
    if (index == ChainSummary::NoBlock)
        return PlaceAt(reader, 0, place);
    std::shared_ptr<const DataBlock> block;
    if (Status s = reader.chainBlock(index, block); !s.ok())
        return s;
    const auto it = KeyPlace(block->records, key, keySize);
    const auto slot = static_cast<std::uint32_t>(it - block->records.begin());
    if (slot < block->records.size())
        return PlaceIn(reader, index, slot, place);
    // Beyond this block's last record: the first record of the next block, or the end.
    return PlaceAt(reader, reader.recordsBefore(index) + slot, place);
}

Status PlaceNear(TableReader& reader, const ChainPlace& near, std::uint32_t ordinal, ChainPlace& place)
{
    assert(Holds(reader, near));
    if (ordinal == near.ordinal) {
        place = near;
        return Status();
    }
    ChainPlace stepped = near;
    Status s;
    // A place past the end has nothing to step forward to and goes to PlaceAt(). The test for a
    // step back adds 1 to `ordinal` because subtracting 1 from near.ordinal would wrap at 0.
    if (ordinal == near.ordinal + 1 && !near.pastEnd())
        s = StepForward(reader, stepped);
    else if (ordinal + 1 == near.ordinal)
        s = StepBack(reader, stepped);
    else
        s = PlaceAt(reader, ordinal, stepped);
    if (s.ok())
        place = std::move(stepped);
    return s;
}

Status StepForward(TableReader& reader, ChainPlace& place)
{
    assert(Holds(reader, place) && !place.pastEnd());
    if (place.slot + 1 < place.block->records.size()) {
        ++place.slot;
        ++place.ordinal;
        return Status();
    }
    // The chain may contain empty blocks, which have no slot to stand on, so the step passes over
    // them.
    std::size_t next = ChainSummary::NoBlock;
    if (Status s = reader.nextNonEmpty(place.index, next); !s.ok())
        return s;
    if (next == ChainSummary::NoBlock) {
        place = PastTheEnd(reader);
        return Status();
    }
    return PlaceIn(reader, next, 0, place);
}

Status StepBack(TableReader& reader, ChainPlace& place)
{
    assert(Holds(reader, place) && place.ordinal > 0);
    // Past the end there is no block and the slot is 0, so such a place goes on to the search
    // below.
    if (!place.pastEnd() && place.slot > 0) {
        --place.slot;
        --place.ordinal;
        return Status();
    }
    std::size_t prior = ChainSummary::NoBlock;
    if (Status s = reader.priorNonEmpty(place.index, prior); !s.ok())
        return s;
    // An ordinal above 0 means that some record lies before this place, so a non-empty block must
    // exist.
    assert(prior != ChainSummary::NoBlock);
    // `prior` has at least one record, so the subtraction cannot wrap.
    const auto last = static_cast<std::uint32_t>(reader.blockRecords(prior) - 1);
    return PlaceIn(reader, prior, last, place);
}

} // namespace velkaro::storage
