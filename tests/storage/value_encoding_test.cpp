// The sortable encoding against the format's published check values, both directions, and
// the order property for random pairs; round trips of every writable type through the
// engine's field access, with the values the format cannot hold refused.
#include "storage_test_support.h"

#include "data/storage/layout/value_encoding.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace velkaro::storage::testing {
namespace {

using namespace encoding;

// One check value for the integer encoding. `bytes` must hold exactly `width` entries, because the
// test compares it with an encoded vector of that length.
struct IntegerCase {
    const char* name;
    std::size_t width;
    std::int64_t value;
    std::vector<std::uint8_t> bytes;
};

struct DoubleCase {
    const char* name;
    double value;
    std::vector<std::uint8_t> bytes;
};

// Encodes each value and compares the bytes, then decodes the expected bytes rather than the ones
// just produced, so an error made alike in both directions cannot cancel out.
TEST(ValueEncoding, IntegerCheckValuesBothDirections)
{
    // The bytes are the two's complement value with its sign bit flipped, high byte first, which
    // makes negatives sort below positives. For width 2, 1 is 0x0001 and becomes 80 01, while -1
    // is 0xFFFF and becomes 7F FF. The dates are day numbers with 0001-01-01 as day 1, and the
    // time is milliseconds since midnight: 12 * 3600 * 1000 = 43200000.
    const std::vector<IntegerCase> cases = {
        {"S 1", 2, 1, {0x80, 0x01}},          {"S 256", 2, 256, {0x81, 0x00}},
        {"S 0", 2, 0, {0x80, 0x00}},          {"S -1", 2, -1, {0x7F, 0xFF}},
        {"S -2", 2, -2, {0x7F, 0xFE}},        {"S 32767", 2, 32767, {0xFF, 0xFF}},
        {"S -32767", 2, -32767, {0x00, 0x01}}, {"I 1", 4, 1, {0x80, 0x00, 0x00, 0x01}},
        {"I -1", 4, -1, {0x7F, 0xFF, 0xFF, 0xFF}},
        {"D 0100-01-01", 4, 36160, {0x80, 0x00, 0x8D, 0x40}},
        {"D 1996-05-04", 4, 728783, {0x80, 0x0B, 0x1E, 0xCF}},
        {"D 2001-06-21", 4, 730657, {0x80, 0x0B, 0x26, 0x21}},
        {"T 12:00", 4, 43200000, {0x82, 0x93, 0x2E, 0x00}},
    };
    for (const IntegerCase& c : cases) {
        std::vector<std::uint8_t> encoded(c.width);
        ASSERT_TRUE(EncodeInteger(c.value, encoded.data(), c.width)) << c.name;
        EXPECT_EQ(encoded, c.bytes) << c.name;
        // The decoder returns an optional. An empty one compares unequal to the value, so a
        // wrongly blank result fails here without being dereferenced.
        EXPECT_EQ(DecodeInteger(c.bytes.data(), c.width), c.value) << c.name;
    }
    std::uint8_t blank[4] = {0, 0, 0, 0};
    // All zero bytes mean blank, so decoding gives no value instead of the smallest integer. This
    // check comes first because the array serves as the output buffer below.
    EXPECT_FALSE(DecodeInteger(blank, 2).has_value());
    EXPECT_FALSE(EncodeInteger(-32768, blank, 2)) << "-32768 has the blank pattern";
    // The same clash at four bytes: 0x80000000 with its sign bit flipped is 00 00 00 00.
    EXPECT_FALSE(EncodeInteger(std::numeric_limits<std::int32_t>::min(), blank, 4));
    // One past the largest value. Its low 16 bits are 0x8000, the same as for -32768, so cutting
    // it to two bytes unchecked would yield the blank pattern.
    EXPECT_FALSE(EncodeInteger(32768, blank, 2));
}

TEST(ValueEncoding, DoubleCheckValuesBothDirections)
{
    // A value that is not negative gets only its sign bit flipped; a negative one gets all its
    // bits inverted, so that a larger magnitude sorts lower. 1.0 is 3F F0 00... and becomes BF F0
    // 00..., while -1.0 is BF F0 00... and becomes 40 0F FF....
    const std::vector<DoubleCase> cases = {
        {"0", 0.0, {0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"1.0", 1.0, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"100.5", 100.5, {0xC0, 0x59, 0x20, 0, 0, 0, 0, 0}},
        {"-1.0", -1.0, {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"-54.0", -54.0, {0x3F, 0xB4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const DoubleCase& c : cases) {
        std::uint8_t encoded[8];
        ASSERT_TRUE(EncodeDouble(c.value, encoded)) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(encoded, encoded + 8), c.bytes) << c.name;
        // Exact comparison is fine here, since every value in the table has an exact binary
        // representation.
        EXPECT_EQ(DecodeDouble(c.bytes.data()), c.value) << c.name;
    }
    std::uint8_t bytes[8];
    ASSERT_TRUE(EncodeDouble(-0.0, bytes));
    // The sign bit has to be looked at directly, because -0.0 == 0.0 is true and an equality check
    // would accept either zero.
    EXPECT_FALSE(std::signbit(*DecodeDouble(bytes))) << "-0.0 is stored as +0.0";
    EXPECT_FALSE(EncodeDouble(std::nan(""), bytes));
    EXPECT_FALSE(EncodeDouble(std::numeric_limits<double>::infinity(), bytes));
    EXPECT_FALSE(EncodeDouble(-std::numeric_limits<double>::infinity(), bytes));
}

// Checks that a < b holds exactly when the bytes of a compare below those of b. Equal values pass
// too: both sides of the comparison are then false.
TEST(ValueEncoding, RandomPairsKeepTheirOrderAsBytes)
{
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937_64 random(12345);
    // Both integer ranges leave out the lowest two's complement value, which the encoder refuses
    // because it would look blank.
    std::uniform_int_distribution<int> shorts(-32767, 32767);
    std::uniform_int_distribution<std::int64_t> longs(-2147483647, 2147483647);
    // Drawing the decimal exponent, not the number itself, spreads the pairs over tiny and huge
    // magnitudes. Up to 10^300 either way the values stay finite and nonzero.
    std::uniform_real_distribution<double> exponent(-300, 300);
    for (int i = 0; i < 20000; ++i) {
        std::int64_t a = shorts(random), b = shorts(random);
        std::uint8_t ea[4], eb[4];
        ASSERT_TRUE(EncodeInteger(a, ea, 2) && EncodeInteger(b, eb, 2));
        ASSERT_EQ(a < b, std::memcmp(ea, eb, 2) < 0) << a << " vs " << b;
        a = longs(random), b = longs(random);
        ASSERT_TRUE(EncodeInteger(a, ea, 4) && EncodeInteger(b, eb, 4));
        ASSERT_EQ(a < b, std::memcmp(ea, eb, 4) < 0) << a << " vs " << b;
        const double x = (random() & 1 ? -1 : 1) * std::pow(10.0, exponent(random));
        const double y = (random() & 1 ? -1 : 1) * std::pow(10.0, exponent(random));
        std::uint8_t dx[8], dy[8];
        ASSERT_TRUE(EncodeDouble(x, dx) && EncodeDouble(y, dy));
        ASSERT_EQ(x < y, std::memcmp(dx, dy, 8) < 0) << x << " vs " << y;
    }
}

// Field access through the engine on a table with every writable type.
class FieldRoundTrip : public ::testing::Test {
protected:
    // The table file has to exist before the engine can open it, and the cursor has to be open
    // before a record can be blanked for it. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override
    {
        TableDefinition definition;
        // The tests address fields by position from 1 in this order: Kod is 1, Broj 2, Brojac 3,
        // Tekst 4, Iznos 5, Novac 6 and Datum 7. Only the Alpha field is given a width here, five
        // characters.
        definition.fields = {{"Kod", FieldType::Short, 0},      {"Broj", FieldType::Long, 0},
                             {"Brojac", FieldType::AutoIncrement, 0}, {"Tekst", FieldType::Alpha, 5},
                             {"Iznos", FieldType::Number, 0},   {"Novac", FieldType::Currency, 0},
                             {"Datum", FieldType::Date, 0}};
        ASSERT_EQ(CreateTable(ThePosixFileSystem(), folder_.file("Sve.db"), definition), Result::Ok);
        engine_.start(EngineLanguage);
        DatabaseHandle db = 0;
        engine_.openDatabase("", folder_.path().string(), db);
        ASSERT_EQ(engine_.openTable(db, "Sve.db", "NATIVE", "", OpenMode::ReadWrite, ShareMode::Shared, cursor_), Result::Ok);
        engine_.blankRecord(cursor_, record_);
    }

    // Members are destroyed in reverse order, so the engine goes before the folder object that
    // holds its table.
    MemoryFolder folder_;
    NativeEngine engine_;
    CursorHandle cursor_ = 0;
    RecordBuffer record_;
};

TEST_F(FieldRoundTrip, EveryWritableTypeAndBlank)
{
    // `put` is the result expected from writing `value`, and `expected` is what reading the field
    // gives afterwards: blank where the write was refused.
    struct Case {
        const char* name;
        int field;
        FieldValue value;
        ResultCode put;
        FieldValue expected;
    };
    // Each helper sets one member and leaves the others at their defaults, which matters because
    // the loop compares every one of them.
    auto integer = [](std::int32_t i) { FieldValue v; v.blank = false; v.integer = i; return v; };
    auto number = [](double d) { FieldValue v; v.blank = false; v.number = d; return v; };
    auto text = [](std::string t) { FieldValue v; v.blank = false; v.text = std::move(t); return v; };
    const FieldValue blank;
    // Text that is too long is cut and still reported as Ok, whereas a number out of range is
    // refused. The date is refused for its field type, not its value: 730657 is among the
    // encodable check values above.
    const std::vector<Case> cases = {
        {"short max", 1, integer(32767), Result::Ok, integer(32767)},
        {"short min storable", 1, integer(-32767), Result::Ok, integer(-32767)},
        {"short -32768", 1, integer(-32768), Result::ValueNotStorable, blank},
        {"short 40000", 1, integer(40000), Result::ValueNotStorable, blank},
        {"long", 2, integer(-2147483647), Result::Ok, integer(-2147483647)},
        {"long min", 2, integer(std::numeric_limits<std::int32_t>::min()), Result::ValueNotStorable, blank},
        {"autoincrement", 3, integer(77), Result::Ok, integer(77)},
        {"alpha", 4, text("abc"), Result::Ok, text("abc")},
        {"alpha cut to the width", 4, text("abcdefgh"), Result::Ok, text("abcde")},
        {"alpha empty is blank", 4, text(""), Result::Ok, blank},
        {"number", 5, number(-1.5), Result::Ok, number(-1.5)},
        {"number -0.0", 5, number(-0.0), Result::Ok, number(0.0)},
        {"number NaN", 5, number(std::nan("")), Result::ValueNotStorable, blank},
        {"number infinity", 5, number(-std::numeric_limits<double>::infinity()), Result::ValueNotStorable, blank},
        {"currency", 6, number(1234.56), Result::Ok, number(1234.56)},
        {"date", 7, integer(730657), Result::FieldTypeNotWritable, blank},
    };
    for (const Case& c : cases) {
        // Starting each case from a blank record keeps the previous value out of it, so a refused
        // write must read back as blank.
        engine_.blankRecord(cursor_, record_);
        const RecordBuffer before = record_;
        EXPECT_EQ(engine_.putField(cursor_, record_, c.field, c.value), c.put) << c.name;
        if (c.put != Result::Ok) {
            EXPECT_EQ(record_, before) << c.name << ": a refused value leaves the record unchanged";
        }
        FieldValue read;
        ASSERT_EQ(engine_.getField(cursor_, record_, c.field, read), Result::Ok) << c.name;
        EXPECT_EQ(read.blank, c.expected.blank) << c.name;
        EXPECT_EQ(read.integer, c.expected.integer) << c.name;
        EXPECT_EQ(read.number, c.expected.number) << c.name;
        if (c.expected.number == 0.0) {
            EXPECT_FALSE(std::signbit(read.number)) << c.name << ": no negative zero is stored";
        }
        EXPECT_EQ(read.text, c.expected.text) << c.name;
        // Writing blank over a value clears it again.
        EXPECT_EQ(engine_.putField(cursor_, record_, c.field, blank), Result::Ok) << c.name;
        engine_.getField(cursor_, record_, c.field, read);
        EXPECT_TRUE(read.blank) << c.name;
    }
}

// Takes values through insertRecord and readRecord, where the test above stays within the record
// buffer.
TEST_F(FieldRoundTrip, StoredValuesSurviveTheFile)
{
    // ASSERT_EQ leaves only the lambda when it fails; the test itself goes on.
    auto set = [&](int field, FieldValue v) { ASSERT_EQ(engine_.putField(cursor_, record_, field, v), Result::Ok); };
    // One value object is reused, so it still carries the members set for earlier fields; putField
    // has to pick the one that fits the field's type.
    FieldValue v;
    v.blank = false;
    v.integer = -5;
    set(1, v);
    v.integer = 123456789;
    set(2, v);
    v.text = "x y";
    set(4, v);
    v.number = 3.25;
    set(5, v);
    ASSERT_EQ(engine_.insertRecord(cursor_, record_), Result::Ok);
    // Puts the cursor before the first record, so that reading Next returns the one just inserted.
    ASSERT_EQ(engine_.setToBegin(cursor_), Result::Ok);
    RecordBuffer read;
    PositionMarker marker;
    std::int32_t seq = 0;
    ASSERT_EQ(engine_.readRecord(cursor_, ReadDirection::Next, LockMode::NoLock, read, marker, seq), Result::Ok);
    FieldValue out;
    // Field 3 was never set, and this is the first record of a new table, hence the value 1.
    engine_.getField(cursor_, read, 3, out);
    EXPECT_FALSE(out.blank) << "a blank auto-increment field gets the next value";
    EXPECT_EQ(out.integer, 1);
    engine_.getField(cursor_, read, 2, out);
    EXPECT_EQ(out.integer, 123456789);
    engine_.getField(cursor_, read, 4, out);
    EXPECT_EQ(out.text, "x y");
    // Field 6 was never set either, but it is no auto-increment field and must come back blank.
    engine_.getField(cursor_, read, 6, out);
    EXPECT_TRUE(out.blank);
}

} // namespace
} // namespace velkaro::storage::testing
