// The decimal digits of a double's magnitude as the number formatters use them: the exact
// binary value rounded to its 18 most significant decimal digits (to nearest, ties to even),
// then cut after a given digit with the next digit rounding half up. Both formatters (the
// display pattern and the general form) share this two-step rounding, which is why a value
// such as 1000000000000000.125 first becomes 18 digits and only then meets the cut.
#pragma once

#include <string>

namespace velkaro {

struct DecimalDigits {
    // d1 d2 ... with no trailing zeros; empty for zero.
    std::string digits;
    // The decimal exponent E: the magnitude is 0.d1d2... times 10 to the power E.
    int exponent = 0;

    bool isZero() const { return digits.empty(); }
};

// The magnitude of a finite value rounded to 18 significant digits, ties to even.
DecimalDigits SignificantDigits(double value);

// Keeps the digits before `position` (counted from d1 as position 0): a 5 to 9 in the digit at
// `position` rounds up with the carry running left (a carry out of d1 gives "1" and E + 1), a
// 0 to 4 rounds down. Nothing happens when `position` is at or past the end of the digits; a
// negative `position` leaves zero. Trailing zeros are dropped afterwards.
void CutAfterDigits(DecimalDigits& number, long long position);

} // namespace velkaro
