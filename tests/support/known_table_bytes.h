// The documented bytes of the goods table's files: the empty "Robe.db" and "Robe.px" that
// creating the goods table writes, block 1 of each after two records were inserted, and the
// one reader of the hexadecimal form they are written in. The engine's tests compare what it
// writes against them; the tool's tests build files from them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace velkaro::test {

// Bytes written as pairs of hexadecimal digits with blanks between them ("33 00 0F"), then
// zeros up to `size` when that is longer. Throws std::invalid_argument on any other text.
inline std::vector<std::uint8_t> HexBytes(std::string_view hex, std::size_t size = 0)
{
    auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        throw std::invalid_argument("not a hexadecimal digit");
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at < hex.size();) {
        if (hex[at] == ' ') {
            ++at;
            continue;
        }
        if (at + 1 >= hex.size())
            throw std::invalid_argument("a lone hexadecimal digit");
        bytes.push_back(static_cast<std::uint8_t>(digit(hex[at]) * 16 + digit(hex[at + 1])));
        at += 2;
    }
    if (bytes.size() < size)
        bytes.resize(size, 0);
    return bytes;
}

// The empty goods table file: its 0x800-byte header alone (version 4.x, 2 KiB blocks, code
// page 1250; the bytes after 0x11F are zero).
inline std::vector<std::uint8_t> KnownEmptyTableFile()
{
    return HexBytes(
        "33 00 00 08 00 02 00 00 00 00 00 00 00 00 00 00 " // 0x000
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // 0x010
        "00 05 00 01 00 00 FF 00 FF 00 00 00 00 00 00 00 " // 0x020
        "00 00 00 00 00 00 00 00 00 09 00 00 00 00 0F 1F " // 0x030
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // 0x040
        "00 00 00 00 00 00 20 00 09 01 09 01 00 00 00 00 " // 0x050
        "00 00 00 00 06 00 00 00 00 00 E2 04 00 00 00 00 " // 0x060
        "00 00 00 00 00 00 00 00 03 02 01 1E 01 03 06 08 " // 0x070
        "06 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // 0x080
        "00 00 00 00 00 00 00 00 00 00 52 6F 62 65 2E 64 " // 0x090
        "62 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // 0x0A0
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // 0x0B0
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // 0x0C0
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // 0x0D0
        "00 00 00 00 00 00 00 00 00 53 69 66 72 61 00 4E " // 0x0E0
        "61 7A 69 76 00 4A 65 64 5F 6D 65 72 65 00 4B 6F " // 0x0F0
        "6C 69 63 69 6E 61 00 43 65 6E 61 00 01 00 02 00 " // 0x100
        "03 00 04 00 05 00 61 73 63 69 69 00 00 00 00 00", // 0x110
        0x800);
}

// The empty primary index file: its 0x800-byte header alone.
inline std::vector<std::uint8_t> KnownEmptyIndexFile()
{
    return HexBytes(
        "08 00 00 08 01 02 00 00 00 00 00 00 00 00 00 00 " // 0x000
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // 0x010
        "00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // 0x020
        "00 00 00 00 00 00 00 00 00 09 00 00 00 00 00 00 " // 0x030
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // 0x040
        "00 00 00 00 00 00 00 00 03 02 00 00 00 00 52 6F " // 0x050
        "62 65 2E 70 78 00", // 0x060
        0x800);
}

// Block 1 of the table file (0x800 bytes) after inserting (1, "Majica", "kom", 12, 19.9) and
// (7, "Kaput", "kom", -1.5, 89.5) into the empty table.
inline std::vector<std::uint8_t> KnownTwoRecordBlock()
{
    return HexBytes(
        "00 00 00 00 33 00 80 01 4D 61 6A 69 63 61 00 00 " // 0x000
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // 0x010
        "00 00 00 00 00 00 6B 6F 6D C0 28 00 00 00 00 00 " // 0x020
        "00 C0 33 E6 66 66 66 66 66 80 07 4B 61 70 75 74 " // 0x030
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " // 0x040
        "00 00 00 00 00 00 00 00 00 6B 6F 6D 40 07 FF FF " // 0x050
        "FF FF FF FF C0 56 60 00 00 00 00 00", // 0x060
        0x800);
}

// Block 1 of the index file (0x800 bytes) for that table: one entry, key 1, table block 1,
// two records.
inline std::vector<std::uint8_t> KnownOneEntryIndexBlock()
{
    return HexBytes("00 00 00 00 00 00 80 01 80 01 80 02 00 00", 0x800);
}

} // namespace velkaro::test
