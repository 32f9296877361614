// export FILE [CSV]: the table's records as CSV, in key order, to CSV or to stdout.
#include "tools/command.h"

#include "data/read_burst.h"
#include "tools/csv.h"
#include "tools/field_values.h"
#include "tools/file_output.h"
#include "tools/table_session.h"

#include <ostream>

namespace velkaro::tool {
namespace {

int RunExport(const Arguments& arguments, CommandStreams&)
{
    ExpectOperands(arguments, 1, 2);
    std::string csv;
    {
        TableSession session(arguments[0], storage::OpenMode::ReadOnly, storage::ShareMode::Shared);
        const auto& fields = session.description().fields;
        std::vector<std::string> cells;
        for (const auto& field : fields) {
            cells.push_back(field.name);
        }
        csv += CsvRecord(cells);
        session.rewind();
        // One burst: the export is one committed state of the table, read under one lock.
        EngineReadBurst burst(session.engine(), session.cursor());
        storage::RecordBuffer record;
        std::string value; // one buffer for every value's text
        while (session.next(record)) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (i > 0) {
                    csv += ',';
                }
                value.clear();
                AppendValueText(value, fields[i], session.field(record, static_cast<int>(i + 1)));
                AppendCsvCell(csv, value);
            }
            csv += "\r\n";
        }
    }
    WriteOutput(arguments.size() == 2 ? arguments[1] : std::string(StandardStream), csv);
    return 0;
}

} // namespace

const Command& ExportCommand()
{
    static const Command command{
        "export",
        "export FILE [CSV]",
        "Write the records of table FILE as CSV, in key order, to CSV or to stdout.",
        "The CSV is RFC 4180 (CRLF line ends, quotes where needed) in UTF-8, with a header row\n"
        "of field names. Integers are written in decimal, numbers in the shortest form that\n"
        "reads back to the same value, with '.' as the decimal point; a blank value is an\n"
        "empty cell. CSV '-' is stdout. An existing CSV file is replaced only once the whole\n"
        "export has succeeded, and keeps its permissions, owner and group; a symbolic link is\n"
        "followed and stays; a device, FIFO or socket is written into, never replaced.\n",
        &RunExport,
    };
    return command;
}

} // namespace velkaro::tool
