/*
 * Writes the cells of a listing from field objects, with a direct path for the common kinds of
 * column. The constructor sorts each column into a kind once, and append uses that kind for every
 * record: it formats the stored value itself or falls back on displayText(). A UTF-8 check decides
 * whether stored text can skip the round trip through QString, which would replace malformed
 * bytes.
 */
#include "tools/display_cell_writer.h"

#include "data/float_field.h"
#include "data/float_text.h"
#include "data/smallint_field.h"
#include "data/string_field.h"
#include "data/table.h"
#include "tools/control_escaping.h"

#include <charconv>
#include <typeinfo>

namespace velkaro::tool {
namespace {

// Whether UTF-8 `text` comes out of QString::fromStdString and toStdString unchanged for
// certain: well formed, and every character below U+F000, so that no byte order mark,
// noncharacter or surrogate is among them. Other text takes that round trip.
bool PassesQtUnchanged(std::string_view text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // C0 and C1 could only start overlong forms, so they fall through to the final return
        // false, as do stray continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80)
                return false;
            p += 2;
            continue;
        }
        if (lead >= 0xE0 && lead <= 0xEC) { // U+0800..U+CFFF
            // After E0, a second byte below A0 would be an overlong form of a character under
            // U+0800.
            if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (lead == 0xE0 && p[1] < 0xA0))
                return false;
            p += 3;
            continue;
        }
        if (lead == 0xED) { // U+D000..U+D7FF, short of the surrogates
            if (end - p < 3 || p[1] < 0x80 || p[1] > 0x9F || (p[2] & 0xC0) != 0x80)
                return false;
            p += 3;
            continue;
        }
        if (lead == 0xEE) { // U+E000..U+EFFF
            if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                return false;
            p += 3;
            continue;
        }
        // EF starts U+F000..U+FFFF, which holds the byte order mark EF BB BF, and F0 upward starts
        // four-byte characters. A false answer costs only the slower conversion.
        return false;
    }
    return true;
}

} // namespace

DisplayCellWriter::DisplayCellWriter(const std::vector<TField*>& columns, const NumberFormatSettings& settings, char separator)
    : columns_(columns), separator_(separator), numbers_(settings)
{
    // Exact classes only: a class derived from these may show its values otherwise.
    for (const TField* field : columns_) {
        // typeid looks at the object's real class, so the pointer must not be null. The display
        // format is read once here; append does not notice a later change to it.
        const std::type_info& type = typeid(*field);
        Kind kind = Kind::Other;
        if (type == typeid(TSmallintField))
            kind = Kind::Integer;
        else if (type == typeid(TStringField))
            kind = Kind::Text;
        else if (type == typeid(TFloatField) && static_cast<const TFloatField*>(field)->displayFormat() == DisplayPattern)
            kind = Kind::PatternNumber;
        kinds_.push_back(kind);
    }
}

void DisplayCellWriter::append(std::string& out, std::size_t column) const
{
    const TField& field = *columns_[column];
    const Kind kind = kinds_[column];
    // Without a data set there is no stored value to read, so such a field goes through
    // displayText() whatever its kind.
    if (kind == Kind::Other || !field.dataSet()) {
        AppendEscaped(out, field.displayText().toStdString(), separator_);
        return;
    }
    const storage::FieldValue value = field.dataSet()->fieldValue(field);
    if (value.blank)
        return; // a blank value shows as nothing
    switch (kind) {
    case Kind::Integer: {
        char digits[16];
        const auto written = std::to_chars(digits, digits + sizeof digits, value.integer);
        out.append(digits, written.ptr);
        break;
    }
    case Kind::Text: {
        // Without a NUL, find gives npos and substr keeps the whole text.
        const std::string_view text = std::string_view(value.text).substr(0, value.text.find('\0'));
        if (PassesQtUnchanged(text))
            AppendEscaped(out, text, separator_);
        else
            AppendEscaped(out, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString(), separator_);
        break;
    }
    case Kind::PatternNumber:
        numbers_.append(out, value.number);
        break;
    case Kind::Other:
        break;
    }
}

} // namespace velkaro::tool
