// CSV as RFC 4180 describes it: cells separated by commas, records by CRLF (LF alone is
// accepted too), cells that hold a comma, a quote, CR or LF in double quotes, a quote inside
// them doubled. Text is UTF-8; a UTF-8 byte order mark at the start is skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velkaro::tool {

struct CsvRow {
    std::size_t line = 0;           // the line the record starts on, counting from 1
    std::vector<std::string> cells;
    std::string error;              // why the record is malformed; empty when it is not
};

// Splits a whole CSV text into records. Empty lines between records are skipped. A malformed
// record (a quote inside an unquoted cell, text after a closing quote, a quote never closed)
// is returned with its error, and reading goes on at the next line.
std::vector<CsvRow> ReadCsv(std::string_view text);

// One cell as CSV: quoted only when it must be.
std::string CsvCell(std::string_view value);
// The same, appended to `out`.
void AppendCsvCell(std::string& out, std::string_view value);

// A whole record as CSV, ending in CRLF.
std::string CsvRecord(const std::vector<std::string>& cells);

} // namespace velkaro::tool
