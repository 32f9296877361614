// The stored values of a whole table as text, shared by export (CSV) and list --raw (the
// plain listing): a line of field names, then one line per record in key order with each
// value's plain text (field_values.h), read in one burst, so that the text is one committed
// state of the table.
#pragma once

#include <string>

namespace velkaro::tool {

class TableSession;

enum class CellForm {
    Csv,     // RFC 4180 cells, CRLF line ends
    Listing, // control characters escaped (control_escaping.h), LF line ends
};

// `separator` goes between the cells and `decimal` is the numbers' decimal symbol.
std::string TableText(TableSession& session, CellForm form, char separator, char decimal);

} // namespace velkaro::tool
