#include "data/decimal_digits.h"

#include <charconv>
#include <cmath>

namespace velkaro {

namespace {

void DropTrailingZeros(std::string& digits)
{
    const auto last = digits.find_last_not_of('0');
    digits.erase(last == std::string::npos ? 0 : last + 1);
}

} // namespace

DecimalDigits SignificantDigits(double value)
{
    DecimalDigits number;
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0)
        return number;

    // std::to_chars with a precision works from the exact binary expansion and rounds ties to
    // even (checked by the formatter's tests on exactly representable ties), giving
    // "d.ddddddddddddddddde±x".
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 17);
    const char* end = result.ptr;
    const char* exponentMark = text;
    while (exponentMark < end && *exponentMark != 'e')
        ++exponentMark;

    number.digits.reserve(18);
    for (const char* p = text; p < exponentMark; ++p) {
        if (*p >= '0' && *p <= '9')
            number.digits.push_back(*p);
    }
    const char* exponentText = exponentMark + 1;
    if (exponentText < end && *exponentText == '+')
        ++exponentText;
    int scientificExponent = 0;
    std::from_chars(exponentText, end, scientificExponent);
    number.exponent = scientificExponent + 1;
    DropTrailingZeros(number.digits);
    return number;
}

void CutAfterDigits(DecimalDigits& number, long long position)
{
    if (number.isZero())
        return;
    if (position < 0) {
        number = DecimalDigits{};
        return;
    }
    if (position >= static_cast<long long>(number.digits.size()))
        return;

    const bool roundUp = number.digits[static_cast<std::size_t>(position)] >= '5';
    number.digits.resize(static_cast<std::size_t>(position));
    if (roundUp) {
        std::size_t i = number.digits.size();
        while (i > 0 && number.digits[i - 1] == '9')
            --i;
        if (i == 0) {
            // Every kept digit was a 9 (or none was kept): the carry leaves d1.
            number.digits.assign(1, '1');
            ++number.exponent;
            return;
        }
        ++number.digits[i - 1];
        number.digits.resize(i);
    }
    DropTrailingZeros(number.digits);
}

} // namespace velkaro
