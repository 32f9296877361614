// The texts of the goods table's and the field objects' refusals. The table's own refusals
// are raised with the table's name in front (TTable::error); the field messages stand alone.
#pragma once

#include <QString>

namespace velkaro::messages {

// Refusals of the table (raised as "Table1: text").
inline const QString NotInEditMode = QStringLiteral("Dataset not in edit or insert mode");
inline const QString ReadOnlyDataSet = QStringLiteral("Cannot modify a read-only dataset");
inline const QString EmptyDataSet = QStringLiteral("Cannot perform this operation on an empty dataset");
inline const QString ClosedDataSet = QStringLiteral("Cannot perform this operation on a closed dataset");
inline const QString OpenDataSet = QStringLiteral("Cannot perform this operation on an open dataset");
inline const QString NoEngine = QStringLiteral("No storage engine has been given to the table");
inline const QString FieldNotFound = QStringLiteral("Field '%1' not found");                                // name
inline const QString TypeMismatch = QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3"); // name, types

// Without prefix.
inline const QString CursorHandleNotCreated = QStringLiteral("Error creating cursor handle");
inline const QString InvalidFloat = QStringLiteral("'%1' is not a valid floating point value for field '%2'");
inline const QString InvalidInteger = QStringLiteral("'%1' is not a valid integer value for field '%2'");
inline const QString OutOfRange = QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4");
inline const QString AccessAsType = QStringLiteral("Cannot access field '%1' as type %2");
inline const QString FieldReadOnly = QStringLiteral("Field '%1' cannot be modified");
inline const QString FieldRequired = QStringLiteral("Field '%1' must have a value");
inline const QString NoDataSet = QStringLiteral("Field '%1' has no dataset");

} // namespace velkaro::messages
