// The display pattern formatter and the general form: values from the display tables, ties
// and carries, 17- to 19-digit values, subnormals, the largest double, other separators.
#include "data/errors.h"
#include "data/float_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velkaro {
namespace {

// Checks FormatFloat and FloatToGeneral against tables that give a case name, an input double and
// the exact text expected. The display tables go through ExpectFormats, which takes the pattern
// and the separators as arguments; the tables for other patterns and for the general form have
// loops of their own. The expected texts depend on the value the double really holds and on a
// first rounding to 18 significant digits, so a literal that looks like a tie may round either
// way. The tests share only constants and can run in any order.
struct FormatCase {
    const char* name;
    double value;
    const char* expected;
};

// The decimal separator comes first and the grouping separator second. The pattern stays the same
// whatever the settings: DisplayPattern writes 1234.5 as 1,234.50 with PointComma and as 1.234,50
// with CommaPoint.
const NumberFormatSettings PointComma{QLatin1Char('.'), QStringLiteral(",")};
const NumberFormatSettings CommaPoint{QLatin1Char(','), QStringLiteral(".")};
const NumberFormatSettings NoGrouping{QLatin1Char('.'), QString()};

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

void ExpectFormats(const std::vector<FormatCase>& cases, const QString& pattern, const NumberFormatSettings& settings)
{
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the case name tells which row
    // failed.
    for (const FormatCase& c : cases)
        EXPECT_EQ(FormatFloat(c.value, pattern, settings).toStdString(), c.expected) << "case: " << c.name;
}

// The sign is decided after rounding: -0.5 keeps it, while -0.001 has only zeros left and loses
// it. From 1E18 upwards, and for infinities and NaN, the pattern gives way to the general form.
// Doubles just below 1E18 are 128 apart, so 999999999999999872 is the last value the pattern still
// handles.
TEST(DisplayPatternTest, WritesTheDisplayTableValues)
{
    // The two .125 rows show the two rounding steps. 100000000000000.125 has exactly 18
    // significant digits, so its half survives the first step and goes up to .13.
    // 1000000000000000.125 has 19, so the first step already settles it to even as .12.
    ExpectFormats({
        {"zero", 0.0, ".00"},
        {"negative zero", -0.0, ".00"},
        {"0.004", 0.004, ".00"},
        {"0.005", 0.005, ".01"},
        {"-0.001 has no sign", -0.001, ".00"},
        {"0.5", 0.5, ".50"},
        {"-0.5", -0.5, "-.50"},
        {"0.125 exact half rounds up", 0.125, ".13"},
        {"1.005 held below", 1.005, "1.00"},
        {"9.995 held below", 9.995, "9.99"},
        {"999.995 held above", 999.995, "1,000.00"},
        {"1234.5", 1234.5, "1,234.50"},
        {"-1234.5", -1234.5, "-1,234.50"},
        {"1234567.891", 1234567.891, "1,234,567.89"},
        {"1E12", 1e12, "1,000,000,000,000.00"},
        {"100000000000000.125", 100000000000000.125, "100,000,000,000,000.13"},
        {"1000000000000000.125 ties to even at 18 digits", 1000000000000000.125, "1,000,000,000,000,000.12"},
        {"largest double below 1E18", 999999999999999872.0, "999,999,999,999,999,872.00"},
        {"1E18", 1e18, "1E18"},
        {"-2.5E20", -2.5e20, "-2.5E20"},
        {"infinity", Infinity, "INF"},
        {"minus infinity", -Infinity, "-INF"},
        {"not a number", Nan, "NAN"},
    }, DisplayPattern, PointComma);
}

// The second rounding, to the two decimals, takes halves away from zero but sees only the 18
// digits kept by the first. 1.005 is stored slightly low and becomes 1.00499999999999989, so it
// stays 1.00. 1071222210.005 is stored low too, but its ten integer digits leave room for eight
// decimals, which gives 1071222210.00500000 and then .01.
TEST(DisplayPatternTest, RoundsTiesAndCarriesAcrossDigits)
{
    // A carry can lengthen the number: in 999999.996 the dropped 6 turns both decimals and all six
    // integer nines to zero, and the new leading 1 starts a group of its own.
    ExpectFormats({
        {"0.05 gets a leading decimal zero", 0.05, ".05"},
        {"0.0049999", 0.0049999, ".00"},
        {"-0.005 held above", -0.005, "-.01"},
        {"0.0005 is below the cut", 0.0005, ".00"},
        {"0.015 held below", 0.015, ".01"},
        {"0.025 held above", 0.025, ".03"},
        {"0.995 held below", 0.995, ".99"},
        {"0.9951 carries into the units", 0.9951, "1.00"},
        {"99.995 held above", 99.995, "100.00"},
        {"999999.995 held below", 999999.995, "999,999.99"},
        {"999999.996 carries across every digit", 999999.996, "1,000,000.00"},
        {"-999999.996", -999999.996, "-1,000,000.00"},
        {"9999999.995 held below", 9999999.995, "9,999,999.99"},
        {"9999999999.999 carries across every digit", 9999999999.999, "10,000,000,000.00"},
        {"2.675 held below", 2.675, "2.67"},
        // Below the half at the exact value, but at the half once rounded to 18 digits.
        {"1071222210.005 rounds up after 18 digits", 1071222210.005, "1,071,222,210.01"},
        {"1078788812386.745 rounds up after 18 digits", 1078788812386.745, "1,078,788,812,386.75"},
        // 19 significant digits ending in an exact 5: the 18-digit rounding goes to even.
        {"1000000000000000.375 to even upwards", 1000000000000000.375, "1,000,000,000,000,000.38"},
        {"1000000000000000.625 to even downwards", 1000000000000000.625, "1,000,000,000,000,000.62"},
        {"1022749824048738.625 to even downwards", 1022749824048738.625, "1,022,749,824,048,738.62"},
    }, DisplayPattern, PointComma);
}

// 9007199254740993 has no double of its own. The literal lies midway between ...992 and ...994 and
// becomes the even one before the formatter sees it.
TEST(DisplayPatternTest, WritesLongAndTinyValues)
{
    ExpectFormats({
        {"17 digits with decimals", 1234567890123456.75, "1,234,567,890,123,456.75"},
        {"17 digits", 12345678901234568.0, "12,345,678,901,234,568.00"},
        {"18 digits", 123456789012345680.0, "123,456,789,012,345,680.00"},
        {"2^53 + 1 held as 2^53", 9007199254740993.0, "9,007,199,254,740,992.00"},
        {"1E15", 1e15, "1,000,000,000,000,000.00"},
        {"1E17", 1e17, "100,000,000,000,000,000.00"},
        {"1E308", 1e308, "1E308"},
        {"largest double", DBL_MAX, "1.79769313486232E308"},
        {"smallest normal", DBL_MIN, ".00"},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min(), ".00"},
        {"negative subnormal", -std::numeric_limits<double>::denorm_min(), ".00"},
        {"-1E-300", -1e-300, ".00"},
    }, DisplayPattern, PointComma);
}

// The general form taken from 1E18 upwards uses the decimal separator of the settings as well,
// hence -2,5E20.
TEST(DisplayPatternTest, UsesTheSeparatorsOfTheSettings)
{
    ExpectFormats({
        {"1234.5", 1234.5, "1.234,50"},
        {"0.5", 0.5, ",50"},
        {"-1234567.891", -1234567.891, "-1.234.567,89"},
        {"1E18 in general form", 1e18, "1E18"},
        {"-2.5E20 in general form", -2.5e20, "-2,5E20"},
    }, DisplayPattern, CommaPoint);

    ExpectFormats({
        {"1234567.891", 1234567.891, "1234567.89"},
        {"largest double below 1E18", 999999999999999872.0, "999999999999999872.00"},
    }, DisplayPattern, NoGrouping);

    const NumberFormatSettings narrowSpace{QLatin1Char(','), QString(QChar(0x202F))};
    ExpectFormats({{"1234567.891", 1234567.891, "1\u202F234\u202F567,89"}}, DisplayPattern, narrowSpace);
}

// A 0 forces a digit, while a # shows one only where the value needs it. Integer digits are not
// cut to the pattern's length: nine # marks still write all twelve digits of 123456789012.
TEST(DisplayPatternTest, ReadsOtherPatternsOfTheFourCharacters)
{
    struct PatternCase {
        const char* pattern;
        double value;
        const char* expected;
    };
    // With # marks alone a value can vanish: 0.004 under #.## rounds to nothing and gives an empty
    // text. The decimal separator goes when no decimal is left, so 1.0 gives 1.
    const std::vector<PatternCase> cases = {
        {"0.00", 0.5, "0.50"},
        {"0.00", 0.0, "0.00"},
        {"#,##0.00", 0.0, "0.00"},
        {"#,##0", 1234567.4, "1,234,567"},
        {"#,##0", 1234567.5, "1,234,568"},
        {"#", 0.0, ""},
        {"#", 0.4, ""},
        {"#", 12.5, "13"},
        {"#.##", 1.5, "1.5"},
        {"#.##", 1.0, "1"},
        {"#.##", 0.004, ""},
        {"0.0#", 1.0, "1.0"},
        {"0.0#", 1.25, "1.25"},
        {"0.0#", 1.255, "1.25"},
        {"0000", 12.0, "0012"},
        {"00,000", 12.0, "00,012"},
        {"#,#", 123456789.0, "123,456,789"},
        {"#.000", -0.0004, ".000"},
        {"#.000", -0.0005, "-.001"},
        {"###.##########", 0.1, ".1"},
        {"#.####################", 1e-18, ".000000000000000001"},
        {"#########", 123456789012.0, "123456789012"},
        {"", 1234.5, "1234.5"},
    };
    for (const PatternCase& c : cases) {
        EXPECT_EQ(FormatFloat(c.value, QString::fromLatin1(c.pattern), PointComma).toStdString(), c.expected)
            << "pattern \"" << c.pattern << "\", value " << c.value;
    }
}

TEST(DisplayPatternTest, RefusesPatternsLongerThan224Characters)
{
    // Two characters and 222 zeros reach the limit exactly, and every decimal place is written:
    // the 5 and 221 zeros.
    const QString longest = QStringLiteral("#.") + QString(222, QLatin1Char('0'));
    ASSERT_EQ(longest.size(), 224);
    EXPECT_EQ(FormatFloat(0.5, longest, PointComma), QStringLiteral(".5") + QString(221, QLatin1Char('0')));

    // FAIL leaves the test by returning, not by throwing EDatabaseError, so the handler below runs
    // only for the refusal itself.
    try {
        FormatFloat(0.5, longest + QLatin1Char('0'), PointComma);
        FAIL() << "a pattern of 225 characters was accepted";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.message().toStdString(), "Format string too long");
        EXPECT_STREQ(error.className(), "EDatabaseError");
    }
}

// Values from 0.0001 up to 15 integer digits are written positionally, others with an exponent.
// The choice follows the rounded value: 999999999999999.875 becomes 10^15, which needs 16 digits,
// and is written 1E15, while 99999999999999.98 becomes the 15-digit 100000000000000 and stays
// positional.
TEST(GeneralFormTest, WritesFifteenSignificantDigits)
{
    // Trailing zeros are dropped after rounding: DBL_MIN rounds to 2.22507385850720E-308 and loses
    // its last zero.
    const std::vector<FormatCase> cases = {
        {"zero", 0.0, "0"},
        {"negative zero", -0.0, "0"},
        {"1234.5", 1234.5, "1234.5"},
        {"0.005", 0.005, "0.005"},
        {"32768", 32768.0, "32768"},
        {"-32768", -32768.0, "-32768"},
        {"0.1", 0.1, "0.1"},
        {"one third", 1.0 / 3.0, "0.333333333333333"},
        {"two thirds", 2.0 / 3.0, "0.666666666666667"},
        {"0.0001 stays positional", 0.0001, "0.0001"},
        {"0.00012345", 0.00012345, "0.00012345"},
        {"1E-5", 1e-5, "1E-5"},
        {"-1E-5", -1e-5, "-1E-5"},
        {"999999999999999 stays positional", 999999999999999.0, "999999999999999"},
        {"999999999999999.875 carries to 1E15", 999999999999999.875, "1E15"},
        {"1E15", 1e15, "1E15"},
        {"99999999999999.98 carries", 99999999999999.98, "100000000000000"},
        {"1E18", 1e18, "1E18"},
        {"-2.5E20", -2.5e20, "-2.5E20"},
        {"2^53", 9007199254740992.0, "9.00719925474099E15"},
        {"largest double", DBL_MAX, "1.79769313486232E308"},
        {"smallest normal", DBL_MIN, "2.2250738585072E-308"},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {"-1E-300", -1e-300, "-1E-300"},
        // Below the half at the 16th digit exactly, at the half after the 18-digit rounding.
        {"3.644497425583205", 3.644497425583205, "3.64449742558321"},
        {"413717595909.7995 drops the zeros of the carry", 413717595909.7995, "413717595909.8"},
        {"infinity", Infinity, "INF"},
        {"minus infinity", -Infinity, "-INF"},
        {"not a number", Nan, "NAN"},
        {"negative not a number", -Nan, "NAN"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(FloatToGeneral(c.value, PointComma).toStdString(), c.expected) << "case: " << c.name;
}

TEST(GeneralFormTest, UsesTheDecimalSeparatorAndNeverGroups)
{
    EXPECT_EQ(FloatToGeneral(1234567.5, CommaPoint).toStdString(), "1234567,5");
    EXPECT_EQ(FloatToGeneral(0.25, CommaPoint).toStdString(), "0,25");
    EXPECT_EQ(FloatToGeneral(DBL_MAX, CommaPoint).toStdString(), "1,79769313486232E308");
    EXPECT_EQ(FloatToGeneral(123456789012.0, CommaPoint).toStdString(), "123456789012");
}

} // namespace
} // namespace velkaro
