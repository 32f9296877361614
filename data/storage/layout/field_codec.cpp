/*
 * Converts single fields between their bytes in a record and a FieldValue. CodecOf sorts the field
 * types into integers, numbers, texts and types without a codec, and the three public functions
 * all switch on its answer, so a change there reaches reading, writing and error texts together.
 * Blank fields are handled apart from the types: EncodeField writes them before it asks for a
 * codec, and FieldText looks for them before it calls DecodeField.
 */
#include "data/storage/layout/field_codec.h"

#include "data/storage/layout/value_encoding.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace velkaro::storage {

using namespace encoding;

namespace {

// What a field of each type holds.
enum class ValueKind { Integer, Number, Text, None };

struct FieldCodec {
    ValueKind kind;
    bool writable;
};

// Date, time and logical fields can be read as integers but accept only a blank on writing. A type
// without a case here can be neither decoded nor given a value.
FieldCodec CodecOf(FieldType type)
{
    switch (type) {
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoIncrement: return {ValueKind::Integer, true};
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::Logical: return {ValueKind::Integer, false};
    case FieldType::Number:
    case FieldType::Currency: return {ValueKind::Number, true};
    case FieldType::Alpha: return {ValueKind::Text, true};
    default: return {ValueKind::None, false};
    }
}

std::string NumberText(double value)
{
    // Without a format argument to_chars writes the shortest text that reads back as the same
    // double, which fits well within 64 characters, so the error code needs no check.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

bool DecodeField(const FieldLayout& field, const std::uint8_t* bytes, const CodePage& codePage, FieldValue& value)
{
    value = FieldValue{};
    switch (CodecOf(field.type).kind) {
    case ValueKind::Integer:
        value.blank = false;
        // Bytes that give no integer read as 0, not as a failure: false is kept for types without
        // a codec.
        value.integer = static_cast<std::int32_t>(DecodeInteger(bytes, field.size).value_or(0));
        return true;
    case ValueKind::Number:
        value.blank = false;
        value.number = DecodeDouble(bytes).value_or(0.0);
        return true;
    case ValueKind::Text: {
        std::string raw(reinterpret_cast<const char*>(bytes), field.size);
        // A text that fills its field has no NUL; find then returns npos and min keeps the full
        // size.
        raw.resize(std::min(raw.size(), raw.find('\0')));
        value.text = codePage.toUtf8(raw);
        value.blank = value.text.empty();
        return true;
    }
    case ValueKind::None:
        break;
    }
    return false;
}

Status EncodeField(const FieldLayout& field, const std::string& fieldName, const FieldValue& value,
                   const CodePage& codePage, std::uint8_t* out)
{
    // Only a refusal names the field; a value that fits costs no text.
    const auto fieldContext = [&fieldName] { return "Field: " + fieldName; };
    if (value.blank) {
        std::fill_n(out, field.size, std::uint8_t{0});
        return Status();
    }
    const FieldCodec codec = CodecOf(field.type);
    if (!codec.writable)
        return Status(Result::FieldTypeNotWritable).addDetail(fieldContext());
    // Numbers are encoded aside first: a value refused leaves the record as it was.
    std::uint8_t number[8] = {};
    switch (codec.kind) {
    case ValueKind::Integer:
        // The size is compared first, so EncodeInteger is not called for a field wider than the
        // buffer.
        if (field.size > sizeof number || !EncodeInteger(value.integer, number, field.size))
            return Status(Result::ValueNotStorable)
                .addDetail(fieldContext() + ", value " + std::to_string(value.integer));
        std::copy_n(number, field.size, out);
        return Status();
    case ValueKind::Number:
        if (field.size != sizeof number || !EncodeDouble(value.number, number))
            return Status(Result::ValueNotStorable).addDetail(fieldContext());
        std::copy_n(number, field.size, out);
        return Status();
    case ValueKind::Text: {
        std::string text;
        // The conversion goes into a local string, so a refused character leaves `out` untouched.
        if (Status s = codePage.fromUtf8(value.text, false, text); !s.ok())
            return s.addDetail(fieldContext());
        // The text ends at the field size or at its first NUL, whichever comes first. In a 5-byte
        // field "abcdefg" keeps 5 bytes; a text with a NUL after "ab" keeps 2, and the fill below
        // clears the other 3.
        const std::size_t kept = std::min<std::size_t>({text.size(), std::size_t{field.size}, text.find('\0')});
        std::copy_n(text.data(), kept, out);
        std::fill(out + kept, out + field.size, std::uint8_t{0});
        return Status();
    }
    case ValueKind::None:
        break;
    }
    return Status(Result::FieldTypeNotWritable).addDetail(fieldContext());
}

std::string FieldText(const FieldLayout& field, const std::uint8_t* bytes, const CodePage& codePage)
{
    // DecodeField expects bytes that are not blank, so this test has to come first.
    if (IsBlank(bytes, field.size))
        return "(blank)";
    FieldValue value;
    if (!DecodeField(field, bytes, codePage, value))
        return "?";
    switch (CodecOf(field.type).kind) {
    case ValueKind::Integer: return std::to_string(value.integer);
    case ValueKind::Number: return NumberText(value.number);
    case ValueKind::Text: return value.text;
    case ValueKind::None: break;
    }
    return "?";
}

} // namespace velkaro::storage
