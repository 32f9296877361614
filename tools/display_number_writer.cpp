#include "tools/display_number_writer.h"

#include "data/float_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace velkaro::tool {
namespace {

using Wide = unsigned __int128;

// 10^0 .. 10^19 and, wider, 10^0 .. 10^21.
constexpr std::array<unsigned long long, 20> PowersOfTen = [] {
    std::array<unsigned long long, 20> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}();
constexpr std::array<Wide, 22> WidePowersOfTen = [] {
    std::array<Wide, 22> powers{};
    powers[0] = 1;
    for (std::size_t i = 1; i < powers.size(); ++i)
        powers[i] = powers[i - 1] * 10;
    return powers;
}();

constexpr int SignificantDigitCount = 18;
// The longest separator written here (one character of the basic plane takes 3 bytes).
constexpr std::size_t MaxSeparatorBytes = 4;
constexpr unsigned long long SmallestSignificand = PowersOfTen[SignificantDigitCount - 1]; // 10^17
constexpr unsigned long long SignificandLimit = PowersOfTen[SignificantDigitCount];        // 10^18

int DecimalDigitCount(unsigned long long value)
{
    int count = 1;
    while (count < static_cast<int>(PowersOfTen.size()) && value >= PowersOfTen[count])
        ++count;
    return count;
}

// Writes a positive integer in decimal at `p`, with `separator` between groups of three
// digits; returns the end.
char* WriteGrouped(char* p, unsigned long long value, std::string_view separator)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int place = count; place >= 1; --place) {
        *p++ = digits[place - 1];
        if (place > 1 && (place - 1) % 3 == 0)
            p = std::copy(separator.begin(), separator.end(), p);
    }
    return p;
}

} // namespace

DisplayNumberWriter::DisplayNumberWriter(const NumberFormatSettings& settings)
    : settings_(settings),
      decimalSeparator_(QString(settings.decimalSeparator).toStdString()),
      thousandsSeparator_(settings.thousandsSeparator.toStdString())
{
    // A lone surrogate as a symbol is written as Qt writes it inside the whole text; leave
    // such settings to the formatter itself.
    direct_ = !settings.decimalSeparator.isSurrogate() && thousandsSeparator_.size() <= MaxSeparatorBytes;
    for (const QChar c : settings.thousandsSeparator)
        direct_ = direct_ && !c.isSurrogate();
}

unsigned long long DisplayNumberWriter::Hundredths(double magnitude)
{
    // magnitude = significand * 2^-shift exactly, with 2^52 <= significand < 2^53 and, in the
    // range served here (normal doubles only), 0 <= shift <= 62.
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const std::uint64_t significand = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int shift = 1075 - static_cast<int>(bits >> 52); // the exponent's bias 1023, plus 52

    if (shift == 0)
        return significand * 100; // a whole number of at most 16 digits: exact

    // The decimal exponent E of 0.d1d2... * 10^E: the digit count of the whole part, or for a
    // magnitude below 1 the place of its first digit (E >= -3, as the magnitude is >= 2^-10).
    const std::uint64_t wholePart = significand >> shift;
    int exponent = 0;
    if (wholePart > 0) {
        exponent = DecimalDigitCount(wholePart);
    } else {
        // Below 10^(E-1) the first digit lies further right.
        while (Wide(significand) * WidePowersOfTen[1 - exponent] < (Wide(1) << shift))
            --exponent;
    }

    // The 18 significant digits: floor(magnitude * 10^(18-E)), rounded to nearest by the
    // remainder, a tie to the even one. 10^(18-E) <= 10^21, so the product stays below 2^123.
    const Wide scaled = Wide(significand) * WidePowersOfTen[SignificantDigitCount - exponent];
    unsigned long long digits = static_cast<unsigned long long>(scaled >> shift);
    const Wide remainder = scaled & ((Wide(1) << shift) - 1);
    const Wide half = Wide(1) << (shift - 1);
    if (remainder > half || (remainder == half && (digits & 1)))
        ++digits;
    if (digits == SignificandLimit) {
        digits = SmallestSignificand;
        ++exponent;
    }

    // Then cut after the digit of the hundredths (place E + 2 from d1), the next digit
    // rounding half up. E <= 16 here (the magnitude is below 2^53 < 10^16).
    const int kept = exponent + 2;
    if (kept < 0)
        return 0;
    if (kept >= SignificantDigitCount)
        return digits;
    const unsigned long long dropped = PowersOfTen[SignificantDigitCount - kept];
    const unsigned long long nextDigit = digits / (dropped / 10) % 10;
    return digits / dropped + (nextDigit >= 5 ? 1 : 0);
}

void DisplayNumberWriter::append(std::string& out, double value) const
{
    const double magnitude = std::fabs(value);
    const bool served = magnitude == 0.0 || (magnitude >= 0x1p-10 && magnitude < 0x1p53);
    if (!direct_ || !served) {
        out += FormatFloat(value, DisplayPattern, settings_).toStdString();
        return;
    }
    const unsigned long long hundredths = magnitude == 0.0 ? 0 : Hundredths(magnitude);
    // At most a sign, 16 digits with 5 separators, the point and two decimals.
    char text[1 + 16 + 5 * MaxSeparatorBytes + MaxSeparatorBytes + 2];
    char* p = text;
    if (value < 0 && hundredths != 0)
        *p++ = '-';
    // The pattern has no "0" before the point: a whole part of zero shows no digit (".50").
    if (hundredths >= 100)
        p = WriteGrouped(p, hundredths / 100, thousandsSeparator_);
    p = std::copy(decimalSeparator_.begin(), decimalSeparator_.end(), p);
    *p++ = static_cast<char>('0' + hundredths / 10 % 10);
    *p++ = static_cast<char>('0' + hundredths % 10);
    out.append(text, p);
}

} // namespace velkaro::tool
