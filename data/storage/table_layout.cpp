/*
 * Answers questions about a table's key fields from its layout, and gives the record bytes a field
 * type fixes.
 */
#include "data/storage/table_layout.h"

#include "data/storage/layout/value_encoding.h"

namespace velkaro::storage {

using namespace encoding;

bool TableLayout::byteOrderedKeys() const
{
    if (sortOrder == 0)
        return true;
    // Only key fields count: an alpha field after the first keyFieldCount leaves the answer true.
    for (int i = 0; i < keyFieldCount; ++i) {
        if (fields[static_cast<std::size_t>(i)].type == FieldType::Alpha)
            return false;
    }
    return true;
}

bool TableLayout::hasBlankKeyField(const std::string& record) const
{
    for (int i = 0; i < keyFieldCount; ++i) {
        const FieldLayout& field = fields[static_cast<std::size_t>(i)];
        // Reads in place, so the record must hold the whole key: Short then Alpha 30 reads bytes
        // 0-1, then 2-31.
        if (IsBlank(reinterpret_cast<const std::uint8_t*>(record.data()) + field.offset, field.size))
            return true;
    }
    return false;
}

std::uint16_t FixedFieldSize(FieldType type)
{
    switch (type) {
    case FieldType::Short: return 2;
    case FieldType::Date:
    case FieldType::Long:
    case FieldType::Time:
    case FieldType::AutoIncrement: return 4;
    case FieldType::Currency:
    case FieldType::Number:
    case FieldType::Timestamp: return 8;
    case FieldType::Logical: return 1;
    case FieldType::Bcd: return 17;
    // On 0 CreateTable takes the width from the definition, 1 to 255 for Alpha.
    default: return 0;
    }
}

} // namespace velkaro::storage
