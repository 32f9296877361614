// Field values as the tool's plain text: integers in decimal, numbers in the shortest form
// that reads back to the same double, text as it is (UTF-8), a blank value as empty text.
// Export writes these texts into CSV cells and import reads them back; numbers use "." as the
// decimal point, whatever the locale, unless a decimal comma is asked for.
#pragma once

#include "data/storage/engine.h"

#include <string>
#include <string_view>

namespace velkaro::tool {

// The plain text of a value.
std::string ValueText(const storage::FieldDescription& field, const storage::FieldValue& value);
// The same, appended to `out` (for listings and exports of many values), with `decimal` as the
// decimal symbol of numbers.
void AppendValueText(std::string& out, const storage::FieldDescription& field, const storage::FieldValue& value,
                     char decimal = '.');

// Reads a cell for a field. An empty cell is a blank value. Numbers and integers must fill the
// whole cell. Refuses (false, with the reason) what the field or the format cannot hold:
// malformed numbers, integers out of the field's range, the most negative integer of the
// width (its pattern is the blank value), NaN and infinities, text with a NUL character or
// that is not UTF-8. Text length and the code page are checked by the caller, who has the
// table's code page.
//
// Numbers are read with `decimal` ('.' or ',') as the decimal symbol. With the decimal comma a
// '.' may group thousands where that is the only reading ("1.234,5", "1.234.567"); a number
// that reads differently in the other dialect ("1.234" with the comma, "12,5" with the point)
// is refused as ambiguous, with `ambiguous` set, so that the caller can name its column.
bool ReadValue(const storage::FieldDescription& field, std::string_view cell, storage::FieldValue& value, std::string& reason,
               char decimal = '.', bool* ambiguous = nullptr);

// The one-letter type code the tool uses ("A", "S", "I", "N", "$", "+", ...).
char TypeLetter(storage::FieldType type);

// The characters of a UTF-8 text; false when it is not valid UTF-8.
bool DecodeUtf8(std::string_view text, std::u32string& characters);

} // namespace velkaro::tool
