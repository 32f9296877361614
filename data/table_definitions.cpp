/*
 * Converts between a table file's description and the item lists a window stores, and checks such
 * lists when they come from outside. The two checks share one path: ItemMap validates an item's
 * shape, keys and Name, then the caller tests the values of its own keys, and the first fault ends
 * the check through an exception. The two builders go the other way, from the engine's description
 * to items. One table of type names serves both directions, and nothing here keeps state between
 * calls.
 */
#include "data/table_definitions.h"

#include "data/errors.h"

#include <QStringList>
#include <QVariantMap>

namespace velkaro {

namespace {

struct TypeName {
    storage::FieldType type;
    const char* name;
};

// Every file field type with the data type name a definition uses for it.
constexpr TypeName TypeNames[] = {
    {storage::FieldType::Alpha, "ftString"},         {storage::FieldType::Date, "ftDate"},
    {storage::FieldType::Short, "ftSmallint"},       {storage::FieldType::Long, "ftInteger"},
    {storage::FieldType::Currency, "ftCurrency"},    {storage::FieldType::Number, "ftFloat"},
    {storage::FieldType::Logical, "ftBoolean"},      {storage::FieldType::Memo, "ftMemo"},
    {storage::FieldType::BinaryBlob, "ftBlob"},      {storage::FieldType::FormattedMemo, "ftFmtMemo"},
    {storage::FieldType::OleObject, "ftOleObject"},  {storage::FieldType::Graphic, "ftGraphic"},
    {storage::FieldType::Time, "ftTime"},            {storage::FieldType::Timestamp, "ftDateTime"},
    {storage::FieldType::AutoIncrement, "ftAutoInc"}, {storage::FieldType::Bcd, "ftBCD"},
    {storage::FieldType::Bytes, "ftBytes"},
};

// Spelling and case must match exactly, and the joined list also appears in the message for an
// unknown option.
const QStringList IndexOptions = {QStringLiteral("ixPrimary"), QStringLiteral("ixUnique"),
                                   QStringLiteral("ixDescending"), QStringLiteral("ixCaseInsensitive")};

// ftUnknown is accepted although no file type maps to it, because DataTypeName returns it as its
// fallback.
bool IsDataTypeName(const QString& name)
{
    for (const TypeName& t : TypeNames)
        if (name == QLatin1String(t.name))
            return true;
    return name == QLatin1String("ftUnknown");
}

[[noreturn]] void Fault(const char* list, qsizetype item, const QString& text)
{
    // Items are counted from 1 in the message, so index 0 reads "FieldDefs item 1: ...". The text
    // goes in last, so a percent sign inside it is not taken for a placeholder.
    throw EDatabaseError(QStringLiteral("%1 item %2: %3").arg(QLatin1String(list)).arg(item + 1).arg(text));
}

// Returns the item as a map once its shape is known to be good. The type is tested before toMap,
// which would otherwise turn a wrong value into an empty map and hide the real fault.
QVariantMap ItemMap(const char* list, const QVariantList& items, qsizetype i, const QStringList& keys)
{
    if (items[i].metaType() != QMetaType::fromType<QVariantMap>())
        Fault(list, i, QStringLiteral("an item of properties expected"));
    const QVariantMap map = items[i].toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (!keys.contains(it.key()))
            Fault(list, i, QStringLiteral("unknown property %1 (known: %2)").arg(it.key(), keys.join(QStringLiteral(", "))));
    if (map.value(QStringLiteral("Name")).toString().isEmpty())
        Fault(list, i, QStringLiteral("the item has no Name"));
    return map;
}

} // namespace

void CheckFieldDefItems(const QVariantList& items)
{
    const QStringList keys = {QStringLiteral("Name"), QStringLiteral("DataType"), QStringLiteral("Size"),
                              QStringLiteral("Required")};
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QVariantMap map = ItemMap("FieldDefs", items, i, keys);
        // A missing DataType counts as ftUnknown and passes, so an item with only a Name is valid.
        const QString type = map.value(QStringLiteral("DataType"), QStringLiteral("ftUnknown")).toString();
        if (!IsDataTypeName(type))
            Fault("FieldDefs", i, QStringLiteral("%1 is not a data type").arg(type));
        if (map.contains(QStringLiteral("Size"))) {
            const QVariant size = map.value(QStringLiteral("Size"));
            // The type must be exactly qlonglong, so the text "20" is refused. Both ends are
            // allowed: 0 and 65535 pass, 65536 does not.
            if (size.metaType() != QMetaType::fromType<qlonglong>() || size.toLongLong() < 0 || size.toLongLong() > 65535)
                Fault("FieldDefs", i, QStringLiteral("Size must be a whole number from 0 to 65535"));
        }
        if (map.contains(QStringLiteral("Required")) && map.value(QStringLiteral("Required")).metaType() != QMetaType::fromType<bool>())
            Fault("FieldDefs", i, QStringLiteral("Required must be True or False"));
    }
}

void CheckIndexDefItems(const QVariantList& items)
{
    const QStringList keys = {QStringLiteral("Name"), QStringLiteral("Fields"), QStringLiteral("Options")};
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QVariantMap map = ItemMap("IndexDefs", items, i, keys);
        if (map.contains(QStringLiteral("Fields")) && map.value(QStringLiteral("Fields")).metaType() != QMetaType::fromType<QString>())
            Fault("IndexDefs", i, QStringLiteral("Fields must be a string of field names"));
        if (!map.contains(QStringLiteral("Options")))
            continue;
        const QVariant options = map.value(QStringLiteral("Options"));
        // An empty set passes, as does an item without Options.
        if (options.metaType() != QMetaType::fromType<QStringList>())
            Fault("IndexDefs", i, QStringLiteral("Options must be a set such as [ixPrimary, ixUnique]"));
        for (const QString& option : options.toStringList())
            if (!IndexOptions.contains(option))
                Fault("IndexDefs", i, QStringLiteral("%1 is not one of %2").arg(option, IndexOptions.join(QStringLiteral(", "))));
    }
}

QString DataTypeName(storage::FieldType type)
{
    for (const TypeName& t : TypeNames)
        if (t.type == type)
            return QLatin1String(t.name);
    return QStringLiteral("ftUnknown");
}

QVariantList FieldDefItemsOf(const storage::TableDescription& description)
{
    QVariantList items;
    for (const storage::FieldDescription& field : description.fields) {
        QVariantMap item;
        item.insert(QStringLiteral("Name"), QString::fromStdString(field.name));
        // A type without a name becomes ftUnknown, which CheckFieldDefItems accepts.
        item.insert(QStringLiteral("DataType"), DataTypeName(field.type));
        // Only text fields store a size: the characters they hold.
        if (field.type == storage::FieldType::Alpha)
            item.insert(QStringLiteral("Size"), qlonglong(field.size));
        items.push_back(item);
    }
    return items;
}

QVariantList IndexDefItemsOf(const storage::TableDescription& description)
{
    // A table without key fields has no index to describe, so the list is empty.
    if (description.indexFields.empty())
        return {};
    QStringList names;
    // Key field numbers count from 1, hence the subtraction. With three fields, 3 reads element 2,
    // while 0 and 4 are skipped to keep the access in range.
    for (int number : description.indexFields)
        if (number >= 1 && number <= int(description.fields.size()))
            names << QString::fromStdString(description.fields[std::size_t(number - 1)].name);
    // A table file's key is its primary index: unique, ascending, unnamed.
    QVariantMap item;
    item.insert(QStringLiteral("Name"), QString());
    // Names keep the key's order, not the file's: key numbers 2, 1 over fields Id, Line give
    // "Line;Id".
    item.insert(QStringLiteral("Fields"), names.join(QLatin1Char(';')));
    item.insert(QStringLiteral("Options"), QStringList{QStringLiteral("ixPrimary"), QStringLiteral("ixUnique")});
    return {item};
}

} // namespace velkaro
