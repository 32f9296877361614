/*
 * Converts field values to cell text and back. AppendValueText and ReadValue sort field types with
 * the same two predicates, IsIntegerType and IsNumberType, so a type moved between them changes
 * both directions together. For a number cell, ReadValue first has PlainNumberText settle the
 * decimal symbol and strip thousands marks, then parses the result. The functions share no state:
 * results and refusal reasons travel through reference parameters.
 */
#include "tools/field_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace velkaro::tool {
namespace {

using storage::FieldType;

// Types whose value is kept in `integer`. Dates, times and logicals are among them, so their cells
// hold the bare stored integer, not calendar text or true/false.
bool IsIntegerType(FieldType type)
{
    switch (type) {
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoIncrement:
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::Logical:
        return true;
    default:
        return false;
    }
}

bool IsNumberType(FieldType type) { return type == FieldType::Number || type == FieldType::Currency; }

std::string Quoted(std::string_view cell) { return "\"" + std::string(cell) + "\""; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `cell` is a number whose '.' marks group thousands: an optional sign, one to three
// digits, then groups of '.' and three digits; `groups` gets their count and `rest` what
// follows the last group.
bool HasThousandGroups(std::string_view cell, int& groups, std::string_view& rest)
{
    std::size_t at = cell.empty() || (cell[0] != '-' && cell[0] != '+') ? 0 : 1;
    const std::size_t first = at;
    while (at < cell.size() && IsDigit(cell[at]))
        ++at;
    // The leading group has one to three digits, so "1234.567" is turned down here.
    if (at == first || at - first > 3)
        return false;
    groups = 0;
    // The size test comes first and keeps the three digit reads inside the cell. The last
    // condition wants exactly three digits in a group: in "1.2345" the '.' starts no group and the
    // count stays 0.
    while (at + 3 < cell.size() && cell[at] == '.' && IsDigit(cell[at + 1]) && IsDigit(cell[at + 2]) && IsDigit(cell[at + 3])
           && (at + 4 == cell.size() || !IsDigit(cell[at + 4]))) {
        ++groups;
        at += 4;
    }
    rest = cell.substr(at);
    // A '.' left over means that the marks do not group consistently: "1.234.5" counts one group,
    // leaves ".5" and fails.
    return groups > 0 && rest.find('.') == std::string_view::npos;
}

// The number text of a cell in the plain form from_chars reads ('.' as the decimal point);
// false with the reason when the cell is ambiguous under the decimal symbol `decimal`.
bool PlainNumberText(std::string_view cell, char decimal, std::string& plain, std::string& reason)
{
    if (decimal == '.') {
        if (cell.find(',') != std::string_view::npos) {
            reason = Quoted(cell) + " is ambiguous: with the decimal point '.', a ',' is neither a decimal symbol nor"
                     " a thousands separator (with a decimal comma, import with --decimal-comma)";
            return false;
        }
        plain = cell;
        return true;
    }
    plain.clear();
    if (cell.find('.') != std::string_view::npos) {
        int groups = 0;
        std::string_view rest;
        const bool grouped = HasThousandGroups(cell, groups, rest);
        const bool decimalPart = !rest.empty() && rest[0] == decimal;
        if (!grouped) {
            reason = Quoted(cell) + " is ambiguous: with the decimal comma ',', a '.' only groups thousands"
                     " (a decimal point here would make it a number of the '.' dialect)";
            return false;
        }
        // A single group without a decimal part has two readings: "2.500" may be 2500 or 2.5. A
        // second group or a decimal comma settles it, since a number has only one decimal point.
        if (groups == 1 && !decimalPart) {
            reason = Quoted(cell) + " is ambiguous: with the decimal comma ',', the '.' may group thousands or be"
                     " a decimal point; write it without the '.' or with ','";
            return false;
        }
        for (char c : cell)
            if (c != '.')
                plain += c;
    } else {
        plain = cell;
    }
    // "1.234,5" has become "1234,5" by now and ends as "1234.5". A cell with two commas is not
    // caught here: "1,2,3" turns into "1.2.3", where from_chars stops at the second '.', and
    // ReadValue refuses it for not being read to its end.
    std::replace(plain.begin(), plain.end(), decimal, '.');
    return true;
}

} // namespace

char TypeLetter(FieldType type)
{
    // Without a default case, a compiler that warns about unhandled enumerators points here when
    // FieldType grows.
    switch (type) {
    case FieldType::Alpha: return 'A';
    case FieldType::Date: return 'D';
    case FieldType::Short: return 'S';
    case FieldType::Long: return 'I';
    case FieldType::Currency: return '$';
    case FieldType::Number: return 'N';
    case FieldType::Logical: return 'L';
    case FieldType::Memo: return 'M';
    case FieldType::BinaryBlob: return 'B';
    case FieldType::FormattedMemo: return 'F';
    case FieldType::OleObject: return 'O';
    case FieldType::Graphic: return 'G';
    case FieldType::Time: return 'T';
    case FieldType::Timestamp: return '@';
    case FieldType::AutoIncrement: return '+';
    case FieldType::Bcd: return '#';
    case FieldType::Bytes: return 'Y';
    }
    return '?';
}

std::string ValueText(const storage::FieldDescription& field, const storage::FieldValue& value)
{
    std::string text;
    AppendValueText(text, field, value);
    return text;
}

void AppendValueText(std::string& out, const storage::FieldDescription& field, const storage::FieldValue& value, char decimal)
{
    // Tested before the type, since a blank must differ from zero: a blank integer appends
    // nothing, a stored 0 appends "0".
    if (value.blank) {
        return;
    }
    // The shortest form of a double takes at most 24 characters, so to_chars cannot run out of
    // room and its error code needs no check.
    char buffer[64];
    if (IsIntegerType(field.type)) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.integer);
        out.append(buffer, result.ptr);
        return;
    }
    if (IsNumberType(field.type)) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.number);
        if (decimal != '.')
            std::replace(buffer, result.ptr, '.', decimal);
        out.append(buffer, result.ptr);
        return;
    }
    out += value.text;
}

bool DecodeUtf8(std::string_view text, std::u32string& characters)
{
    // On failure the characters decoded before the bad byte remain in `characters`, so callers
    // should use it only after true.
    characters.clear();
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            // The lead byte's high bits give the length and its low bits start the code. A stray
            // continuation byte (0x80 to 0xBF) or a lead from 0xF8 up matches no pattern and fails
            // below.
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(length) > text.size()) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: for C4 8D the lead gives 4, and (4 << 6) |
            // 0x0D is 0x10D.
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by sequence length, this refuses overlong forms: C0 80 decodes to 0, below the
        // 0x80 that two bytes must reach. The same test refuses surrogates and codes past the end
        // of Unicode, such as F4 90 80 80 (0x110000).
        static constexpr char32_t SmallestCodePoint[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < SmallestCodePoint[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        characters.push_back(code);
        i += static_cast<std::size_t>(length);
    }
    return true;
}

bool ReadValue(const storage::FieldDescription& field, std::string_view cell, storage::FieldValue& value, std::string& reason,
               char decimal, bool* ambiguous)
{
    // Resetting first means that a refused cell leaves no old value behind. `ambiguous`, in
    // contrast, is only ever set to true, so the caller must clear it beforehand.
    value = storage::FieldValue{};
    if (cell.empty()) {
        return true;
    }
    const char* first = cell.data();
    const char* last = cell.data() + cell.size();
    if (IsIntegerType(field.type)) {
        std::int64_t number = 0;
        // from_chars skips no spaces and takes no leading '+', so " 5" and "+5" are refused. On
        // overflow it still moves past all the digits, so a very long integer passes the next test
        // and gets the range message instead.
        const auto result = std::from_chars(first, last, number);
        if (result.ec == std::errc::invalid_argument || result.ptr != last) {
            reason = Quoted(cell) + " is not an integer";
            return false;
        }
        // The width comes from the field's size, with four bytes assumed for anything but 1 and 2.
        // For size 2, 40000 and -32769 are out of range, while -32768 passes the range test and is
        // refused separately below as the blank pattern.
        const std::int64_t limit = field.size == 2 ? 32767 : field.size == 1 ? 127 : 2147483647;
        if (result.ec == std::errc::result_out_of_range || number > limit || number < -limit - 1) {
            reason = Quoted(cell) + " is outside the field's range " + std::to_string(-limit) + ".." + std::to_string(limit);
            return false;
        }
        if (number == -limit - 1) {
            reason = Quoted(cell) + " cannot be stored: the file format keeps that pattern for a blank value";
            return false;
        }
        value.blank = false;
        value.integer = static_cast<std::int32_t>(number);
        return true;
    }
    if (IsNumberType(field.type)) {
        std::string plain;
        if (!PlainNumberText(cell, decimal, plain, reason)) {
            if (ambiguous)
                *ambiguous = true;
            return false;
        }
        // The parse now runs over `plain`, which must stay alive and unchanged until from_chars is
        // done; the messages still quote the cell as the user wrote it.
        first = plain.data();
        last = plain.data() + plain.size();
        double number = 0;
        const auto result = std::from_chars(first, last, number, std::chars_format::general);
        if (result.ec == std::errc::invalid_argument || result.ptr != last) {
            reason = Quoted(cell) + " is not a number";
            return false;
        }
        if (result.ec == std::errc::result_out_of_range) {
            reason = Quoted(cell) + " is outside the range of a double";
            return false;
        }
        // from_chars accepts the words "nan" and "inf" without an error, so they have to be caught
        // here.
        if (!std::isfinite(number)) {
            reason = Quoted(cell) + " cannot be stored: the file format holds no NaN or infinity";
            return false;
        }
        value.blank = false;
        value.number = number;
        return true;
    }
    if (field.type == FieldType::Alpha) {
        std::u32string characters;
        // Pure ASCII is already valid UTF-8, so decoding is skipped for it. The cast matters where
        // char is signed: there a byte such as 0xC4 would be negative and pass as below 0x80.
        const bool ascii = std::all_of(cell.begin(), cell.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii && !DecodeUtf8(cell, characters)) {
            reason = "the text is not valid UTF-8 (for a file in a code page, give --encoding, e.g. windows-1250)";
            return false;
        }
        // NUL counts as ASCII and as valid UTF-8, so neither test above stops it.
        if (cell.find('\0') != std::string_view::npos) {
            reason = "the text holds a NUL character";
            return false;
        }
        value.blank = false;
        value.text = std::string(cell);
        return true;
    }
    // Memos, blobs, timestamps, BCD and byte fields end here, though AppendValueText does write
    // out their `text`.
    reason = std::string("fields of type ") + TypeLetter(field.type) + " cannot be imported";
    return false;
}

} // namespace velkaro::tool
