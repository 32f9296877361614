// The readers of typed numbers: the form of a decimal number, its value computed in extended
// precision and rounded once, overflow and underflow, and the 32-bit integer reader.
#include "data/float_text.h"
#include "data/power_of_ten.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace velkaro {
namespace {

const NumberFormatSettings PointComma{QLatin1Char('.'), QStringLiteral(",")};
const NumberFormatSettings CommaPoint{QLatin1Char(','), QStringLiteral(".")};
// Matches no expected value, so both a refused text that writes and an accepted one that does not
// would show.
constexpr double Unchanged = -777.25;

struct DecimalCase {
    const char* name;
    QString text;
    double expected;
};

// Compares bit for bit, so that a negative zero or one ulp off shows.
void ExpectReads(const std::vector<DecimalCase>& cases, const NumberFormatSettings& settings)
{
    for (const DecimalCase& c : cases) {
        double value = Unchanged;
        // ASSERT returns from this helper only: the cases after a refused one are skipped, while
        // the calling test goes on.
        ASSERT_EQ(ReadDecimalNumber(c.text, settings, value), NumberReadResult::Ok) << "case: " << c.name;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(c.expected))
            << "case: " << c.name << ", read " << value << ", expected " << c.expected;
    }
}

void ExpectRefused(const std::vector<const char*>& texts, const NumberFormatSettings& settings, NumberReadResult result)
{
    for (const char* text : texts) {
        double value = Unchanged;
        EXPECT_EQ(ReadDecimalNumber(QString::fromUtf8(text), settings, value), result) << "text: \"" << text << "\"";
        EXPECT_EQ(value, Unchanged) << "text: \"" << text << "\" changed the value";
    }
}

TEST(DecimalReadingTest, ReadsTheFormsOfADecimalNumber)
{
    // Missing digits count as zero: a lone separator is a mantissa of 0, and "1E+" has the
    // exponent 0. Leading zeros of the exponent do not count towards its limit, so
    // "2E0000000000000003" is 2 times 10^3.
    ExpectReads({
        {"one space before and after", QStringLiteral(" 12.5 "), 12.5},
        {"many spaces", QStringLiteral("    12.5   "), 12.5},
        {"+.5", QStringLiteral("+.5"), 0.5},
        {"separator alone", QStringLiteral("."), 0.0},
        {"separator with exponent", QStringLiteral(".E5"), 0.0},
        {"digits only", QStringLiteral("5"), 5.0},
        {"trailing separator", QStringLiteral("5."), 5.0},
        {"leading separator", QStringLiteral(".5"), 0.5},
        {"-12.75", QStringLiteral("-12.75"), -12.75},
        {"minus zero", QStringLiteral("-0"), -0.0},
        {"leading zeros", QStringLiteral("000123.4500"), 123.45},
        {"1E", QStringLiteral("1E"), 1.0},
        {"1E+", QStringLiteral("1E+"), 1.0},
        {"1e-", QStringLiteral("1e-"), 1.0},
        {"1e-2", QStringLiteral("1e-2"), 0.01},
        {"1E+5", QStringLiteral("1E+5"), 100000.0},
        {"1E-0005", QStringLiteral("1E-0005"), 0.00001},
        {"zeros before exponent digits", QStringLiteral("2E0000000000000003"), 2000.0},
        {"exponent and decimals", QStringLiteral("12.5E-1"), 1.25},
        {"exponent then spaces", QStringLiteral("3e2  "), 300.0},
        {"0 with the largest exponent", QStringLiteral("0E4999"), 0.0},
    }, PointComma);
}

TEST(DecimalReadingTest, RefusesTextsNotOfThatForm)
{
    // A mantissa needs a digit or a separator, so "E5" is refused although ".E5" reads as 0.
    // Spaces may stand only around the whole number, and a tab is refused even there. An exponent
    // of 5000 is a matter of form and not of size: "0E5000" is Invalid although its value would be
    // 0, and "1E5000" is not reported as Overflow.
    ExpectRefused({"", "-", "+", "E5", "e5", "   ", "1 2", "1,5", "1,234.50", "\t1", "1\t", "1.2.3", "++1", "+-1",
                   "- 1", "1E5000", "1E-5000", "0E5000", "1EE5", "1E5.5", "0x10", "1f", "\xd9\xa1", "1 E5", "5%"},
                  PointComma, NumberReadResult::Invalid);
}

TEST(DecimalReadingTest, UsesOnlyTheDecimalSeparatorOfTheSettings)
{
    ExpectReads({{"1,5", QStringLiteral("1,5"), 1.5}, {",5", QStringLiteral(",5"), 0.5}, {"-2,25E2", QStringLiteral("-2,25E2"), -225.0}},
                CommaPoint);
    // With a comma as decimal separator "1.234" is neither 1234 nor 1.234: grouping is refused
    // even where it is well placed.
    ExpectRefused({"1.5", "1.234,5", "1.234"}, CommaPoint, NumberReadResult::Invalid);

    const NumberFormatSettings narrowSpace{QLatin1Char(','), QString(QChar(0x202F))};
    ExpectRefused({"1\u202F234,5", "1 234,5"}, narrowSpace, NumberReadResult::Invalid);
}

TEST(DecimalReadingTest, OverflowsBeyondTheDoubleRange)
{
    // 1E309 still fits the extended range and is too large only as a double, while 1E4999 exceeds
    // both. The border is the midpoint between DBL_MAX and 2^1024, about 1.797693134862315808E308:
    // ...581 lies above it and overflows, ...579 lies below it and rounds down to DBL_MAX in the
    // next list.
    ExpectRefused({"1E400", "-1E400", "1E309", "1E500", "1E4999", "1.79769313486231581E308", "-1.79769313486231581E308"},
                  PointComma, NumberReadResult::Overflow);
    double value = Unchanged;
    EXPECT_EQ(ReadDecimalNumber(QStringLiteral("17976931348623159") + QString(292, QLatin1Char('0')), PointComma, value),
              NumberReadResult::Overflow);
    ExpectReads({
        {"largest double written out", QStringLiteral("17976931348623157") + QString(292, QLatin1Char('0')), DBL_MAX},
        {"largest double", QStringLiteral("1.7976931348623157E308"), DBL_MAX},
        {"just below the rounding to infinity", QStringLiteral("1.79769313486231579E308"), DBL_MAX},
        {"-largest double", QStringLiteral("-1.7976931348623157E308"), -DBL_MAX},
        {"1E308", QStringLiteral("1E308"), 1e308},
    }, PointComma);
}

TEST(DecimalReadingTest, UnderflowsToZeroOrASubnormal)
{
    const double tiniest = std::numeric_limits<double>::denorm_min();
    // Underflow is no refusal: the result is Ok with a zero that keeps its sign. Half the smallest
    // subnormal is about 2.4703282292062327E-324, so ...232 rounds down to 0 and ...233 up to the
    // smallest subnormal.
    ExpectReads({
        {"1E-400", QStringLiteral("1E-400"), 0.0},
        {"-1E-400", QStringLiteral("-1E-400"), -0.0},
        {"1E-4999", QStringLiteral("1E-4999"), 0.0},
        {"below half the smallest subnormal", QStringLiteral("2.470328229206232E-324"), 0.0},
        {"above half the smallest subnormal", QStringLiteral("2.470328229206233E-324"), tiniest},
        {"smallest subnormal", QStringLiteral("4.9406564584124654E-324"), tiniest},
        {"smallest normal", QStringLiteral("2.2250738585072014E-308"), DBL_MIN},
        {"a subnormal", QStringLiteral("1E-310"), 1e-310},
    }, PointComma);
}

TEST(DecimalReadingTest, ComputesInExtendedPrecisionAndRoundsOnce)
{
    // 2^63 - 1 has 63 bits and is held exactly, then rounds to 2^63 as a double. Near
    // 3453011155250771.75 doubles are 0.5 apart, so that value is a midpoint and goes to its even
    // neighbour ...772; a scaled value slightly too low would give ...771.5.
    ExpectReads({
        // 10^23 is exact in extended precision; the one rounding gives the nearest double.
        {"1E23", QStringLiteral("1E23"), 1e23},
        {"23 digits", QStringLiteral("100000000000000000000000"), 1e23},
        {"0.1E24", QStringLiteral("0.1E24"), 1e23},
        {"0.1", QStringLiteral("0.1"), 0.1},
        {"1.005", QStringLiteral("1.005"), 1.005},
        {"19 digits, exact in the accumulation", QStringLiteral("9223372036854775807"), 9223372036854775808.0},
        // The exact expansion of the double 0.1, 55 digits: the accumulation rounds, the
        // result is still that double.
        {"55 digits", QStringLiteral("0.1000000000000000055511151231257827021181583404541015625"), 0.1},
        {"decimals cancelled by the exponent", QStringLiteral("0.") + QString(399, QLatin1Char('0')) + QStringLiteral("1E400"), 1.0},
        // 2^53 + 1 + 1E-10: above the midpoint between 2^53 and 2^53 + 2, but closer to it
        // than extended precision can tell, so it rounds as the midpoint itself: to even.
        {"just above a midpoint", QStringLiteral("9007199254740993.0000000001"), 9007199254740992.0},
        {"the midpoint itself", QStringLiteral("9007199254740993"), 9007199254740992.0},
        {"clearly above the midpoint", QStringLiteral("9007199254740993.01"), 9007199254740994.0},
        // The exact quotient by 10^3 rounded once to extended precision (a multiplication by an
        // inexact 10^-3 would give ...771.5).
        {"quotient by an exact power", QStringLiteral("3453011155250771.750"), 3453011155250772.0},
        // Rounded to extended precision, then to double: one ulp below the exactly rounded
        // 0.05282135422280821 and 0.03686364419667463.
        {"rounded through extended precision", QStringLiteral("0.05282135422280820683"), 0.0528213542228082},
        {"rounded through extended precision again", QStringLiteral("0.03686364419667462547"), 0.03686364419667462},
    }, PointComma);
}

TEST(PowerOfTenTest, IsTheExactPowerRoundedOnceToExtendedPrecision)
{
    // 10^k is 5^k times 2^k, and the factor 2^k only moves the exponent, so a power is exact as
    // long as 5^k fits the mantissa; 5^27 takes 63 bits.
    long double exact = 1;
    for (int k = 0; k <= 27; ++k, exact *= 10) // 5^27 still fits in 64 bits: every step is exact
        EXPECT_EQ(PowerOfTen(k), exact) << "10^" << k;

    // Mantissas of the exact powers rounded to 64 bits, to nearest with ties to even.
    struct PowerCase {
        int k;
        std::uint64_t mantissa;
        int binaryExponent;
    };
    // Each power is the mantissa times 2^binaryExponent, with the mantissa's top bit set so that
    // all 64 bits count: 10^28 is about 9.313E18 times 2^30. 10^4932 is the largest power of ten
    // in the extended range.
    const std::vector<PowerCase> cases = {
        {28, 0x813f3978f8940984, 30}, {30, 0xc9f2c9cd04674edf, 36}, {32, 0x9dc5ada82b70b59e, 43},
        {45, 0xb35dbf821ae4f38c, 86}, {100, 0x924d692ca61be758, 269}, {308, 0x8e679c2f5e44ff8f, 960},
        {1000, 0xf38db1f9dd3dac05, 3258}, {4932, 0xd72cb2a95c7ef6cd, 16320},
    };
    // The cast to long double keeps all 64 bits, where a double would have room for only 53; ldexp
    // then changes nothing but the exponent.
    for (const PowerCase& c : cases)
        EXPECT_EQ(PowerOfTen(c.k), std::ldexp(static_cast<long double>(c.mantissa), c.binaryExponent)) << "10^" << c.k;
}

TEST(DecimalReadingTest, ReadsThousandsOfDigitsWithoutLeavingTheRange)
{
    // 10^4999 has more digits than the extended range holds; scaled back it is 1.
    double value = Unchanged;
    const QString text = QStringLiteral("1") + QString(4999, QLatin1Char('0')) + QStringLiteral("E-4999");
    ASSERT_EQ(ReadDecimalNumber(text, PointComma, value), NumberReadResult::Ok);
    EXPECT_NEAR(value, 1.0, 1e-12);

    // 10^4999 times 10^-499 is 10^4500, which fits the extended range but not a double, hence
    // Overflow. Its counterpart below, 10^-4001 times 10^-499, is 10^-4500 and reads as Ok with 0.
    const QString huge = QStringLiteral("1") + QString(4999, QLatin1Char('0')) + QStringLiteral("E-499");
    ASSERT_EQ(ReadDecimalNumber(QStringLiteral("0.") + QString(4000, QLatin1Char('0')) + QStringLiteral("1E-499"), PointComma, value),
              NumberReadResult::Ok);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(ReadDecimalNumber(huge, PointComma, value), NumberReadResult::Overflow);
}

TEST(DecimalReadingTest, SeventeenDigitTextsOfRandomDoublesReadBackExactly)
{
    // Seventeen significant digits lie far closer to the double than to a midpoint, so any
    // fault in the scaling (a wrong power of ten, a lost digit) shows as a changed double.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        // Random bits rather than random values spread the doubles over all exponents, both signs
        // and the subnormals.
        const double original = std::bit_cast<double>(random());
        // An exponent field of all ones is an infinity or a NaN, which has no decimal form; that
        // is about one pattern in 2048.
        if (!std::isfinite(original))
            continue;
        char buffer[64];
        // Sixteen digits after the point make seventeen with the one before it. The longest text,
        // such as -1.7976931348623157e+308, has 24 characters, well within the buffer.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, original, std::chars_format::scientific, 16).ptr;
        QString text = QString::fromLatin1(buffer, end - buffer);
        // to_chars writes a point whatever the locale, and CommaPoint accepts only the comma.
        text.replace(QLatin1Char('.'), QLatin1Char(','));
        double value = Unchanged;
        ASSERT_EQ(ReadDecimalNumber(text, CommaPoint, value), NumberReadResult::Ok) << text.toStdString();
        ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(original)) << text.toStdString();
    }
}

TEST(IntegerReadingTest, ReadsDecimalAndHexadecimalIntegers)
{
    struct IntegerCase {
        const char* text;
        std::int32_t expected;
    };
    // Decimal texts must lie within -2147483648 to 2147483647, while hexadecimal ones give the 32
    // bits themselves: "$80000000" is the smallest integer, though 2147483648 in decimal is
    // refused. Leading zeros of a decimal number do not count towards its size.
    const std::vector<IntegerCase> cases = {
        {" 42", 42}, {"   42", 42}, {"+7", 7}, {"007", 7}, {"-32768", -32768}, {"32768", 32768}, {"0", 0}, {"-0", 0},
        {"00000000000000000042", 42}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"$7FFF", 32767},
        {"0x10", 16}, {"0X10", 16}, {"x1f", 31}, {"X1F", 31}, {"$FFFFFFFF", -1}, {"$80000000", -2147483647 - 1},
        {"$00000001", 1}, {"  $ff", 255},
    };
    for (const IntegerCase& c : cases) {
        std::int32_t value = 99;
        EXPECT_TRUE(ReadInteger(QString::fromLatin1(c.text), value)) << "text: \"" << c.text << "\"";
        EXPECT_EQ(value, c.expected) << "text: \"" << c.text << "\"";
    }
}

TEST(IntegerReadingTest, RefusesOtherTexts)
{
    // Trailing spaces are refused here, though the decimal reader takes them. A sign goes only
    // with decimal digits, a prefix needs at least one digit after it, and the nine hexadecimal
    // digits of "$123456789" exceed 32 bits.
    for (const char* text : {"", " ", "42 ", "-", "+", "2147483648", "-2147483649", "99999999999999999999", "-$10", "+0x10",
                             "1.0", "1e3", "$", "0x", "x", "$123456789", "$G", "0x1G", "- 5", "\t1", "1,000", "0b1",
                             "\xd9\xa1"}) {
        std::int32_t value = 99;
        EXPECT_FALSE(ReadInteger(QString::fromUtf8(text), value)) << "text: \"" << text << "\"";
        EXPECT_EQ(value, 99) << "text: \"" << text << "\" changed the value";
    }
}

} // namespace
} // namespace velkaro
