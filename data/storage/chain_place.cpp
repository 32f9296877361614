/*
 * Finds a record's position in the block chain by ordinal or by key, and moves a position one
 * record at a time. Lookups and steps that land on a record end in PlaceIn, which loads the block
 * through the reader and stamps the reader's version on the place. Stepping needs a place that
 * still holds for the reader, and a failed load leaves the caller's place as it was.
 */
#include "data/storage/chain_place.h"

#include <algorithm>
#include <cassert>

namespace velkaro::storage {

namespace {

// The place past the last record.
ChainPlace PastTheEnd(const TableReader& reader)
{
    ChainPlace place;
    place.version = reader.version();
    // One past the last block, so StepBack can search backwards from here as from any block.
    place.index = reader.chain().blocks.size();
    place.ordinal = reader.chain().total();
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
    found.ordinal = reader.chain().recordsBefore(index) + slot;
    place = std::move(found);
    return Status();
}

} // namespace

Status PlaceAt(TableReader& reader, std::uint32_t ordinal, ChainPlace& place)
{
    const ChainSummary& chain = reader.chain();
    assert(ordinal <= chain.total());
    if (ordinal >= chain.total()) {
        place = PastTheEnd(reader);
        return Status();
    }
    const std::size_t index = chain.blockForOrdinal(ordinal);
    // With blocks of 3 and 4 records, ordinal 5 is slot 2 of the second block.
    return PlaceIn(reader, index, ordinal - chain.recordsBefore(index), place);
}

Status PlaceOfKey(TableReader& reader, const Key& key, std::size_t keySize, ChainPlace& place)
{
    const ChainSummary& chain = reader.chain();
    const std::size_t index = chain.blockForKey(key);
    // Ordinal 0 is the first record, or the end when the chain holds no records.
    if (index == ChainSummary::NoBlock)
        return PlaceAt(reader, 0, place);
    std::shared_ptr<const DataBlock> block;
    if (Status s = reader.chainBlock(index, block); !s.ok())
        return s;
    const auto it = KeyPlace(block->records, key, keySize);
    const auto slot = static_cast<std::uint32_t>(it - block->records.begin());
    // The slot may equal the record count: with 10 records before a block of 3, slot 3 becomes
    // ordinal 13, which PlaceAt resolves across block borders.
    if (slot < block->records.size())
        return PlaceIn(reader, index, slot, place);
    // Beyond this block's last record: the first record of the next block, or the end.
    return PlaceAt(reader, chain.recordsBefore(index) + slot, place);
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
    // From the end there is no step forward, so such an ordinal goes to PlaceAt and its range
    // assertion. The backward test adds to the ordinal because subtracting from a near ordinal of
    // 0 would wrap.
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
    // Empty blocks can stand in the chain and have no slot 0 to land on.
    const std::size_t next = reader.chain().nextNonEmpty(place.index);
    if (next == ChainSummary::NoBlock) {
        place = PastTheEnd(reader);
        return Status();
    }
    return PlaceIn(reader, next, 0, place);
}

Status StepBack(TableReader& reader, ChainPlace& place)
{
    assert(Holds(reader, place) && place.ordinal > 0);
    // A place past the end has no slot to decrement, so it goes to the last non-empty block
    // instead.
    if (!place.pastEnd() && place.slot > 0) {
        --place.slot;
        --place.ordinal;
        return Status();
    }
    const std::size_t prior = reader.chain().priorNonEmpty(place.index);
    assert(prior != ChainSummary::NoBlock);
    // The count is at least 1 here, so the subtraction cannot go below slot 0.
    const auto last = static_cast<std::uint32_t>(reader.chain().blocks[prior].count - 1);
    return PlaceIn(reader, prior, last, place);
}

} // namespace velkaro::storage
