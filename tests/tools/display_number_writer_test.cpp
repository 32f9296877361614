// The listing's number writer against the display pattern formatter it stands in for: the same
// bytes for every value, across the magnitudes it works out itself and those it hands on, with
// ties at the 18th digit and at the hundredths, carries, and separators of one and of three
// bytes or none.
#include "data/float_text.h"
#include "tools/display_number_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace velkaro::tool::test {
namespace {

const NumberFormatSettings SeparatorSettings[] = {
    {QLatin1Char('.'), QStringLiteral(",")},
    {QLatin1Char(','), QStringLiteral(".")},
    {QLatin1Char(','), QString(QChar(0x202F))}, // a narrow no-break space: three bytes in UTF-8
    {QLatin1Char(','), QString()},              // no grouping
};

// The values that differ from the formatter's text, at most a few, described.
std::string Mismatches(const std::vector<double>& values, const NumberFormatSettings& settings)
{
    const DisplayNumberWriter writer(settings);
    std::string report;
    int count = 0;
    for (const double value : values) {
        std::string written = "<";
        writer.append(written, value);
        const std::string expected = "<" + FormatFloat(value, DisplayPattern, settings).toStdString();
        if (written != expected && ++count <= 5) {
            char described[64];
            std::snprintf(described, sizeof described, "%.17g (%a)", value, value);
            report += std::string(described) + ": " + written.substr(1) + " instead of " + expected.substr(1) + "\n";
        }
    }
    if (count > 5)
        report += std::to_string(count - 5) + " more\n";
    return report;
}

std::vector<double> WithNegatives(std::vector<double> values)
{
    const std::size_t count = values.size();
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(-values[i]);
    return values;
}

TEST(DisplayNumberWriterTest, WritesWhatTheFormatterWritesForTheEdgeValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {
        0.0, 0.001, 0.004, 0.005, 0.00499999999999999, 0.0049999999999999999, 0.015, 0.125, 0.375, 0.5, 0.995,
        0.9950000000000001, 1.005, 2.675, 9.995, 99.995, 999.995, 999999.995, 9999999999999.995, 1234567.891,
        123456789.125, 1.0 / 3, 2.0 / 3,
        // 19 significant digits with a 5 last: the tie at the 18th digit goes to the even one
        // before the cut at the hundredths rounds half up.
        1000000000000000.125, 1000000000000000.375, 1000000000000000.625, 100000000000000.0625, 4503599627370495.5,
        // Both sides of the range the writer works out itself.
        0x1p-10, std::nextafter(0x1p-10, 0.0), std::nextafter(0x1p-10, 1.0), 0x1p-11, 0x1p53, std::nextafter(0x1p53, 0.0),
        9007199254740991.0, 1e15, 9999999999999999.0, 1e16, 1e17, 1e18, 1.5e18, 1e19, 1e300,
        std::numeric_limits<double>::max(), std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
        1e-5, inf, std::numeric_limits<double>::quiet_NaN()};
    for (double place = 1; place < 1e16; place *= 10) {
        // Carries through every digit: 9.995, 99.995, ..., and 0.5 below a power of ten.
        values.push_back(place * 10 - 0.005);
        values.push_back(place - 0.5);
        values.push_back(place);
    }
    values = WithNegatives(values);
    for (const NumberFormatSettings& settings : SeparatorSettings)
        EXPECT_EQ(Mismatches(values, settings), "") << "separators " << QString(settings.decimalSeparator).toStdString()
                                                     << " and '" << settings.thousandsSeparator.toStdString() << "'";
}

TEST(DisplayNumberWriterTest, WritesWhatTheFormatterWritesForRandomValues)
{
    std::mt19937_64 random(14);
    std::vector<double> values;
    // Any significand at any binary exponent from 2^-12 to 2^55, some cut to a short binary
    // fraction (eighths, sixteenths, ...), which gives exact ties at the 18th digit and at the
    // hundredths; then decimal texts as people type them.
    for (int i = 0; i < 60000; ++i) {
        std::uint64_t significand = (random() & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
        const int exponent = static_cast<int>(random() % 68) - 12;
        if (i % 3 == 0) {
            const int fractionBits = static_cast<int>(random() % 8);
            const int cut = std::clamp(52 - exponent - fractionBits, 0, 52);
            significand &= ~((std::uint64_t(1) << cut) - 1);
        }
        values.push_back(std::ldexp(static_cast<double>(significand), exponent - 52));
    }
    for (int i = 0; i < 20000; ++i) {
        const auto whole = static_cast<std::int64_t>(random() % 100000000000000);
        const double divisors[] = {1000, 200, 8, 16};
        values.push_back(static_cast<double>(whole) / divisors[i % 4] / std::pow(10.0, static_cast<int>(random() % 12)));
    }
    values = WithNegatives(values);
    for (const NumberFormatSettings& settings : {SeparatorSettings[0], SeparatorSettings[2]})
        EXPECT_EQ(Mismatches(values, settings), "") << "separators " << QString(settings.decimalSeparator).toStdString();
}

} // namespace
} // namespace velkaro::tool::test
