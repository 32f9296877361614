/*
 * Converts between a field's stored value and integer, floating-point or text form. Reading goes
 * through readValue without a range check; setAsFloat and non-empty text in setAsString end in
 * setAsInteger, which checks the limits and writes.
 */
#include "data/smallint_field.h"

#include "data/dataset_messages.h"
#include "data/float_text.h"

#include <cmath>
#include <limits>

namespace velkaro {

namespace {
constexpr int SmallintMin = std::numeric_limits<std::int16_t>::min();
constexpr int SmallintMax = std::numeric_limits<std::int16_t>::max();
} // namespace

TSmallintField::TSmallintField(QObject* parent) : TField(parent)
{
    setAlignment(taRightJustify);
    for (char c : std::string_view("+-0123456789"))
        validCharacters_.set(static_cast<unsigned char>(c));
}

// Long fields can hold more than 16 bits; such a value is still read and shown whole, since the
// range is checked only on writing.
bool TSmallintField::suitsType(storage::FieldType type) const
{
    using storage::FieldType;
    return type == FieldType::Short || type == FieldType::Long || type == FieldType::AutoIncrement;
}

double TSmallintField::asFloat() const
{
    return asInteger();
}

// A null value reads as 0 here and in asFloat; asString keeps it apart from a stored 0 by
// returning an empty string.
std::int32_t TSmallintField::asInteger() const
{
    const storage::FieldValue value = readValue();
    return value.blank ? 0 : value.integer;
}

QString TSmallintField::asString() const
{
    const storage::FieldValue value = readValue();
    return value.blank ? QString() : QString::number(value.integer);
}

// Takes a double so that setAsFloat can report a value too large for an integer.
void TSmallintField::throwRangeError(double value) const
{
    const bool limited = minValue_ != 0 || maxValue_ != 0;
    const NumberFormatSettings& settings = FormatSettings();
    throw EDatabaseError(messages::OutOfRange.arg(FloatToGeneral(value, settings), displayLabel(),
                                                   FloatToGeneral(limited ? minValue_ : SmallintMin, settings),
                                                   FloatToGeneral(limited ? maxValue_ : SmallintMax, settings)));
}

void TSmallintField::setAsInteger(std::int32_t value)
{
    // Both limits at 0 mean none are set. With MaxValue 100 and MinValue left at 0 the range is 0
    // to 100, so -1 is refused. Limits can only narrow the 16-bit range: a MaxValue of 40000 still
    // stops at 32767.
    const bool limited = minValue_ != 0 || maxValue_ != 0;
    const int low = limited ? std::max(minValue_, SmallintMin) : SmallintMin;
    const int high = limited ? std::min(maxValue_, SmallintMax) : SmallintMax;
    if (value < low || value > high)
        throwRangeError(value);
    storage::FieldValue stored;
    stored.blank = false;
    stored.integer = value;
    stored.number = value;
    writeValue(stored);
}

void TSmallintField::setAsFloat(double value)
{
    const double rounded = std::nearbyint(value);
    // Written as a negation so that NaN, which fails both comparisons, is refused as well. The
    // check must precede the cast, which is undefined for values that do not fit. In the default
    // rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    if (!(rounded >= SmallintMin && rounded <= SmallintMax))
        throwRangeError(value);
    setAsInteger(static_cast<std::int32_t>(rounded));
}

void TSmallintField::setAsString(const QString& text)
{
    if (text.isEmpty()) {
        clear();
        return;
    }
    std::int32_t value = 0;
    if (!ReadInteger(text, value))
        throw EDatabaseError(messages::InvalidInteger.arg(text, displayLabel()));
    setAsInteger(value);
}

} // namespace velkaro
