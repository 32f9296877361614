// The display pattern formatter and the general (15-digit) form of a double.
#include "data/decimal_digits.h"
#include "data/errors.h"
#include "data/float_text.h"

#include <algorithm>
#include <cmath>

namespace velkaro {

namespace {

constexpr qsizetype MaxPatternLength = 224;
// The pattern shows magnitudes below 1E18; a magnitude that rounds to 18 digits at 1E18 or
// more, that is one with a decimal exponent above 18, takes the general form.
constexpr int LargestPatternExponent = 18;
constexpr int GeneralDigits = 15;

// What a pattern of "#", "0", "," and "." asks for.
struct PatternLayout {
    int decimals = 0;              // placeholders after the first "."
    int forcedIntegerPlaces = 0;   // places from the leftmost integer "0" down to the units
    int forcedDecimals = 0;        // places up to the rightmost decimal "0"
    bool grouping = false;         // a "," anywhere
    bool hasPlaceholders = false;
};

PatternLayout ReadPattern(const QString& pattern)
{
    PatternLayout layout;
    int integerPlaceholders = 0;
    int leftmostIntegerZero = -1;
    bool afterPoint = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('#') || c == QLatin1Char('0')) {
            layout.hasPlaceholders = true;
            if (!afterPoint) {
                if (c == QLatin1Char('0') && leftmostIntegerZero < 0)
                    leftmostIntegerZero = integerPlaceholders;
                ++integerPlaceholders;
            } else {
                ++layout.decimals;
                if (c == QLatin1Char('0'))
                    layout.forcedDecimals = layout.decimals;
            }
        } else if (c == QLatin1Char(',')) {
            layout.grouping = true;
        } else if (c == QLatin1Char('.')) {
            afterPoint = true;
        }
        // Any other character writes nothing and changes nothing.
    }
    if (leftmostIntegerZero >= 0)
        layout.forcedIntegerPlaces = integerPlaceholders - leftmostIntegerZero;
    return layout;
}

QString WriteExponent(int exponent)
{
    return QString::number(exponent); // QString::number is locale-independent
}

} // namespace

QString FloatToGeneral(double value, const NumberFormatSettings& settings)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    DecimalDigits number = SignificantDigits(value);
    CutAfterDigits(number, GeneralDigits);
    if (number.isZero())
        return QStringLiteral("0");

    const QString digits = QString::fromLatin1(number.digits.data(), static_cast<qsizetype>(number.digits.size()));
    const int count = static_cast<int>(digits.size());
    const int e = number.exponent;
    QString text;
    if (value < 0)
        text += QLatin1Char('-');

    if (e > GeneralDigits || e < -3) {
        text += digits.front();
        if (count > 1) {
            text += settings.decimalSeparator;
            text += QStringView(digits).mid(1);
        }
        text += QLatin1Char('E');
        text += WriteExponent(e - 1);
    } else if (e <= 0) {
        text += QLatin1Char('0');
        text += settings.decimalSeparator;
        text += QString(-e, QLatin1Char('0'));
        text += digits;
    } else if (e >= count) {
        text += digits;
        text += QString(e - count, QLatin1Char('0'));
    } else {
        text += QStringView(digits).left(e);
        text += settings.decimalSeparator;
        text += QStringView(digits).mid(e);
    }
    return text;
}

QString FormatFloat(double value, const QString& pattern, const NumberFormatSettings& settings)
{
    if (pattern.size() > MaxPatternLength)
        throw EDatabaseError(QStringLiteral("Format string too long"));
    const PatternLayout layout = ReadPattern(pattern);
    // A pattern without placeholders asks for no particular layout: the general form serves.
    if (!layout.hasPlaceholders || !std::isfinite(value))
        return FloatToGeneral(value, settings);

    DecimalDigits number = SignificantDigits(value);
    if (number.exponent > LargestPatternExponent)
        return FloatToGeneral(value, settings);
    CutAfterDigits(number, static_cast<long long>(number.exponent) + layout.decimals);

    const std::string& digits = number.digits;
    const long long count = static_cast<long long>(digits.size());
    const long long e = number.isZero() ? 0 : number.exponent;
    auto digitAt = [&](long long index) {
        return index >= 0 && index < count ? QLatin1Char(digits[static_cast<std::size_t>(index)]) : QLatin1Char('0');
    };

    QString text;
    if (value < 0 && !number.isZero())
        text += QLatin1Char('-');

    // Integer places, counted from the units digit as place 1.
    const long long integerDigits = std::max<long long>(e, 0);
    const long long places = std::max<long long>(integerDigits, layout.forcedIntegerPlaces);
    const bool grouping = layout.grouping && !settings.thousandsSeparator.isEmpty();
    for (long long place = places; place >= 1; --place) {
        text += place > integerDigits ? QLatin1Char('0') : digitAt(integerDigits - place);
        if (grouping && place > 1 && (place - 1) % 3 == 0)
            text += settings.thousandsSeparator;
    }

    // Decimal places: decimal j holds digit index e + j - 1 (a leading zero while that is
    // negative). A "#" place is written only up to the last digit the value has.
    const long long significantDecimals = std::clamp<long long>(count - e, 0, layout.decimals);
    const long long decimals = std::max<long long>(significantDecimals, layout.forcedDecimals);
    if (decimals > 0) {
        text += settings.decimalSeparator;
        for (long long j = 1; j <= decimals; ++j)
            text += digitAt(e + j - 1);
    }
    return text;
}

} // namespace velkaro
