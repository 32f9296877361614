/*
 * Turns CSV text into rows of cells and cells back into CSV text, and picks a separator by
 * counting candidates on the first line. The reader makes one forward pass with a shared position
 * and line counter, which small lambdas advance over line ends. A malformed record becomes a row
 * with an error text instead of stopping the pass. Writing goes cell by cell and adds quotes only
 * where the content calls for them.
 */
#include "tools/csv.h"

#include <algorithm>

namespace velkaro::tool {

// Each turn of the outer loop starts at the beginning of a line and adds at most one row. A row
// with an error keeps the cells finished before the bad one, so callers must look at error before
// using cells.
std::vector<CsvRow> ReadCsv(std::string_view text, char separator)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    std::vector<CsvRow> rows;
    std::size_t pos = 0;
    std::size_t line = 1;
    const std::size_t n = text.size();
    auto atLineEnd = [&](std::size_t at) { return at >= n || text[at] == '\n' || text[at] == '\r'; };
    // Steps over one line ending (CRLF, LF or a lone CR) at pos.
    auto skipLineEnd = [&]() {
        // Both tests run in turn, so CRLF is taken as one ending and line grows by one.
        if (pos < n && text[pos] == '\r') {
            ++pos;
        }
        if (pos < n && text[pos] == '\n') {
            ++pos;
        }
        ++line;
    };
    auto skipRestOfLine = [&]() {
        while (!atLineEnd(pos)) {
            ++pos;
        }
        if (pos < n) {
            skipLineEnd();
        }
    };

    while (pos < n) {
        if (text[pos] == '\n' || text[pos] == '\r') {
            skipLineEnd();
            continue;
        }
        CsvRow row;
        row.line = line;
        if (!rows.empty()) {
            row.cells.reserve(rows.back().cells.size()); // rows have as many cells as the one before, mostly
        }
        for (;;) {
            std::string cell;
            if (pos < n && text[pos] == '"') {
                ++pos;
                bool closed = false;
                while (pos < n) {
                    // The text up to the next quote goes into the cell as one piece.
                    const std::size_t quote = std::min(text.find('"', pos), n);
                    const std::string_view piece = text.substr(pos, quote - pos);
                    // Line ends inside quotes belong to the cell, so they are counted here, CRLF
                    // once through its LF; otherwise later rows would carry too small a line.
                    line += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
                    cell += piece;
                    pos = quote;
                    if (pos == n) {
                        break;
                    }
                    // Two quotes stand for one: for "a""b" the first piece is a, one quote is
                    // added, and the loop goes on with b.
                    if (pos + 1 < n && text[pos + 1] == '"') {
                        cell += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                // The open cell has swallowed the rest of the text, so pos is n and this row is
                // the last.
                if (!closed) {
                    row.error = "a quoted cell is never closed";
                    break;
                }
                if (pos < n && text[pos] != separator && !atLineEnd(pos)) {
                    row.error = "text follows the closing quote of cell " + std::to_string(row.cells.size() + 1);
                    skipRestOfLine();
                    break;
                }
            } else {
                std::size_t end = pos;
                bool quoted = false;
                while (end < n && text[end] != separator && !atLineEnd(end)) {
                    quoted = quoted || text[end] == '"';
                    ++end;
                }
                cell.assign(text.substr(pos, end - pos));
                pos = end;
                if (quoted) {
                    row.error = "a quote inside unquoted cell " + std::to_string(row.cells.size() + 1);
                }
                if (!row.error.empty()) {
                    skipRestOfLine();
                    break;
                }
            }
            row.cells.push_back(std::move(cell));
            // A separator promises another cell, even at the end of the text: "a," goes round once
            // more and adds an empty second cell.
            if (pos < n && text[pos] == separator) {
                ++pos;
                continue;
            }
            if (pos < n) {
                skipLineEnd();
            }
            break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

char DetectCsvSeparator(std::string_view text)
{
    constexpr char Candidates[] = {',', ';', '\t'};
    std::size_t counts[3] = {};
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted)
            for (int i = 0; i < 3; ++i)
                counts[i] += c == Candidates[i] ? 1 : 0;
    }
    int best = 0;
    // Strictly greater, so a tie keeps the earlier candidate: a;b;c,d counts 1, 2, 0 and gives
    // ';', while a line with none of them gives ','.
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best])
            best = i;
    return Candidates[best];
}

void AppendCsvCell(std::string& out, std::string_view value, char separator)
{
    const bool plain = std::none_of(value.begin(), value.end(), [separator](char c) { return c == separator || c == '"' || c == '\r' || c == '\n'; });
    if (plain) {
        out += value;
        return;
    }
    out += '"';
    // Copies up to each quote, then doubles it.
    std::size_t quote = value.find('"');
    while (quote != std::string_view::npos) {
        // The length quote + 1 takes the quote along and the next line adds its twin: a"b comes
        // out as "a""b" with the outer quotes.
        out.append(value.data(), quote + 1);
        out += '"';
        value.remove_prefix(quote + 1);
        quote = value.find('"');
    }
    out += value;
    out += '"';
}

std::string CsvRecord(const std::vector<std::string>& cells, char separator)
{
    std::string record;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) {
            record += separator;
        }
        AppendCsvCell(record, cells[i], separator);
    }
    record += "\r\n";
    return record;
}

} // namespace velkaro::tool
