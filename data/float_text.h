// Numbers as text: the display pattern formatter, the general (15-digit) form and the readers
// of typed decimal numbers and integers, all with explicit number format settings. These never
// use the C library's locale-dependent functions.
#pragma once

#include "data/goods_table_definition.h"
#include "data/number_format_settings.h"

#include <QString>

#include <cstdint>

namespace velkaro {

// The float fields' display pattern, the goods table's (data/goods_table_definition.h).
inline const QString DisplayPattern = QString::fromLatin1(GoodsNumberFormat);

// Formats by a pattern of "#", "0", ",", "." (at most 224 characters, else EDatabaseError
// "Format string too long"). Values outside the pattern fall back to FloatToGeneral. Other
// characters in a pattern write nothing; a pattern without any placeholder gives the general
// form. A zero result carries no sign; an empty thousands separator means no grouping.
QString FormatFloat(double value, const QString& pattern, const NumberFormatSettings& settings);

// The general form with 15 significant digits: "1234.5", "1E18", "INF", "NAN".
QString FloatToGeneral(double value, const NumberFormatSettings& settings);

enum class NumberReadResult { Ok, Invalid, Overflow };

// Reads a whole text as a decimal number in extended precision, rounded once to double.
// Empty text is Invalid here (a field turns it into null before reading). `value` is set only
// on Ok; Overflow means a number of the right form beyond the double's range.
NumberReadResult ReadDecimalNumber(const QString& text, const NumberFormatSettings& settings, double& value);

// Reads a whole text as a signed 32-bit integer (decimal, or "$", "x", "0x" hexadecimal);
// false for any other text, `value` then unchanged. The small-integer range is the caller's.
bool ReadInteger(const QString& text, std::int32_t& value);

} // namespace velkaro
