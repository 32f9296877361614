/*
 * Turns integers and doubles into fixed-width bytes that sort like their values, and back. The
 * encoders check a value before writing, so a refused one leaves the target untouched. The
 * decoders test for the blank pattern first, then undo the encoder's bit changes.
 */
#include "data/storage/layout/value_encoding.h"

#include <bit>
#include <cmath>

namespace velkaro::storage::encoding {

bool IsBlank(const std::uint8_t* bytes, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

bool EncodeInteger(std::int64_t value, std::uint8_t* bytes, std::size_t width)
{
    if (width != 1 && width != 2 && width != 4)
        return false;
    const int bits = static_cast<int>(width * 8);
    // One byte gives -128 and 127 here; with -128 refused below, -127 to 127 can be stored.
    const std::int64_t lowest = -(std::int64_t{1} << (bits - 1));
    const std::int64_t highest = (std::int64_t{1} << (bits - 1)) - 1;
    // The lowest value has the blank pattern: it cannot be told apart from blank.
    if (value <= lowest || value > highest)
        return false;
    std::uint64_t raw = static_cast<std::uint64_t>(value) & ((std::uint64_t{1} << bits) - 1);
    raw ^= std::uint64_t{1} << (bits - 1);
    for (std::size_t i = 0; i < width; ++i)
        bytes[i] = static_cast<std::uint8_t>(raw >> (8 * (width - 1 - i)));
    return true;
}

std::optional<std::int64_t> DecodeInteger(const std::uint8_t* bytes, std::size_t width)
{
    if ((width != 1 && width != 2 && width != 4) || IsBlank(bytes, width))
        return std::nullopt;
    const int bits = static_cast<int>(width * 8);
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < width; ++i)
        raw = (raw << 8) | bytes[i];
    raw ^= std::uint64_t{1} << (bits - 1);
    std::int64_t value = static_cast<std::int64_t>(raw);
    // Extends the sign by hand: a stored 7E flips to FE, which is 254, and 254 - 256 gives -2.
    if (raw & (std::uint64_t{1} << (bits - 1)))
        value -= std::int64_t{1} << bits;
    return value;
}

bool EncodeDouble(double value, std::uint8_t* bytes)
{
    if (!std::isfinite(value))
        return false;
    // Without this, -0.0 would be inverted to 7F FF .. and sort below +0.0, although the two
    // compare equal.
    if (value == 0.0)
        value = 0.0; // -0.0 becomes +0.0
    std::uint64_t raw = std::bit_cast<std::uint64_t>(value);
    if (raw & (std::uint64_t{1} << 63))
        raw = ~raw;
    else
        raw |= std::uint64_t{1} << 63;
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::uint8_t>(raw >> (8 * (7 - i)));
    return true;
}

std::optional<double> DecodeDouble(const std::uint8_t* bytes)
{
    if (IsBlank(bytes, 8))
        return std::nullopt;
    std::uint64_t raw = 0;
    for (int i = 0; i < 8; ++i)
        raw = (raw << 8) | bytes[i];
    // A set top bit marks a value that was not negative, because inverting a negative one clears
    // it.
    if (raw & (std::uint64_t{1} << 63))
        raw &= ~(std::uint64_t{1} << 63);
    else
        raw = ~raw;
    return std::bit_cast<double>(raw);
}

} // namespace velkaro::storage::encoding
