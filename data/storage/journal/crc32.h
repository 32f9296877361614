// CRC-32 (the reflected polynomial 0xEDB88320, as zlib and PNG use it) of the journal's bytes.
// On processors with carry-less multiplication the bytes are folded in 64 at a time; else,
// and for the last few bytes, sixteen at a time through tables. Both give the same values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velkaro::storage {

// The running CRC (started at 0xFFFFFFFF, inverted at the end) after `size` more bytes.
std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
// The same through the tables alone, whatever the processor can do.
std::uint32_t Crc32UpdateByTables(std::uint32_t crc, const std::uint8_t* data, std::size_t size);
// The CRC-32 of `size` bytes.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

} // namespace velkaro::storage
