/*
 * Holds fixed-size records back to back in one buffer, record i starting at i times the record
 * size. Every change keeps the buffer's length equal to the count times that size. A single record
 * that comes in too short is padded with zeros, and one too long is cut. Positions are checked by
 * asserts alone, so with NDEBUG the caller has to keep them in range.
 */
#include "data/storage/layout/block_records.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <string>

namespace velkaro::storage {

BlockRecords::BlockRecords(std::uint32_t recordSize, const void* bytes, std::size_t count, std::size_t reserved)
    : count_(count), size_(recordSize)
{
    bytes_.reserve(std::max(count, reserved) * recordSize);
    const auto* from = static_cast<const char*>(bytes);
    bytes_.assign(from, from + count * recordSize);
}

void BlockRecords::insert(std::size_t index, std::string_view record)
{
    assert(size_ > 0 && index <= count_);
    // `record` may be a view into this buffer, which the insert moves: it goes in through a copy.
    std::string copy;
    const std::less<const char*> before;
    // std::less orders pointers into unrelated buffers too, which a plain < does not promise.
    if (!bytes_.empty() && !before(record.data(), bytes_.data()) && before(record.data(), bytes_.data() + bytes_.size())) {
        copy.assign(record.substr(0, size_));
        record = copy;
    }
    const auto at = bytes_.begin() + static_cast<std::ptrdiff_t>(index * size_);
    // The new place is zeros: a shorter record ends padded.
    const auto place = bytes_.insert(at, size_, '\0');
    if (const std::size_t n = std::min<std::size_t>(record.size(), size_); n > 0)
        std::memcpy(&*place, record.data(), n);
    ++count_;
}

void BlockRecords::replace(std::size_t index, std::string_view record)
{
    assert(index < count_);
    char* at = bytes_.data() + index * size_;
    const std::size_t n = std::min<std::size_t>(record.size(), size_);
    if (n > 0)
        std::memmove(at, record.data(), n); // the record may overlap its place
    // For a 10-byte record given 6 bytes, this clears bytes 6 to 9 of the old one. It must follow
    // the move, or it could wipe source bytes that overlap the place.
    std::memset(at + n, 0, size_ - n);
}

void BlockRecords::erase(std::size_t first, std::size_t last)
{
    assert(first <= last && last <= count_);
    // `last` is exclusive: erasing 2 to 5 removes three records, and the old record 5 becomes
    // record 2.
    bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(first * size_),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(last * size_));
    count_ -= last - first;
}

void BlockRecords::truncate(std::size_t count)
{
    // A larger count changes nothing; the block is never grown here.
    if (count < count_) {
        bytes_.resize(count * size_);
        count_ = count;
    }
}

void BlockRecords::append(const BlockRecords& from, std::size_t first, std::size_t last)
{
    // The source must be another object, as a vector cannot insert a range of its own elements.
    assert(&from != this && from.size_ == size_ && first <= last && last <= from.count_);
    bytes_.insert(bytes_.end(), from.bytes_.begin() + static_cast<std::ptrdiff_t>(first * size_),
                  from.bytes_.begin() + static_cast<std::ptrdiff_t>(last * size_));
    count_ += last - first;
}

} // namespace velkaro::storage
