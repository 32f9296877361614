// The number format settings: the decimal separator and the thousands separator that every
// number the program shows or reads uses. One instance for the whole process (FormatSettings),
// loaded from the user's locale before the field objects are created and replaced as a whole
// when the desktop announces a locale change.
#pragma once

#include <QChar>
#include <QString>

namespace velkaro {

struct NumberFormatSettings {
    QChar decimalSeparator = QLatin1Char('.');
    QString thousandsSeparator = QStringLiteral(","); // one character, or empty for no grouping
};

// The process-wide settings: "." and "," until LoadNumberFormatSettings() runs at start-up.
NumberFormatSettings& FormatSettings();

// Reads both separators from the C library's locale for LC_NUMERIC of the user's environment
// (or of `localeName` when given); "." and "," where a symbol is unavailable or longer than one
// character; an empty grouping symbol stays empty (the C locale has one, so it groups with
// nothing). A symbol is one character when it decodes, in the locale's own charset, to one
// code point (fr_FR's U+202F is one). An empty decimal symbol also counts as unavailable.
// The environment's LC_NUMERIC is LC_ALL, else LC_NUMERIC, else LANG, else "C".
NumberFormatSettings ReadNumberFormatSettings(const char* localeName = nullptr);

// Replaces FormatSettings() as a whole with ReadNumberFormatSettings().
void LoadNumberFormatSettings();

} // namespace velkaro
