#include "data/storage/blocks/chain_edit.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace velkaro::storage {

ChainEdit::ChainEdit(const TableLayout& layout, HeaderCounts counts, ChainSummary& chain, const ChainSummary* fileChain,
                     BlockLoader load)
    : layout_(layout), counts_(counts), chain_(chain), fileChain_(fileChain), load_(std::move(load))
{
}

const ChainSummary& ChainEdit::fileChain() const
{
    // Edited in place, the chain differs from the file's only at blocks already loaded and at
    // the blocks next to an added or removed one, which are loaded before it is added or
    // removed: the checks of a block loaded now find the chain around it as in the file.
    return fileChain_ ? *fileChain_ : chain_;
}

bool ChainEdit::inChain(std::uint16_t number)
{
    if (inChain_.empty()) {
        inChain_.assign(std::size_t{counts_.blocksTotal} + 1, false);
        for (const ChainBlock& b : chain_.blocks)
            inChain_[b.number] = true;
    }
    return number < inChain_.size() && inChain_[number];
}

void ChainEdit::setInChain(std::uint16_t number, bool in)
{
    // Before the membership is first needed it is worked out from the chain as it is then.
    if (!inChain_.empty()) {
        if (number >= inChain_.size())
            inChain_.resize(std::size_t{number} + 1, false);
        inChain_[number] = in;
    }
    if (in)
        outside_.erase(number);
    else
        outside_.insert(number);
}

void ChainEdit::insertEntry(std::size_t index, std::uint16_t number)
{
    if (!fileChain_)
        log_.push_back(Undo{Undo::Inserted, index, {}, {}});
    chain_.blocks.insert(chain_.blocks.begin() + static_cast<std::ptrdiff_t>(index), ChainBlock{number, 0});
    moves_.push_back(ChainEntryMove{index, true});
}

void ChainEdit::eraseEntry(std::size_t index)
{
    const auto at = chain_.blocks.begin() + static_cast<std::ptrdiff_t>(index);
    if (!fileChain_)
        log_.push_back(Undo{Undo::Erased, index, *at, Key(chain_.firstKey(*at))});
    chain_.blocks.erase(at);
    moves_.push_back(ChainEntryMove{index, false});
}

void ChainEdit::undo()
{
    assert(!fileChain_);
    if (log_.empty())
        return;
    for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
        const auto at = static_cast<std::ptrdiff_t>(it->index);
        switch (it->kind) {
        case Undo::Changed:
            chain_.blocks[it->index].number = it->entry.number;
            chain_.blocks[it->index].count = it->entry.count;
            if (chain_.firstKey(it->index) != it->firstKey)
                chain_.setFirstKey(it->index, it->firstKey);
            break;
        case Undo::Inserted: chain_.blocks.erase(chain_.blocks.begin() + at); break;
        case Undo::Erased: {
            // Made before the place is taken: storing its key may compact the others'.
            const ChainBlock entry = chain_.makeBlock(it->entry.number, it->entry.count, it->firstKey);
            chain_.blocks.insert(chain_.blocks.begin() + at, entry);
            break;
        }
        }
    }
    log_.clear();
    chain_.reindex();
}

DataBlock* ChainEdit::loaded(std::uint16_t number)
{
    return number < slots_.size() && slots_[number] != 0 ? &blocks_[slots_[number] - 1] : nullptr;
}

DataBlock& ChainEdit::held(std::uint16_t number)
{
    if (DataBlock* b = loaded(number))
        return *b;
    if (number >= slots_.size())
        slots_.resize(std::max<std::size_t>(std::size_t{number} + 1, std::min<std::size_t>(65536, slots_.size() * 2)), 0);
    blocks_.emplace_back(layout_.recordSize);
    slots_[number] = static_cast<std::uint32_t>(blocks_.size());
    return blocks_.back();
}

Status ChainEdit::block(std::uint16_t number, DataBlock*& out)
{
    out = loaded(number);
    if (!out) {
        DataBlock read;
        if (Status s = load_(number, read, fileChain()); !s.ok())
            return s;
        out = &held(number);
        *out = std::move(read);
    }
    return Status();
}

void ChainEdit::refreshEntry(std::size_t index, const DataBlock& block)
{
    assert(index < chain_.blocks.size());
    ChainBlock& entry = chain_.blocks[index];
    if (!fileChain_)
        log_.push_back(Undo{Undo::Changed, index, entry, Key(chain_.firstKey(entry))});
    entry.count = static_cast<std::uint16_t>(block.records.size());
    const std::string_view first = block.records.empty() ? std::string_view() : block.records.front().substr(0, layout_.keySize);
    // Most changes keep the block's first key: then no key is stored.
    if (chain_.firstKey(entry) != first)
        chain_.setFirstKey(index, first);
}

Status ChainEdit::find(const Key& key, bool& found, std::string* record)
{
    std::size_t index = 0;
    DataBlock* b = nullptr;
    std::size_t at = 0;
    Status s = findRecord(key, index, b, at);
    found = s.ok();
    if (found && record)
        record->assign(b->records[at]);
    return s == Result::RecordNotFound ? Status() : s;
}

Status ChainEdit::lowerBound(const Key& key, std::uint32_t& ordinal)
{
    const std::size_t index = chain_.blockForKey(key);
    if (index == ChainSummary::NoBlock) {
        ordinal = 0;
        return Status();
    }
    DataBlock* b = nullptr;
    if (Status s = block(chain_.blocks[index].number, b); !s.ok())
        return s;
    const auto it = KeyPlace(b->records, key, layout_.keySize);
    ordinal = chain_.recordsBefore(index) + static_cast<std::uint32_t>(it - b->records.begin());
    return Status();
}

Status ChainEdit::recordAt(std::uint32_t ordinal, std::string& record)
{
    if (ordinal >= chain_.total())
        return Status(Result::RecordNotFound);
    const std::size_t index = chain_.blockForOrdinal(ordinal);
    DataBlock* b = nullptr;
    if (Status s = block(chain_.blocks[index].number, b); !s.ok())
        return s;
    const std::uint32_t at = ordinal - chain_.recordsBefore(index);
    if (b->records.size() != chain_.blocks[index].count || at >= b->records.size())
        return Status(Result::CorruptBlock)
            .addDetail("Block " + std::to_string(chain_.blocks[index].number) + " changed its record count.");
    record.assign(b->records[at]);
    return Status();
}

Status ChainEdit::allocate(std::uint16_t& number)
{
    const std::uint16_t head = counts_.firstFree;
    if (head >= 1 && head <= counts_.blocksTotal && !inChain(head)) {
        DataBlock* freeBlock = nullptr;
        if (Status s = block(head, freeBlock); !s.ok())
            return s;
        const std::uint16_t next = freeBlock->next;
        const bool nextValid = next >= 1 && next <= counts_.blocksTotal && next != head && !inChain(next);
        counts_.firstFree = nextValid ? next : 0;
        *freeBlock = DataBlock(layout_.recordSize);
        number = head;
    } else {
        if (counts_.blocksTotal >= 65535)
            return Status(Result::TableFull);
        // A free list that points into the chain or beyond the file is not trusted.
        counts_.firstFree = 0;
        number = ++counts_.blocksTotal;
        counts_.maximumBlocks = counts_.blocksTotal;
        held(number) = DataBlock(layout_.recordSize);
    }
    ++counts_.blocksInUse;
    setInChain(number, true);
    changed_.insert(number);
    return Status();
}

void ChainEdit::release(std::uint16_t number)
{
    DataBlock freed(layout_.recordSize);
    freed.next = counts_.firstFree;
    held(number) = std::move(freed);
    changed_.insert(number);
    counts_.firstFree = number;
    if (counts_.blocksInUse > 0)
        --counts_.blocksInUse;
    setInChain(number, false);
}

Status ChainEdit::insert(const std::string& record)
{
    const Key key = layout_.keyOf(record);
    if (chain_.blocks.empty()) {
        std::uint16_t number = 0;
        if (Status s = allocate(number); !s.ok())
            return s;
        insertEntry(0, number);
        chain_.reindex();
    }
    std::size_t index = chain_.blockForKey(key);
    if (index == ChainSummary::NoBlock)
        index = 0;
    DataBlock* b = nullptr;
    if (Status s = block(chain_.blocks[index].number, b); !s.ok())
        return s;
    const auto at = KeyPlace(b->records, key, layout_.keySize);
    if (HoldsKey(b->records, at, key, layout_.keySize))
        return Status(Result::KeyViolation);
    const std::uint32_t capacity = layout_.capacity();
    changed_.insert(chain_.blocks[index].number);
    const bool wasEmpty = b->records.empty();
    const bool split = b->records.size() >= capacity;
    const std::size_t position = at.index();
    if (!split) {
        b->records.insert(position, record);
        refreshEntry(index, *b);
    } else {
        // The block after it gets a new previous block: loaded (and checked) before the chain
        // changes. Any failure abandons the whole change.
        const bool last = index + 1 == chain_.blocks.size();
        if (!last) {
            DataBlock* following = nullptr;
            if (Status s = block(chain_.blocks[index + 1].number, following); !s.ok())
                return s;
            relink_.insert(chain_.blocks[index + 1].number);
        }
        std::uint16_t number = 0;
        if (Status s = allocate(number); !s.ok())
            return s;
        // allocate() may have loaded a free block: the pointer to this one still holds.
        const std::size_t size = b->records.size();
        const std::size_t keep = last ? capacity : (size + 2) / 2; // of the size + 1 records
        DataBlock* fresh = nullptr;
        block(number, fresh);
        // The records from `keep` on (counting the new one) move to the fresh block; neither
        // block grows beyond the capacity it was given.
        BlockRecords& kept = b->records;
        BlockRecords& moved = fresh->records;
        moved.reserve(capacity);
        if (position < keep) {
            moved.append(kept, keep - 1, size);
            kept.truncate(keep - 1);
            kept.insert(position, record);
        } else {
            moved.append(kept, keep, position);
            moved.push_back(record);
            moved.append(kept, position, size);
            kept.truncate(keep);
        }
        refreshEntry(index, *b);
        insertEntry(index + 1, number);
        refreshEntry(index + 1, *fresh);
    }
    ++counts_.records;
    if (split) {
        chain_.blockInserted(index + 1);
        chain_.countsChanged(index);
    } else if (wasEmpty) {
        chain_.reindex();
    } else {
        chain_.countsChanged(index);
    }
    return Status();
}

Status ChainEdit::findRecord(const Key& key, std::size_t& index, DataBlock*& b, std::size_t& at)
{
    index = chain_.blockForKey(key);
    if (index == ChainSummary::NoBlock)
        return Status(Result::RecordNotFound);
    if (Status s = block(chain_.blocks[index].number, b); !s.ok())
        return s;
    const auto place = KeyPlace(b->records, key, layout_.keySize);
    if (!HoldsKey(b->records, place, key, layout_.keySize))
        return Status(Result::RecordNotFound);
    at = place.index();
    return Status();
}

Status ChainEdit::replace(const std::string& record)
{
    const Key key = layout_.keyOf(record);
    std::size_t index = 0;
    DataBlock* b = nullptr;
    std::size_t at = 0;
    if (Status s = findRecord(key, index, b, at); !s.ok())
        return s;
    b->records.replace(at, record);
    changed_.insert(chain_.blocks[index].number);
    return Status();
}

Status ChainEdit::remove(const Key& key)
{
    std::size_t index = 0;
    DataBlock* b = nullptr;
    std::size_t at = 0;
    if (Status s = findRecord(key, index, b, at); !s.ok())
        return s;
    const bool emptied = b->records.size() == 1;
    const std::size_t size = chain_.blocks.size();
    if (emptied && size > 1) {
        // The blocks that get new neighbours are loaded (and checked) before anything changes.
        std::vector<std::size_t> neighbours;
        if (index == 0) {
            neighbours.push_back(1);
            if (size > 2)
                neighbours.push_back(2);
        } else {
            neighbours.push_back(index - 1);
            if (index + 1 < size)
                neighbours.push_back(index + 1);
        }
        for (std::size_t place : neighbours) {
            DataBlock* neighbour = nullptr;
            if (Status s = block(chain_.blocks[place].number, neighbour); !s.ok())
                return s;
        }
    }
    b->records.erase(at);
    changed_.insert(chain_.blocks[index].number);
    if (counts_.records > 0)
        --counts_.records;
    if (!b->records.empty()) {
        refreshEntry(index, *b);
        chain_.countsChanged(index);
        return Status();
    }
    if (size == 1) {
        // A sole block stays, empty: a table left without records is cut back to its header
        // when the change is written.
        refreshEntry(index, *b);
    } else if (index == 0) {
        // The first block stays first: it takes the next block's records.
        const std::uint16_t nextNumber = chain_.blocks[1].number;
        DataBlock* next = &held(nextNumber);
        b->records = std::move(next->records);
        refreshEntry(0, *b);
        eraseEntry(1);
        release(nextNumber);
        if (chain_.blocks.size() > 1)
            relink_.insert(chain_.blocks[1].number);
    } else {
        const std::uint16_t number = chain_.blocks[index].number;
        eraseEntry(index);
        release(number);
        // Its neighbours now point at each other.
        relink_.insert(chain_.blocks[index - 1].number);
        if (index < chain_.blocks.size())
            relink_.insert(chain_.blocks[index].number);
    }
    chain_.reindex();
    return Status();
}

std::vector<std::size_t> ChainEdit::placesOf(const BlockNumberSet& numbers)
{
    const std::vector<std::uint16_t>& members = numbers.sorted();
    std::vector<std::size_t> places;
    // Finding a block by its key costs a look-up and a search of the chain; for more than a
    // few blocks (a large transaction) one pass over the chain's entries is cheaper.
    bool lost = members.size() * 16 >= chain_.blocks.size();
    for (std::size_t m = 0; m < members.size() && !lost; ++m) {
        const std::uint16_t number = members[m];
        if (outside_.contains(number))
            continue;
        // A block in the chain is found by its first key, which no other block shares.
        const DataBlock* b = loaded(number);
        std::size_t place = ChainSummary::NoBlock;
        if (b && !b->records.empty())
            place = chain_.blockForKey(layout_.keyOf(b->records.front()));
        if (place == ChainSummary::NoBlock || chain_.blocks[place].number != number)
            lost = true;
        else
            places.push_back(place);
    }
    if (lost) {
        // Many blocks, an empty block or one never loaded: the chain is searched.
        places.clear();
        for (std::size_t i = 0; i < chain_.blocks.size(); ++i) {
            if (numbers.contains(chain_.blocks[i].number))
                places.push_back(i);
        }
        return places;
    }
    std::sort(places.begin(), places.end());
    return places;
}

NumberedBlocks ChainEdit::takeChangedBlocks()
{
    // Chain words follow the chain order. Only blocks whose neighbours changed can need new
    // words besides the changed blocks themselves, and they are in relink_.
    BlockNumberSet wanted = changed_;
    for (std::uint16_t number : relink_.sorted())
        wanted.insert(number);
    changedPlaces_ = placesOf(wanted);
    for (std::size_t i : changedPlaces_) {
        const std::uint16_t number = chain_.blocks[i].number;
        const std::uint16_t prev = i > 0 ? chain_.blocks[i - 1].number : 0;
        const std::uint16_t next = i + 1 < chain_.blocks.size() ? chain_.blocks[i + 1].number : 0;
        DataBlock* b = nullptr;
        if (!block(number, b).ok())
            continue; // unreadable: its words were right before, leave them
        if (b->prev != prev || b->next != next || changed_.contains(number)) {
            b->prev = prev;
            b->next = next;
            changed_.insert(number);
        }
    }
    counts_.firstBlock = chain_.blocks.empty() ? 0 : chain_.blocks.front().number;
    counts_.lastBlock = chain_.blocks.empty() ? 0 : chain_.blocks.back().number;
    const std::vector<std::uint16_t>& numbers = changed_.sorted();
    NumberedBlocks result;
    result.reserve(numbers.size());
    for (std::uint16_t number : numbers)
        result.emplace_back(number, std::move(held(number)));
    return result;
}

} // namespace velkaro::storage
