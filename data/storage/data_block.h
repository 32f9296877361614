// One block of a table file or index file, decoded: its chain words and its records (or
// index entries) as byte strings. Keys are the leading key bytes of a record; byte strings
// compare as unsigned bytes, which is the key order of the table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkaro::storage {

using Key = std::string;

struct DataBlock {
    std::uint16_t next = 0;
    std::uint16_t prev = 0;
    std::vector<std::string> records;
};

// Where a record with `key` is in a block's `records` (in key order), or would go: the first
// record whose key (its first `keySize` bytes) is not below `key`. Works on a const and a
// mutable vector alike.
template <class Records>
auto KeyPlace(Records& records, const Key& key, std::size_t keySize)
{
    return std::lower_bound(records.begin(), records.end(), key, [keySize](const std::string& record, const Key& k) {
        return record.compare(0, keySize, k) < 0;
    });
}

// Whether `at`, a place KeyPlace found in `records`, holds a record with `key`.
template <class Records, class Iterator>
bool HoldsKey(const Records& records, Iterator at, const Key& key, std::size_t keySize)
{
    return at != records.end() && at->compare(0, keySize, key) == 0;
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
