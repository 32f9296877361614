// The sortable big-endian encoding of field values inside records and index entries.
//
//   integers (S 2 bytes, I/+/D/T 4 bytes, L 1 byte): two's complement with the top bit
//       inverted, big-endian.  1 -> 80 01, -1 -> 7F FF, 256 -> 81 00
//   doubles (N, $, 8 bytes): positive and +0 set the sign bit; negative invert all 64 bits;
//       big-endian.  0 -> 80 00 .. 00, 1.0 -> BF F0 00 .., -1.0 -> 40 0F FF ..
//   blank: all bytes zero (so the most negative integer of each width cannot be stored).
//
// An unsigned byte-by-byte comparison of two encodings orders them like their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velkaro::storage::encoding {

bool IsBlank(const std::uint8_t* bytes, std::size_t width);

// Integers of 1, 2 or 4 bytes. encodeInteger refuses (false) the blank pattern and values
// outside the width's range.
bool EncodeInteger(std::int64_t value, std::uint8_t* bytes, std::size_t width);
// std::nullopt for a blank field.
std::optional<std::int64_t> DecodeInteger(const std::uint8_t* bytes, std::size_t width);

// Doubles: refuses NaN and infinities; -0.0 is stored as +0.0.
bool EncodeDouble(double value, std::uint8_t* bytes);
std::optional<double> DecodeDouble(const std::uint8_t* bytes);

// Little-endian helpers for headers and block headers.
inline std::uint16_t ReadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t ReadU32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void WriteU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void WriteU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The 2-byte sortable form of block numbers and statistics in index entries.
inline void WriteSortableU16(std::uint8_t* p, std::uint16_t v)
{
    const std::uint16_t x = static_cast<std::uint16_t>(v ^ 0x8000u);
    p[0] = static_cast<std::uint8_t>(x >> 8);
    p[1] = static_cast<std::uint8_t>(x);
}
inline std::uint16_t ReadSortableU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(((p[0] << 8) | p[1]) ^ 0x8000u);
}
// Whether every byte from `begin` to `end` is zero (unused room in a block).
inline bool AllZero(const std::uint8_t* begin, const std::uint8_t* end)
{
    for (; begin != end; ++begin) {
        if (*begin != 0)
            return false;
    }
    return true;
}

} // namespace velkaro::storage::encoding
