// How one field's value is read from and written into a record, for every field type: the one
// place that says which types hold an integer, a number or a text, which of them can be
// written, and how each is encoded (value_encoding.h) and shown in an error entry. Get field,
// put field and the key text of error entries all go through it.
#pragma once

#include "data/storage/text/code_page.h"
#include "data/storage/engine.h"
#include "data/storage/status.h"
#include "data/storage/layout/table_header.h"

#include <cstdint>
#include <string>

namespace velkaro::storage {

// Decodes a field whose bytes are not blank (all zero: a blank field) into `value`; false
// for a type whose values the engine cannot decode. A text that ends at once (a NUL first) is
// blank.
bool DecodeField(const FieldLayout& field, const std::uint8_t* bytes, const CodePage& codePage, FieldValue& value);

// Encodes `value` into the field.size bytes at `bytes` (a blank value as zeros, for any type);
// the bytes are unchanged on failure. ValueNotStorable for a value the format cannot hold,
// TextNotInCodePage for a character the code page lacks, FieldTypeNotWritable for a type
// whose values cannot be written; the detail names the field as `fieldName`.
Status EncodeField(const FieldLayout& field, const std::string& fieldName, const FieldValue& value,
                   const CodePage& codePage, std::uint8_t* bytes);

// The field's value as an error entry shows it: "5", "2.5", the text, "(blank)", or "?" for
// a type that cannot be decoded.
std::string FieldText(const FieldLayout& field, const std::uint8_t* bytes, const CodePage& codePage);

} // namespace velkaro::storage
