// DisplayNumberWriter: a number through the float fields' display pattern "###,###,###.00",
// appended to a text buffer in UTF-8, for listings of many values. Its text is byte for byte
// FormatFloat(value, DisplayPattern, settings) of data/float_text.h: the magnitude rounded to
// 18 significant digits (ties to even), then to two decimals (half up), grouped by thousands,
// and a zero without its sign. It works that out in integer arithmetic, without building a
// QString per value; magnitudes it does not cover (below 2^-10, from 2^53 up, infinity, NaN)
// go through FormatFloat itself.
#pragma once

#include "data/number_format_settings.h"

#include <string>

namespace velkaro::tool {

class DisplayNumberWriter {
public:
    explicit DisplayNumberWriter(const NumberFormatSettings& settings);

    void append(std::string& out, double value) const;

private:
    // The magnitude in hundredths as the pattern rounds it, for 2^-10 <= magnitude < 2^53.
    static unsigned long long Hundredths(double magnitude);

    NumberFormatSettings settings_;
    std::string decimalSeparator_;   // UTF-8
    std::string thousandsSeparator_; // UTF-8; empty: no grouping
    bool direct_ = true;             // false: every value goes through FormatFloat
};

} // namespace velkaro::tool
