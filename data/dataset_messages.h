// The texts of the goods table's and the field objects' refusals. The table's own refusals
// are raised with the table's name in front (TTable::error); the field messages stand alone.
#pragma once

#include <QString>

namespace velkaro::messages {

// Refusals of the table (raised as "Table1: text").
inline const QString kNotInEditMode = QStringLiteral("Dataset not in edit or insert mode");
inline const QString kReadOnlyDataSet = QStringLiteral("Cannot modify a read-only dataset");
inline const QString kEmptyDataSet = QStringLiteral("Cannot perform this operation on an empty dataset");
inline const QString kClosedDataSet = QStringLiteral("Cannot perform this operation on a closed dataset");
inline const QString kOpenDataSet = QStringLiteral("Cannot perform this operation on an open dataset");
inline const QString kNoEngine = QStringLiteral("No storage engine has been given to the table");
inline const QString kFieldNotFound = QStringLiteral("Field '%1' not found");                                // name
inline const QString kTypeMismatch = QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3"); // name, types

// Without prefix.
inline const QString kCursorHandle = QStringLiteral("Error creating cursor handle");
inline const QString kInvalidFloat = QStringLiteral("'%1' is not a valid floating point value for field '%2'");
inline const QString kInvalidInteger = QStringLiteral("'%1' is not a valid integer value for field '%2'");
inline const QString kOutOfRange = QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4");
inline const QString kAccessAsType = QStringLiteral("Cannot access field '%1' as type %2");
inline const QString kFieldReadOnly = QStringLiteral("Field '%1' cannot be modified");
inline const QString kFieldRequired = QStringLiteral("Field '%1' must have a value");
inline const QString kNoDataSet = QStringLiteral("Field '%1' has no dataset");

} // namespace velkaro::messages
