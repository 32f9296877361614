/*
 * Converts between the blank-or-double value of a field and the numbers and texts its callers use.
 * The getters go through readValue and turn a blank into 0 or empty text. The setters form a
 * chain: setAsString parses, setAsFloat checks the range and writeValue stores, so a text that is
 * refused throws before anything is written.
 */
#include "data/float_field.h"

#include "data/dataset_messages.h"
#include "data/float_text.h"

#include <cmath>

namespace velkaro {

TFloatField::TFloatField(QObject* parent) : TField(parent)
{
    setAlignment(taRightJustify);
    for (char c : std::string_view("+-0123456789Ee"))
        validCharacters_.set(static_cast<unsigned char>(c));
    creationSeparator_ = FormatSettings().decimalSeparator.unicode();
    // The set covers codes 0 to 255, and std::bitset::set throws beyond them. A separator such as
    // U+066B (1643) therefore stays out of it, and acceptsCharacter matches it against the kept
    // copy.
    if (creationSeparator_ < validCharacters_.size())
        validCharacters_.set(creationSeparator_);
}

bool TFloatField::acceptsCharacter(char32_t character) const
{
    return TField::acceptsCharacter(character) || character == creationSeparator_;
}

bool TFloatField::suitsType(storage::FieldType type) const
{
    return type == storage::FieldType::Number || type == storage::FieldType::Currency;
}

double TFloatField::asFloat() const
{
    const storage::FieldValue value = readValue();
    return value.blank ? 0.0 : value.number;
}

std::int32_t TFloatField::asInteger() const
{
    // Rounds before the range check, so 2147483647.4 passes as 2147483647. In the default rounding
    // mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. The negated test also
    // refuses NaN, whose cast would be undefined.
    const double value = std::nearbyint(asFloat());
    if (!(value >= -2147483648.0 && value <= 2147483647.0))
        throwAccessError("Integer");
    return static_cast<std::int32_t>(value);
}

QString TFloatField::asString() const
{
    const storage::FieldValue value = readValue();
    return value.blank ? QString() : FloatToGeneral(value.number, FormatSettings());
}

void TFloatField::setAsFloat(double value)
{
    // One nonzero limit switches on both: with 0 and 100, -1 is refused.
    if ((minValue_ != 0.0 || maxValue_ != 0.0) && !(value >= minValue_ && value <= maxValue_)) {
        const NumberFormatSettings& settings = FormatSettings();
        throw EDatabaseError(messages::OutOfRange.arg(FloatToGeneral(value, settings), displayLabel(),
                                                       FloatToGeneral(minValue_, settings),
                                                       FloatToGeneral(maxValue_, settings)));
    }
    storage::FieldValue stored;
    stored.blank = false;
    stored.number = value;
    writeValue(stored);
}

void TFloatField::setAsString(const QString& text)
{
    // A null skips setAsFloat, so it is accepted even where the limits exclude 0.
    if (text.isEmpty()) {
        clear();
        return;
    }
    double value = 0.0;
    switch (ReadDecimalNumber(text, FormatSettings(), value)) {
    case NumberReadResult::Ok:
        break;
    case NumberReadResult::Invalid:
        throw EDatabaseError(messages::InvalidFloat.arg(text, displayLabel()));
    case NumberReadResult::Overflow:
        throw EOverflow();
    }
    setAsFloat(value);
}

QString TFloatField::displayText() const
{
    const storage::FieldValue value = readValue();
    if (value.blank)
        return QString();
    if (displayFormat_.isEmpty())
        return FloatToGeneral(value.number, FormatSettings());
    return FormatFloat(value.number, displayFormat_, FormatSettings());
}

QString TFloatField::editText() const
{
    const storage::FieldValue value = readValue();
    if (value.blank)
        return QString();
    // Without an EditFormat the editor gets the display pattern's text, grouping included: 1234.5
    // under "#,##0.00" becomes "1,234.50" with "," and "." as separators.
    const QString& format = editFormat_.isEmpty() ? displayFormat_ : editFormat_;
    if (format.isEmpty())
        return FloatToGeneral(value.number, FormatSettings());
    return FormatFloat(value.number, format, FormatSettings());
}

} // namespace velkaro
