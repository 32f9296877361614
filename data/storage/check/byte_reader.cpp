/*
 * Implements the longer reads of the checker's reader, which clamp or test their range against the
 * bytes held before touching them.
 */
#include "data/storage/check/byte_reader.h"

#include <algorithm>

namespace velkaro::storage::check {

Bytes ByteReader::slice(std::size_t offset, std::size_t length) const
{
    if (!has(offset, length)) {
        return {};
    }
    // The check above also ensures that offset + length cannot overflow.
    return Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), bytes_.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

std::optional<std::string> ByteReader::cString(std::size_t offset, std::size_t end) const
{
    end = std::min(end, bytes_.size());
    for (std::size_t i = offset; i < end; ++i) {
        if (bytes_[i] == 0) {
            return std::string(reinterpret_cast<const char*>(bytes_.data() + offset), i - offset);
        }
    }
    // Also the result when offset is at or past the clamped end.
    return std::nullopt;
}

bool ByteReader::allZero(std::size_t offset, std::size_t end) const
{
    end = std::min(end, bytes_.size());
    for (std::size_t i = offset; i < end; ++i) {
        if (bytes_[i] != 0) {
            return false;
        }
    }
    // An empty range counts as zero.
    return true;
}

} // namespace velkaro::storage::check
