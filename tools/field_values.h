// Field values as the tool's plain text: integers in decimal, numbers in the shortest form
// that reads back to the same double, text as it is (UTF-8), a blank value as empty text.
// Export writes these texts into CSV cells and import reads them back; numbers always use
// "." as the decimal point, whatever the locale.
#pragma once

#include "data/storage/engine.h"

#include <string>
#include <string_view>

namespace velkaro::tool {

// The plain text of a value.
std::string ValueText(const storage::FieldDescription& field, const storage::FieldValue& value);
// The same, appended to `out` (for listings and exports of many values).
void AppendValueText(std::string& out, const storage::FieldDescription& field, const storage::FieldValue& value);

// Reads a cell for a field. An empty cell is a blank value. Numbers and integers must fill the
// whole cell. Refuses (false, with the reason) what the field or the format cannot hold:
// malformed numbers, integers out of the field's range, the most negative integer of the
// width (its pattern is the blank value), NaN and infinities, text with a NUL character or
// that is not UTF-8. Text length and the code page are checked by the caller, who has the
// table's code page.
bool ReadValue(const storage::FieldDescription& field, std::string_view cell, storage::FieldValue& value, std::string& reason);

// The one-letter type code the tool uses ("A", "S", "I", "N", "$", "+", ...).
char TypeLetter(storage::FieldType type);

// The characters of a UTF-8 text; false when it is not valid UTF-8.
bool DecodeUtf8(std::string_view text, std::u32string& characters);

} // namespace velkaro::tool
