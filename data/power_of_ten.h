// Powers of ten in extended precision (long double, 64-bit mantissa) for the reader of decimal
// numbers. Each power is the exact 10^k rounded once to the nearest long double (ties to
// even), so powers up to 10^27 are exact and every larger one is within half a unit in the
// last place; the table is built once, from exact big-integer powers, on first use.
#pragma once

namespace velkaro {

// The largest k for which 10^k is finite in long double.
inline constexpr int LargestLongDoublePowerOfTen = 4932;

// 10^k correctly rounded; `k` from 0 to LargestLongDoublePowerOfTen.
long double PowerOfTen(int k);

} // namespace velkaro
