// export [OPTIONS] FILE [CSV]: the table's records as CSV, in key order, to CSV or to stdout.
#include "tools/command.h"

#include "tools/command_line.h"
#include "tools/file_output.h"
#include "tools/table_session.h"
#include "tools/table_text.h"
#include "tools/text_dialect.h"

namespace velkaro::tool {
namespace {

// Builds the whole CSV text in memory first and writes it afterwards, so an exception while
// reading the table leaves the output untouched. It prints no message of its own to streams.out,
// which keeps the CSV on stdout free of other text.
int RunExport(const Arguments& arguments, CommandStreams& streams)
{
    const CommandLine commandLine(arguments, TextDialectOptions(true));
    // Checked before the table is opened; it also guarantees that operands[0] exists below.
    commandLine.expectOperands(1, 2);
    const TextDialect dialect = TextDialectOf(commandLine);
    const Arguments& operands = commandLine.operands();
    std::string csv;
    {
        // The inner block ends the session before any output is written, so the table is not kept
        // open while a slow reader takes the CSV from stdout.
        TableSession session(operands[0], storage::OpenMode::ReadOnly, storage::ShareMode::Shared, {}, streams.passwords);
        // Without --separator the cells are parted by a comma, whatever the decimal symbol is;
        // import looks at the text instead.
        csv = TableText(session, CellForm::Csv, dialect.separator.value_or(','), dialect.decimal);
    }
    // A missing second operand is treated just like an explicit '-'.
    WriteInDialect(operands.size() == 2 ? operands[1] : std::string(StandardStream), csv, dialect);
    return 0;
}

} // namespace

const Command& ExportCommand()
{
    static const Command command{
        "export",
        "export [OPTIONS] FILE [CSV]",
        "Write the records of table FILE as CSV, in key order, to CSV or to stdout.",
        "The CSV is RFC 4180 (CRLF line ends, quotes where needed) in UTF-8, with a header row\n"
        "of field names. Integers are written in decimal, numbers in the shortest form that\n"
        "reads back to the same value, with '.' as the decimal point; a blank value is an\n"
        "empty cell. For a spreadsheet set up for Serbian, Croatian or German:\n"
        "  --separator C     C between the cells, e.g. ';' (tab: \"tab\")\n"
        "  --decimal-comma   ',' as the decimal symbol of numbers (also --decimal C, C '.' or ',')\n"
        "  --encoding NAME   UTF-8 (the default) or a code page, e.g. windows-1250, CP852\n"
        "  --bom             a UTF-8 byte order mark in front, by which spreadsheets know UTF-8\n"
        "A text the code page cannot hold is refused with its line, and nothing is written.\n"
        "CSV '-' is stdout. An existing CSV file is replaced only once the whole export has\n"
        "succeeded, and keeps its permissions, owner and group; a symbolic link is followed and\n"
        "stays; a device, FIFO or socket is written into, never replaced.\n",
        &RunExport,
    };
    return command;
}

} // namespace velkaro::tool
