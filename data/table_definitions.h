// The table definition a window stores with its table (StoreDefs): the field definitions
// (FieldDefs) and the index definitions (IndexDefs), as lists of items, one map per item.
//
//   field item   Name (text), DataType (ftString, ftSmallint, ftFloat, ...), Size (characters
//                of a text field, 0 or absent otherwise), Required (True/False)
//   index item   Name, Fields (field names separated by ";"), Options (a set of ixPrimary,
//                ixUnique, ixDescending, ixCaseInsensitive)
//
// The running program never reads them for a purpose of its own: they describe the file the
// window expects. Once the table is open, its field definitions are those the engine reports
// for the actual file; its index definitions are read from the file again when asked for.
#pragma once

#include "data/storage/engine.h"

#include <QString>
#include <QVariantList>

namespace velkaro {

// Checks stored items; throws EDatabaseError naming the item and the fault (an unknown key,
// a missing or empty Name, an unknown DataType or option, a negative Size).
void CheckFieldDefItems(const QVariantList& items);
void CheckIndexDefItems(const QVariantList& items);

// The stored data type name of a file field type ("ftString" for text), "ftUnknown" for a
// type the definitions have no name for.
QString DataTypeName(storage::FieldType type);

// The definitions of an open file, as the window would store them.
QVariantList FieldDefItemsOf(const storage::TableDescription& description);
QVariantList IndexDefItemsOf(const storage::TableDescription& description);

} // namespace velkaro
