// list [--raw] FILE: the goods table as the program's window shows it, one line per record in
// key order, for printing or pasting into a spreadsheet; a table that is not the goods table
// (or any table with --raw) as its stored values.
#include "tools/command.h"

#include "data/errors.h"
#include "data/float_text.h"
#include "data/goods_table.h"
#include "data/number_format_settings.h"
#include "data/storage/native_engine.h"
#include "tools/control_escaping.h"
#include "tools/display_cell_writer.h"
#include "tools/field_values.h"
#include "tools/file_output.h"
#include "tools/table_session.h"
#include "tools/table_text.h"
#include "tools/text_dialect.h"
#include "tools/terminal_password_prompt.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <typeinfo>

namespace velkaro::tool {
namespace {

// The stored fields of any table: the field names, then each record's plain values.
std::string RawListing(const std::string& path, char separator, char decimal, PasswordSource* passwords)
{
    TableSession session(path, storage::OpenMode::ReadOnly, storage::ShareMode::Shared, {}, passwords);
    return TableText(session, CellForm::Listing, separator, decimal);
}

// The general form (15 significant digits, exponent layout) of a sum beyond the double's
// range, which only a long double holds: "2E308", "-1.5E310".
std::string GeneralFormBeyondDouble(long double value, const NumberFormatSettings& settings)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer)); // -d.ddde+N
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c >= '0' && c <= '9')
            digits += c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    int exponent = 0;
    const std::string_view exponentText = text.substr(e + 1);
    std::from_chars(exponentText.data() + (exponentText.front() == '+' ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);
    std::string result = value < 0 ? "-" : "";
    result += digits.front();
    if (digits.size() > 1)
        result += QString(settings.decimalSeparator).toStdString() + digits.substr(1);
    return result + "E" + std::to_string(exponent);
}

// A failure of the goods table about its file: "PATH: " in front, one line per text, of the
// same class.
[[noreturn]] void ThrowAbout(const Exception& error, const std::string& path)
{
    QString message = error.message();
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    message = QString::fromStdString(path) + QStringLiteral(": ") + message;
    if (const auto* engineError = dynamic_cast<const EDBEngineError*>(&error))
        throw EDBEngineError(QString::fromStdString(WithRecoverHint(message.toStdString(), engineError->entries(), path)),
                             engineError->entries());
    throw EDatabaseError(message);
}

// Whether an open failure says that the file's fields do not bind to the goods table's field
// objects ("Field '...' not found", "Type mismatch ..."): those are the table's own refusals,
// plain EDatabaseError, while every other open failure is an engine error or ENoResultSet.
bool IsBindingFailure(const Exception& error) { return typeid(error) == typeid(EDatabaseError); }

// Stops the engine however the listing ends; the goods table is gone by then.
struct EngineStop {
    storage::Engine& engine;
    ~EngineStop() { engine.stop(); }
};

// The goods table of `path` as the window shows it, into `text`. False (with the reason in
// `bindingFailure`) when the file is not the goods table; other failures raise.
bool GoodsListing(const std::string& path, char separator, std::ostream& err, std::string& text, QString& bindingFailure,
                  PasswordSource* passwords)
{
    const std::filesystem::path file(path);
    storage::NativeEngine engine;
    EngineStop stop{engine};
    GoodsTable goods(engine, QString::fromStdString(file.parent_path().string()),
                     QString::fromStdString(file.filename().string()));
    goods.table.setReadOnly(true); // listing changes nothing, and works on read-only files too
    TerminalPasswordPrompt prompt(passwords, path);
    goods.table.setPasswordPrompt(&prompt);

    // A record's calculation that overflows leaves the record without a value and raises once
    // the record has been read; the listing notes it and goes on with the next record.
    bool overflowed = false;
    try {
        goods.table.open();
    } catch (const EOverflow&) {
        overflowed = true;
    } catch (const Exception& error) {
        if (IsBindingFailure(error)) {
            bindingFailure = error.message();
            const QString prefix = goods.table.objectName() + QStringLiteral(": ");
            if (bindingFailure.startsWith(prefix))
                bindingFailure.remove(0, prefix.size());
            return false;
        }
        ThrowAbout(error, path);
    }

    const std::vector<TField*> columns = goods.columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i)
            text += separator;
        AppendEscaped(text, columns[i]->displayLabel().toStdString(), separator);
    }
    text += '\n';
    const DisplayCellWriter cells(columns, FormatSettings(), separator);

    long double sum = 0; // a sum of doubles in extended precision, rounded once at the end
    bool finiteValues = true;
    try {
        // The moves share one read burst: one lock on the table and one check of its file.
        TTable::ReadBurst burst(goods.table);
        while (!goods.table.isEmpty()) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (i)
                    text += separator;
                cells.append(text, i);
            }
            text += '\n';
            if (overflowed) {
                const QString code = goods.sifra.isNull() ? QStringLiteral("without Sifra")
                                                          : QStringLiteral("with Sifra ") + goods.sifra.displayText();
                err << "velkaro-table list: the record " << code.toStdString()
                    << " has a value (Kolicina times Cena) beyond the range of a double (Floating point"
                       " overflow); it is shown blank and left out of the total\n";
            } else if (!goods.vrednost.isNull()) {
                const double value = goods.vrednost.asFloat();
                finiteValues = finiteValues && std::isfinite(value);
                sum += value;
            }
            overflowed = false;
            try {
                if (goods.table.moveBy(1) == 0)
                    break;
            } catch (const EOverflow&) {
                overflowed = true;
            }
        }
    } catch (const Exception& error) {
        ThrowAbout(error, path);
    }

    const double total = static_cast<double>(sum);
    std::string totalText;
    if (std::isinf(total) && finiteValues) {
        err << "velkaro-table list: the total of the values is beyond the range of a double;"
               " it is shown in the general form\n";
        totalText = GeneralFormBeyondDouble(sum, FormatSettings());
    } else {
        totalText = FormatFloat(total, DisplayPattern, FormatSettings()).toStdString();
    }
    text += "Total" + std::string(columns.size() - 1, separator) + totalText + '\n';
    return true;
}

// The listing's number format: the user's, with the decimal symbol the options ask for in
// place of the user's (the grouping symbol then becomes the other of '.' and ',' where it was
// the same).
void ApplyDecimalOption(const CommandLine& commandLine, const TextDialect& dialect)
{
    if (!commandLine.has("--decimal-comma") && !commandLine.has("--decimal"))
        return;
    NumberFormatSettings& settings = FormatSettings();
    settings.decimalSeparator = QLatin1Char(dialect.decimal);
    if (settings.thousandsSeparator == settings.decimalSeparator)
        settings.thousandsSeparator = dialect.decimal == ',' ? QStringLiteral(".") : QStringLiteral(",");
}

int RunList(const Arguments& arguments, CommandStreams& streams)
{
    std::vector<OptionRule> rules = TextDialectOptions(true);
    rules.push_back({"--raw", false});
    const CommandLine commandLine(arguments, rules);
    commandLine.expectOperands(1, 1);
    const TextDialect dialect = TextDialectOf(commandLine);
    const char separator = dialect.separator.value_or('\t');
    const std::string& path = commandLine.operands()[0];
    if (commandLine.has("--raw")) {
        WriteInDialect(std::string(StandardStream), RawListing(path, separator, dialect.decimal, streams.passwords), dialect);
        return 0;
    }

    // The user's number format, read before the field objects are made (their admitted
    // characters take the decimal separator of that moment).
    LoadNumberFormatSettings();
    ApplyDecimalOption(commandLine, dialect);
    const NumberFormatSettings& settings = FormatSettings();
    if (QChar(QLatin1Char(separator)) == settings.decimalSeparator || QString(QLatin1Char(separator)) == settings.thousandsSeparator)
        throw UsageError(std::string("--separator '") + separator + "' is a symbol of the listing's numbers");
    std::string text;
    QString bindingFailure;
    if (!GoodsListing(path, separator, streams.err, text, bindingFailure, streams.passwords)) {
        streams.err << "velkaro-table list: " << path << " is not the goods table (" << bindingFailure.toStdString()
                    << "); listing its stored fields as they are\n";
        text = RawListing(path, separator, dialect.decimal, streams.passwords);
    }
    WriteInDialect(std::string(StandardStream), text, dialect);
    return 0;
}

} // namespace

const Command& ListCommand()
{
    static const Command command{
        "list",
        "list [--raw] [OPTIONS] FILE",
        "Show table FILE as the program's window shows it, one line per record.",
        "For the goods table (the fields Sifra, Naziv, Jed_mere, Kolicina and Cena, as the\n"
        "program opens it) the first line holds the window's six column titles, Sifra, Naziv,\n"
        "Jed_mere, Kolicina, Cena and Vrednost; then comes one line per record with the texts\n"
        "the window's cells show, Vrednost being Kolicina times Cena computed as the program\n"
        "computes it, and numbers shown through the pattern \"###,###,###.00\" in the number\n"
        "format of your environment (LC_ALL, else LC_NUMERIC, else LANG), for instance\n"
        "1,234.50 or 1.234,50. The last line starts with \"Total\" and holds the sum of the\n"
        "values in the sixth column. Cells are separated by tabs, so the listing can be\n"
        "printed or pasted into a spreadsheet; tabs, line ends and backslashes inside text\n"
        "show as \\t, \\n, \\r and \\\\, any other control character as \\xHH (U+0080 to\n"
        "U+009F as \\uHHHH), in values and field names alike, so that nothing in a table can\n"
        "drive the terminal. A blank value shows as nothing.\n"
        "\n"
        "A record whose value is beyond the range of a double (\"Floating point overflow\" in\n"
        "the program) is named on stderr, shown without a value and left out of the total; a\n"
        "total beyond that range is said so on stderr and shown in the general form (2E308).\n"
        "Neither changes the exit code.\n"
        "\n"
        "A table whose fields are not those of the goods table is listed as its stored values\n"
        "instead, with a note on stderr saying why: the first line holds its field names, and\n"
        "numbers are written plainly with \".\" as the decimal point. --raw lists any table,\n"
        "the goods table too, that way. The file is only read; the exit code is 1 when it\n"
        "cannot be opened or read.\n"
        "\n"
        "--separator C puts C between the cells in place of the tab (a C inside text shows as\n"
        "\\xHH); --decimal-comma (or --decimal C) writes numbers with that decimal symbol in\n"
        "place of your environment's (or the stored listing's '.'); --encoding NAME writes the\n"
        "listing in a code page such as windows-1250 instead of UTF-8, --bom puts a UTF-8 byte\n"
        "order mark in front.\n",
        &RunList,
    };
    return command;
}

} // namespace velkaro::tool
