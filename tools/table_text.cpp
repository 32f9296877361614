/*
 * Builds the whole table's text in memory: the header line from the session's description, then a
 * line for each record the session reads. Both cell forms take the same path and differ only in
 * how a cell is escaped and how a line ends.
 */
#include "tools/table_text.h"

#include "data/read_burst.h"
#include "tools/control_escaping.h"
#include "tools/csv.h"
#include "tools/field_values.h"
#include "tools/table_session.h"

namespace velkaro::tool {

std::string TableText(TableSession& session, CellForm form, char separator, char decimal)
{
    const std::string_view lineEnd = form == CellForm::Csv ? "\r\n" : "\n";
    const auto appendCell = [&](std::string& out, std::string_view value) {
        if (form == CellForm::Csv)
            AppendCsvCell(out, value, separator);
        else
            AppendEscaped(out, value, separator);
    };
    const auto& fields = session.description().fields;
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text += separator;
        appendCell(text, fields[i].name);
    }
    text += lineEnd;
    // The session's cursor may stand anywhere when it arrives here, so reading starts over from
    // the first record.
    session.rewind();
    // One burst: the text is one committed state of the table, read under one lock.
    EngineReadBurst burst(session.engine(), session.cursor());
    storage::RecordBuffer record;
    std::string value; // one buffer for every value's text
    while (session.next(record)) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                text += separator;
            // AppendValueText adds to the buffer, so the previous cell's text has to go first.
            value.clear();
            // The engine counts fields from 1, the description from 0: fields[0] is field 1.
            AppendValueText(value, fields[i], session.field(record, static_cast<int>(i + 1)), decimal);
            appendCell(text, value);
        }
        text += lineEnd;
    }
    return text;
}

} // namespace velkaro::tool
