// The journal's checksum is the same CRC-32 whichever way it is worked out: folded with
// carry-less multiplication where the processor can, through tables elsewhere. A journal
// written on one machine is checked on another, so both must agree with the plain bitwise
// definition for every length, start in memory and running value.
#include "data/storage/journal/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>
#include <vector>

namespace velkaro::storage::testing {
namespace {

std::uint32_t BitwiseCrc32Update(std::uint32_t c, const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c;
}

std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(Crc32, TheCheckValueOfTheStandard)
{
    constexpr std::string_view CheckDigits = "123456789";
    EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(CheckDigits.data()), CheckDigits.size()), 0xCBF43926u);
}

// Lengths around the 16- and 64-byte steps of both ways, at every start within 16 bytes,
// from running values other than the initial one.
TEST(Crc32, EveryLengthAndStartAgreesWithTheBitwiseDefinition)
{
    const std::vector<std::uint8_t> bytes = RandomBytes(400, 1);
    for (std::uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (std::size_t size = 0; size + offset <= 300; ++size) {
                const std::uint8_t* data = bytes.data() + offset;
                const std::uint32_t expected = BitwiseCrc32Update(start, data, size);
                ASSERT_EQ(Crc32Update(start, data, size), expected) << "size " << size << " at " << offset;
                ASSERT_EQ(Crc32UpdateByTables(start, data, size), expected) << "size " << size << " at " << offset;
            }
        }
    }
}

// A journal's checksum is run over its pieces one after the other: any split of a large
// buffer gives the CRC of the whole.
TEST(Crc32, PiecesRunOneAfterTheOtherGiveTheWholesCrc)
{
    const std::vector<std::uint8_t> bytes = RandomBytes(1 << 20, 2);
    const std::uint32_t whole = BitwiseCrc32Update(0xFFFFFFFFu, bytes.data(), bytes.size());
    EXPECT_EQ(Crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size()), whole);
    std::mt19937 random(3);
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - at, random() % 5000);
        c = Crc32Update(c, bytes.data() + at, piece);
        at += piece;
    }
    EXPECT_EQ(c, whole);
}

} // namespace
} // namespace velkaro::storage::testing
