/*
 * Maps each field type the table file knows to the fixed word shown in a message, through one
 * switch without state, so the answer depends on the argument alone.
 */
#include "data/field_type_name.h"

namespace velkaro {

QString FieldTypeName(storage::FieldType type)
{
    using storage::FieldType;
    switch (type) {
    case FieldType::Alpha: return QStringLiteral("String");
    case FieldType::Date: return QStringLiteral("Date");
    case FieldType::Short: return QStringLiteral("SmallInt");
    case FieldType::Long: return QStringLiteral("Integer");
    case FieldType::Currency: return QStringLiteral("Currency");
    case FieldType::Number: return QStringLiteral("Float");
    case FieldType::Logical: return QStringLiteral("Boolean");
    case FieldType::Memo: return QStringLiteral("Memo");
    case FieldType::BinaryBlob: return QStringLiteral("Blob");
    case FieldType::FormattedMemo: return QStringLiteral("FmtMemo");
    case FieldType::OleObject: return QStringLiteral("TableOle");
    case FieldType::Graphic: return QStringLiteral("Graphic");
    case FieldType::Time: return QStringLiteral("Time");
    case FieldType::Timestamp: return QStringLiteral("DateTime");
    case FieldType::AutoIncrement: return QStringLiteral("AutoInc");
    case FieldType::Bcd: return QStringLiteral("BCD");
    case FieldType::Bytes: return QStringLiteral("Bytes");
    }
    // Reached only by a value outside the enumerators above, such as a raw code cast to FieldType.
    // With no default label in the switch, a compiler can warn when an enumerator is added without
    // a name here.
    return QStringLiteral("Unknown");
}

} // namespace velkaro
