// list FILE: the records as text, one line each, in key order.
#include "tools/command.h"
#include "tools/field_values.h"
#include "tools/table_session.h"

#include <ostream>

namespace velkaro::tool {
namespace {

// How list shows one value: its plain text, with tabs, line ends and backslashes escaped so
// that every record stays on one line.
std::string ListText(const storage::FieldDescription& field, const storage::FieldValue& value)
{
    std::string text;
    for (char c : ValueText(field, value)) {
        switch (c) {
        case '\t': text += "\\t"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        case '\\': text += "\\\\"; break;
        default: text += c; break;
        }
    }
    return text;
}

int RunList(const Arguments& arguments, CommandStreams& streams)
{
    ExpectOperands(arguments, 1, 1);
    TableSession session(arguments[0], storage::OpenMode::ReadOnly, storage::ShareMode::Shared);
    const auto& fields = session.description().fields;
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        text += (i ? "\t" : "") + fields[i].name;
    }
    text += '\n';
    session.rewind();
    storage::RecordBuffer record;
    while (session.next(record)) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) {
                text += '\t';
            }
            text += ListText(fields[i], session.field(record, static_cast<int>(i + 1)));
        }
        text += '\n';
    }
    streams.out << text;
    return 0;
}

} // namespace

const Command& ListCommand()
{
    static const Command command{
        "list",
        "list FILE",
        "Show the records of table FILE, one line each, in key order.",
        "The first line holds the field names; values are separated by tabs. A blank value\n"
        "shows as nothing; tabs, line ends and backslashes inside text show as \\t, \\n, \\r\n"
        "and \\\\.\n",
        &RunList,
    };
    return command;
}

} // namespace velkaro::tool
