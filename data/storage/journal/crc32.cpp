#include "data/storage/journal/crc32.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELKARO_CRC32_FOLDING 1
#endif

namespace velkaro::storage {

namespace {

// Slicing by sixteen: table k gives the CRC of a byte followed by k zero bytes, so that
// sixteen bytes are folded in per step.
constexpr std::size_t CrcSlices = 16;
constexpr std::array<std::array<std::uint32_t, 256>, CrcSlices> CrcTables = [] {
    std::array<std::array<std::uint32_t, 256>, CrcSlices> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (std::size_t k = 1; k < CrcSlices; ++k) {
        for (std::uint32_t i = 0; i < 256; ++i)
            tables[k][i] = tables[0][tables[k - 1][i] & 0xFF] ^ (tables[k - 1][i] >> 8);
    }
    return tables;
}();

#ifdef VELKARO_CRC32_FOLDING
// Folding with carry-less multiplication: four 16-byte lanes are carried forward by 64 bytes
// at a time (multiplied by x^(512+32) and x^(512-32) mod P, bit-reflected), then folded into
// one lane (x^(128+32), x^(128-32)), reduced to 64 and 32 bits, and the remainder taken by
// Barrett reduction (mu = x^64 / P, and P itself). Needs at least 64 bytes; takes a multiple
// of 16 and leaves the rest to the tables.
constexpr long long Fold512Low = 0x154442bd4, Fold512High = 0x1c6e41596;
constexpr long long Fold128Low = 0x1751997d0, Fold128High = 0x0ccaa009e;
constexpr long long Fold64 = 0x163cd6124;
constexpr long long Polynomial = 0x1db710641, Mu = 0x1f7011641;

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i constants, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00),
                                       _mm_clmulepi64_si128(lane, constants, 0x11)),
                         next);
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t Crc32Folding(std::uint32_t crc, const std::uint8_t* data,
                                                                  std::size_t size)
{
    auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load(data + 16);
    __m128i x2 = load(data + 32);
    __m128i x3 = load(data + 48);
    data += 64;
    size -= 64;
    const __m128i k512 = _mm_set_epi64x(Fold512High, Fold512Low);
    for (; size >= 64; data += 64, size -= 64) {
        x0 = Fold(x0, k512, load(data));
        x1 = Fold(x1, k512, load(data + 16));
        x2 = Fold(x2, k512, load(data + 32));
        x3 = Fold(x3, k512, load(data + 48));
    }
    const __m128i k128 = _mm_set_epi64x(Fold128High, Fold128Low);
    __m128i x = Fold(x0, k128, x1);
    x = Fold(x, k128, x2);
    x = Fold(x, k128, x3);
    for (; size >= 16; data += 16, size -= 16)
        x = Fold(x, k128, load(data));
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    // 128 bits to 64.
    x = _mm_xor_si128(_mm_clmulepi64_si128(x, k128, 0x10), _mm_srli_si128(x, 8));
    // 64 to 32.
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), _mm_set_epi64x(0, Fold64), 0x00),
                      _mm_srli_si128(x, 4));
    // Barrett reduction.
    const __m128i barrett = _mm_set_epi64x(Mu, Polynomial);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    x = _mm_xor_si128(x, t);
    const auto folded = static_cast<std::uint32_t>(_mm_extract_epi32(x, 1));
    return Crc32UpdateByTables(folded, data, size);
}

bool CanFold()
{
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}
#endif

} // namespace

std::uint32_t Crc32UpdateByTables(std::uint32_t c, const std::uint8_t* data, std::size_t size)
{
    const auto& t = CrcTables;
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const std::uint8_t* d = data + i;
        const std::uint32_t low = c ^ (std::uint32_t{d[0]} | (std::uint32_t{d[1]} << 8) | (std::uint32_t{d[2]} << 16)
                                       | (std::uint32_t{d[3]} << 24));
        c = t[15][low & 0xFF] ^ t[14][(low >> 8) & 0xFF] ^ t[13][(low >> 16) & 0xFF] ^ t[12][low >> 24]
            ^ t[11][d[4]] ^ t[10][d[5]] ^ t[9][d[6]] ^ t[8][d[7]] ^ t[7][d[8]] ^ t[6][d[9]] ^ t[5][d[10]]
            ^ t[4][d[11]] ^ t[3][d[12]] ^ t[2][d[13]] ^ t[1][d[14]] ^ t[0][d[15]];
    }
    for (; i < size; ++i)
        c = t[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c;
}

std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
#ifdef VELKARO_CRC32_FOLDING
    if (size >= 64 && CanFold())
        return Crc32Folding(crc, data, size);
#endif
    return Crc32UpdateByTables(crc, data, size);
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    return Crc32Update(0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu;
}

} // namespace velkaro::storage
