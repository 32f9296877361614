// Writing and reading one character as a UTF-8 sequence, for the code page's conversion.
#pragma once

#include <cstddef>
#include <string>

namespace velkaro::storage {

// Appends `c` (at most U+10FFFF) to `out` as UTF-8.
inline void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads the well-formed UTF-8 sequence at `p` (at most `left` bytes) into `c` and answers its
// length; 0 when the bytes are not one: a stray or cut-off byte, an overlong form, a
// surrogate or a value above U+10FFFF.
inline std::size_t ReadUtf8(const char* p, std::size_t left, char32_t& c)
{
    const auto byte = [p](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const auto follows = [&](std::size_t i) { return i < left && (byte(i) & 0xC0) == 0x80; };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0) {
        if (!follows(1))
            return 0;
        c = (char32_t{lead} & 0x1F) << 6 | (byte(1) & 0x3F);
        return 2;
    }
    if (lead < 0xF0) {
        if (!follows(1) || !follows(2))
            return 0;
        c = (char32_t{lead} & 0x0F) << 12 | char32_t{byte(1) & 0x3Fu} << 6 | (byte(2) & 0x3F);
        return c >= 0x800 && (c < 0xD800 || c > 0xDFFF) ? 3 : 0;
    }
    if (lead < 0xF5) {
        if (!follows(1) || !follows(2) || !follows(3))
            return 0;
        c = (char32_t{lead} & 0x07) << 18 | char32_t{byte(1) & 0x3Fu} << 12 | char32_t{byte(2) & 0x3Fu} << 6
            | (byte(3) & 0x3F);
        return c >= 0x10000 && c <= 0x10FFFF ? 4 : 0;
    }
    return 0;
}

} // namespace velkaro::storage
