// The readers of typed numbers: decimal numbers in extended precision and 32-bit integers.
//
// How a decimal number's value is computed: the digits (integer and fractional part together)
// are accumulated as one integer in long double, x = x * 10 + digit, each step rounded in
// extended precision (exact while the integer stays below 2^64, that is for up to 19 digits).
// The integer is then scaled by 10^(exponent - decimals): multiplied by the correctly rounded
// power for a positive scale, divided by it for a negative one (dividing by an exact power,
// as 10^1 to 10^27 are, gives the exactly rounded quotient; multiplying by an inexact 10^-k
// would round twice). The result is negated for "-" and rounded once to double.
// Only in texts of thousands of digits, where the accumulated integer would leave the
// long double range, are the further digits counted in the scale instead of accumulated.
#include "data/float_text.h"
#include "data/power_of_ten.h"

#include <cfloat>
#include <cmath>
#include <limits>

namespace velkaro {

namespace {

// Exponent digits are taken only while the exponent read so far is below this.
constexpr int ExponentDigitLimit = 500;

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int DigitValue(QChar c)
{
    return c.unicode() - u'0';
}

int HexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The accumulated integer scaled by 10^scale, rounded to double; Overflow beyond the double's
// range. `integer` is at least 1 and finite.
NumberReadResult ScaleToDouble(long double integer, long long scale, double& result)
{
    // Settle the clear cases from the binary exponent first, so that no intermediate value
    // leaves the long double range: integer lies in [2^b, 2^(b+1)).
    constexpr double Log10Of2 = 0.30102999566398119521;
    const int b = std::ilogb(integer);
    const double lowest = b * Log10Of2 + static_cast<double>(scale);
    const double highest = (b + 1) * Log10Of2 + static_cast<double>(scale);
    if (lowest > 309.0)
        return NumberReadResult::Overflow;
    if (highest < -330.0) { // far below half the smallest subnormal double
        result = 0.0;
        return NumberReadResult::Ok;
    }

    long double scaled = integer;
    if (scale >= 0) {
        scaled *= PowerOfTen(static_cast<int>(scale));
    } else {
        long long divisorPower = -scale;
        if (divisorPower > LargestLongDoublePowerOfTen) {
            // Only for integers of thousands of digits: two divisions, the first leaving a
            // value well inside the long double range.
            scaled /= PowerOfTen(LargestLongDoublePowerOfTen);
            divisorPower -= LargestLongDoublePowerOfTen;
        }
        scaled /= PowerOfTen(static_cast<int>(divisorPower));
    }

    // Rounding to double: from halfway between the largest double and 2^1024 on, the nearest
    // (ties to even) is infinity, which is the overflow.
    const long double overflowThreshold = std::ldexp(static_cast<long double>((std::uint64_t{1} << 54) - 1), 970);
    if (scaled >= overflowThreshold)
        return NumberReadResult::Overflow;
    result = scaled > static_cast<long double>(DBL_MAX) ? DBL_MAX : static_cast<double>(scaled);
    return NumberReadResult::Ok;
}

} // namespace

NumberReadResult ReadDecimalNumber(const QString& text, const NumberFormatSettings& settings, double& value)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;

    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }

    // The accumulated integer never exceeds this, so x * 10 + 9 stays finite.
    const long double accumulateLimit = (std::numeric_limits<long double>::max() - 9) / 10;
    long double integer = 0;
    long long uncountedDigits = 0; // digits beyond the long double range, see the file comment
    long long decimals = 0;
    bool hasMantissa = false;
    auto takeDigit = [&](QChar c) {
        if (integer <= accumulateLimit)
            integer = integer * 10 + DigitValue(c);
        else
            ++uncountedDigits;
    };
    while (i < n && IsDigit(text[i])) {
        takeDigit(text[i++]);
        hasMantissa = true;
    }
    if (i < n && text[i] == settings.decimalSeparator) {
        ++i;
        hasMantissa = true;
        while (i < n && IsDigit(text[i])) {
            takeDigit(text[i++]);
            ++decimals;
        }
    }
    if (!hasMantissa)
        return NumberReadResult::Invalid;

    long long exponent = 0;
    if (i < n && (text[i] == QLatin1Char('E') || text[i] == QLatin1Char('e'))) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
            negativeExponent = text[i] == QLatin1Char('-');
            ++i;
        }
        while (i < n && IsDigit(text[i]) && exponent < ExponentDigitLimit)
            exponent = exponent * 10 + DigitValue(text[i++]);
        if (negativeExponent)
            exponent = -exponent;
    }

    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    if (i != n)
        return NumberReadResult::Invalid;

    double result = 0.0;
    if (integer != 0) {
        const NumberReadResult scaled = ScaleToDouble(integer, exponent - decimals + uncountedDigits, result);
        if (scaled != NumberReadResult::Ok)
            return scaled;
    }
    value = negative ? -result : result;
    return NumberReadResult::Ok;
}

bool ReadInteger(const QString& text, std::int32_t& value)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;

    qsizetype hexStart = -1;
    if (i < n && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X')))
        hexStart = i + 1;
    else if (i + 1 < n && text[i] == QLatin1Char('0') && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X')))
        hexStart = i + 2;

    if (hexStart >= 0) {
        constexpr qsizetype MaxHexDigits = 8;
        const qsizetype digits = n - hexStart;
        if (digits < 1 || digits > MaxHexDigits)
            return false;
        std::uint32_t pattern = 0;
        for (qsizetype k = hexStart; k < n; ++k) {
            const int digit = HexDigitValue(text[k]);
            if (digit < 0)
                return false;
            pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
        }
        value = static_cast<std::int32_t>(pattern); // two's complement: $FFFFFFFF is -1
        return true;
    }

    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == n)
        return false;
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t magnitude = 0;
    for (; i < n; ++i) {
        if (!IsDigit(text[i]))
            return false;
        magnitude = magnitude * 10 + DigitValue(text[i]);
        if (magnitude > limit)
            return false;
    }
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

} // namespace velkaro
