#include "data/power_of_ten.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velkaro {

namespace {

// An unsigned big integer, 32-bit limbs, least significant first.
using BigInteger = std::vector<std::uint32_t>;

void MultiplyBy(BigInteger& number, std::uint32_t factor)
{
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : number) {
        const std::uint64_t product = static_cast<std::uint64_t>(limb) * factor + carry;
        limb = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0)
        number.push_back(static_cast<std::uint32_t>(carry));
}

bool BitAt(const BigInteger& number, long bit)
{
    return (number[static_cast<std::size_t>(bit / 32)] >> (bit % 32)) & 1u;
}

// The number rounded to 64 significant bits, to nearest with ties to even, as a long double
// times 2 to the power `scale`.
long double RoundTo64Bits(const BigInteger& number, int scale)
{
    const long bitLength = static_cast<long>(32 * (number.size() - 1)) + std::bit_width(number.back());
    if (bitLength <= 64) {
        std::uint64_t value = 0;
        for (std::size_t i = number.size(); i-- > 0;)
            value = (value << 32) | number[i];
        return std::ldexp(static_cast<long double>(value), scale);
    }
    long shift = bitLength - 64;
    std::uint64_t mantissa = 0;
    for (long bit = bitLength - 1; bit >= shift; --bit)
        mantissa = (mantissa << 1) | (BitAt(number, bit) ? 1u : 0u);
    const bool half = BitAt(number, shift - 1);
    // Whether any bit below the half bit is set.
    const long halfBit = shift - 1;
    const std::size_t halfLimb = static_cast<std::size_t>(halfBit / 32);
    bool below = (number[halfLimb] & ((std::uint32_t{1} << (halfBit % 32)) - 1u)) != 0;
    for (std::size_t i = 0; i < halfLimb && !below; ++i)
        below = number[i] != 0;
    if (half && (below || (mantissa & 1u))) {
        if (++mantissa == 0) {
            mantissa = std::uint64_t{1} << 63;
            ++shift;
        }
    }
    return std::ldexp(static_cast<long double>(mantissa), static_cast<int>(shift) + scale);
}

std::vector<long double> BuildTable()
{
    // 10^k = 5^k * 2^k: only the odd factor needs the big integer.
    std::vector<long double> table(LargestLongDoublePowerOfTen + 1);
    BigInteger powerOfFive{1};
    for (int k = 0; k <= LargestLongDoublePowerOfTen; ++k) {
        table[static_cast<std::size_t>(k)] = RoundTo64Bits(powerOfFive, k);
        MultiplyBy(powerOfFive, 5);
    }
    return table;
}

} // namespace

long double PowerOfTen(int k)
{
    static const std::vector<long double> table = BuildTable();
    return table[static_cast<std::size_t>(k)];
}

} // namespace velkaro
