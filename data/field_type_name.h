// The type names that the binding of field objects uses in its type-mismatch message, for the
// field types of the table file.
#pragma once

#include "data/storage/engine.h"

#include <QString>

namespace velkaro {

// "String" for an alpha field, "SmallInt" for a short integer, "Float" for a number and so on.
// The blob kinds map to their own names: memo "Memo", binary "Blob", formatted memo "FmtMemo",
// OLE object "TableOle" (an OLE object kept in the table), graphic "Graphic". A code the
// program does not know is "Unknown".
QString FieldTypeName(storage::FieldType type);

} // namespace velkaro
