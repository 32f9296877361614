// CSV as RFC 4180 describes it: cells separated by commas, records by CRLF (LF alone is
// accepted too), cells that hold a comma, a quote, CR or LF in double quotes, a quote inside
// them doubled. Text is UTF-8; a UTF-8 byte order mark at the start is skipped. The separator
// may be another character (a semicolon or a tab, as spreadsheets write with settings whose
// decimal symbol is the comma); it then takes the comma's place in all of this.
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
std::vector<CsvRow> ReadCsv(std::string_view text, char separator = ',');

// The separator of a CSV text, found from its first line: the one of ',', ';' and tab that
// it holds most often outside quotes (',' when it holds none).
char DetectCsvSeparator(std::string_view text);

// Appends one cell as CSV to `out`: quoted only when it must be.
void AppendCsvCell(std::string& out, std::string_view value, char separator = ',');

// A whole record as CSV, ending in CRLF.
std::string CsvRecord(const std::vector<std::string>& cells, char separator = ',');

} // namespace velkaro::tool
