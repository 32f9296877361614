// One block of a table file, decoded: its chain words and its records (block_records.h). Keys
// are the leading key bytes of a record; byte strings compare as unsigned bytes, which is the
// key order of the table.
#pragma once

#include "data/storage/layout/block_records.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkaro::storage {

using Key = std::string;

struct DataBlock {
    DataBlock() = default;
    // An empty block of a table whose records are `recordSize` bytes.
    explicit DataBlock(std::uint32_t recordSize) : records(recordSize) {}

    std::uint16_t next = 0;
    std::uint16_t prev = 0;
    BlockRecords records;

    friend bool operator==(const DataBlock&, const DataBlock&) = default;
};

// Blocks with their block numbers, ascending by number: the blocks a change wrote.
using NumberedBlocks = std::vector<std::pair<std::uint16_t, DataBlock>>;

// Where a record with `key` is in a block's `records` (in key order), or would go: the first
// record whose key (its first `keySize` bytes) is not below `key`. Works on any random-access
// sequence of records that views as std::string_view.
template <class Records>
auto KeyPlace(Records& records, const Key& key, std::size_t keySize)
{
    return std::lower_bound(records.begin(), records.end(), key, [keySize](std::string_view record, const Key& k) {
        return record.substr(0, keySize).compare(k) < 0;
    });
}

// Whether `at`, a place KeyPlace found in `records`, holds a record with `key`.
template <class Records, class Iterator>
bool HoldsKey(const Records& records, Iterator at, const Key& key, std::size_t keySize)
{
    return at != records.end() && std::string_view(*at).substr(0, keySize) == key;
}

// The record count a block header claims, limited to 0..capacity (files with a wrong offset
// word exist; the count is then the largest whole number of records that fits).
std::uint16_t BlockRecordCount(const std::uint8_t* block, std::uint32_t recordSize, std::uint32_t capacity);

// The record count a block header states, when its offset word is one a block can hold:
// -record size (no record) or (count - 1) x record size for a count from 1 to capacity.
// std::nullopt for any other word, which only a damaged block has.
std::optional<std::uint16_t> ExactRecordCount(const std::uint8_t* block, std::uint32_t recordSize,
                                              std::uint32_t capacity);

DataBlock DecodeBlock(const std::uint8_t* block, std::uint32_t recordSize, std::uint32_t capacity);
// The block's bytes: header, records, zeros up to the block size.
std::vector<std::uint8_t> EncodeBlock(const DataBlock& block, std::uint32_t recordSize, std::uint32_t blockSize);
// The same bytes into `out`, which has room for `blockSize` of them.
void EncodeBlockInto(const DataBlock& block, std::uint32_t recordSize, std::uint32_t blockSize, std::uint8_t* out);

} // namespace velkaro::storage
