// import [OPTIONS] FILE CSV: adds the rows of a CSV file to a table, all of them or none; with
// --update a row whose key is in the table replaces that record.
//
// Every row is checked before anything is written: the row's shape, each cell against its
// field (type, range, what the file format can hold, text length and code page) and the key
// against the table and the rows before it. One refused row refuses the whole import, and
// each refusal is reported with its line number.
//
// The table is opened shared, like any program that changes it. The rows are checked first;
// then the import is one engine transaction: it takes the table's write lock (waiting as
// long as any change waits for it) before the table's keys are read and compared with the
// rows', so nothing changes the table between that check and the inserts, and its commit
// writes every row under one journal. Until then other programs see none of the rows; a
// failure or a crash before the commit ends leaves the table as it was.
#include "tools/command.h"
#include "tools/command_line.h"
#include "tools/csv.h"
#include "tools/field_values.h"
#include "tools/file_output.h"
#include "tools/table_session.h"
#include "tools/text_dialect.h"

#include "data/errors.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <unordered_map>

namespace velkaro::tool {
namespace {

std::string AsciiFolded(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string Line(std::size_t line) { return "line " + std::to_string(line) + ": "; }

std::string CodePointName(char32_t character)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(character));
    return buffer;
}

// A file with a hundred thousand refusals gets a readable answer: the first problems are
// named, the rest counted.
constexpr std::size_t ProblemsNamed = 20;

std::vector<std::string> ProblemsToShow(const std::vector<std::string>& problems)
{
    std::vector<std::string> lines(problems.begin(), problems.begin() + static_cast<std::ptrdiff_t>(std::min(problems.size(), ProblemsNamed)));
    if (problems.size() > ProblemsNamed) {
        lines.push_back("... and " + std::to_string(problems.size() - ProblemsNamed) + " more problems");
    }
    return lines;
}

class Import {
public:
    Import(TableSession& session, std::string csvName, std::size_t rowCount, char decimal, bool update)
        : session_(session), csvName_(std::move(csvName)), decimal_(decimal), update_(update)
    {
        keysSeen_.reserve(rowCount);
        pending_.reserve(rowCount);
    }

    // Maps the header row's columns to fields; throws when the header is unusable.
    void readHeader(const CsvRow& header)
    {
        if (!header.error.empty()) {
            throw EDatabaseError(QString::fromStdString(csvName_ + ": " + Line(header.line) + "the header row is malformed: " + header.error));
        }
        const auto& fields = session_.description().fields;
        std::vector<std::string> problems;
        std::set<std::size_t> mapped;
        for (const std::string& name : header.cells) {
            std::optional<std::size_t> found;
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (AsciiFolded(fields[i].name) == AsciiFolded(name)) {
                    found = i;
                }
            }
            if (!found) {
                problems.push_back("column \"" + name + "\" is not a field of the table");
            } else if (!mapped.insert(*found).second) {
                problems.push_back("column \"" + name + "\" appears twice");
            }
            columns_.push_back(found.value_or(0));
        }
        for (int key : keyFields()) {
            if (!mapped.count(static_cast<std::size_t>(key - 1))) {
                problems.push_back("the key field " + fields[static_cast<std::size_t>(key - 1)].name + " has no column");
            }
        }
        if (!problems.empty()) {
            std::string message = csvName_ + ": " + Line(header.line) + "the header row does not fit the table:";
            for (const std::string& problem : ProblemsToShow(problems)) {
                message += "\n" + problem;
            }
            throw EDatabaseError(QString::fromStdString(message));
        }
    }

    // Takes the table's write lock for the rest of the import.
    void begin()
    {
        session_.check(session_.engine().beginTransaction(session_.cursor()));
        inTransaction_ = true;
    }

    // Forgets the rows inserted so far (nothing of them was written).
    void rollback()
    {
        if (inTransaction_) {
            inTransaction_ = false;
            session_.engine().rollbackTransaction(session_.cursor());
        }
    }

    // Writes every inserted row, or none of them.
    void commit()
    {
        inTransaction_ = false;
        if (session_.engine().commitTransaction(session_.cursor()) != storage::Result::Ok) {
            throw EDatabaseError(QString::fromStdString(
                EngineFailureMessage(session_.engine(), session_.path()) + "\nNothing was imported."));
        }
    }

    ~Import() { rollback(); }
    Import(const Import&) = delete;
    Import& operator=(const Import&) = delete;

    void readExistingKeys()
    {
        session_.rewind();
        storage::RecordBuffer record;
        storage::PositionMarker marker;
        while (session_.next(record, marker)) {
            std::vector<storage::FieldValue> values(session_.description().fields.size());
            for (int key : keyFields()) {
                values[static_cast<std::size_t>(key - 1)] = session_.field(record, key);
            }
            existingKeys_.emplace(keyOf(values), update_ ? marker : storage::PositionMarker());
        }
    }

    // Checks one data row, but for its key against the table's; a row that passes is kept for
    // inserting.
    void checkRow(const CsvRow& row)
    {
        const std::size_t problemsBefore = problems_.size();
        if (!row.error.empty()) {
            refuse(row.line, "the row is malformed: " + row.error);
        } else if (row.cells.size() != columns_.size()) {
            refuse(row.line, "the row has " + std::to_string(row.cells.size()) + " cells, the header has " +
                                 std::to_string(columns_.size()));
        } else {
            checkCells(row);
        }
        if (problems_.size() > problemsBefore) {
            ++refusedRows_;
        }
    }

    // Inside the transaction, after readExistingKeys: refuses the rows whose key the table has,
    // or (updating) marks them as replacing the record that has it.
    void checkKeysAgainstTable()
    {
        for (Pending& pending : pending_) {
            if (pending.key.empty()) {
                continue;
            }
            const auto existing = existingKeys_.find(pending.key);
            if (existing == existingKeys_.end()) {
                continue;
            }
            if (update_) {
                pending.replaces = existing->second;
                ++replacements_;
            } else {
                refuse(pending.line, "the key " + pending.keyText + " is in the table already");
                ++refusedRows_;
            }
        }
    }

    bool refused() const { return !problems_.empty(); }
    // In the order of the lines.
    std::vector<std::string> problems() const
    {
        std::vector<Problem> sorted = problems_;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Problem& a, const Problem& b) { return a.line < b.line; });
        std::vector<std::string> texts;
        for (const Problem& problem : sorted) {
            const std::string where = problem.column == 0 ? Line(problem.line)
                                                          : "line " + std::to_string(problem.line) + ", column " + std::to_string(problem.column) + ": ";
            texts.push_back(where + problem.text);
        }
        return texts;
    }
    std::size_t refusedRows() const { return refusedRows_; }
    std::size_t rowsToImport() const { return pending_.size(); }
    std::size_t replacements() const { return replacements_; }

    // Replaces the records of the rows whose key the table has, then inserts the other rows
    // (an insert moves the places the markers name); on a failure forgets every change made
    // before it and throws.
    void insertAll()
    {
        storage::Engine& engine = session_.engine();
        const storage::CursorHandle cursor = session_.cursor();
        const auto fail = [&](const Pending& pending, const char* what) {
            const std::string failure = EngineFailureMessage(engine, csvName_ + ": " + Line(pending.line) + what);
            rollback();
            throw EDatabaseError(QString::fromStdString(failure + "\nNothing was imported."));
        };
        for (const Pending& pending : pending_) {
            if (pending.replaces.empty()) {
                continue;
            }
            if (engine.setToMarker(cursor, pending.replaces) != storage::Result::Ok
                || engine.modifyRecord(cursor, pending.record, true) != storage::Result::Ok) {
                fail(pending, "the row could not replace the record");
            }
        }
        for (const Pending& pending : pending_) {
            if (pending.replaces.empty() && engine.insertRecord(cursor, pending.record) != storage::Result::Ok) {
                fail(pending, "the row could not be added");
            }
        }
    }

private:
    struct Pending {
        std::size_t line;
        storage::RecordBuffer record;
        std::string key;     // keyOf the row's values; empty when the engine assigns the key
        std::string keyText; // keyDescription of them
        storage::PositionMarker replaces; // updating: the record of the table with this key
    };
    struct Problem {
        std::size_t line;
        std::size_t column; // 0: the problem is not one cell's
        std::string text;
    };

    void refuse(std::size_t line, std::string text, std::size_t column = 0)
    {
        problems_.push_back(Problem{line, column, std::move(text)});
    }

    std::vector<int> keyFields() const
    {
        std::vector<int> keys = session_.description().indexFields;
        return keys;
    }

    // A text that is equal for equal keys: each key field's value text behind a blank marker.
    std::string keyOf(const std::vector<storage::FieldValue>& values) const
    {
        const auto& fields = session_.description().fields;
        std::string key;
        for (int number : keyFields()) {
            const auto index = static_cast<std::size_t>(number - 1);
            storage::FieldValue value = values[index];
            if (value.number == 0.0) {
                value.number = 0.0; // -0.0 and +0.0 are one key
            }
            key += value.blank ? 'b' : 'v';
            AppendValueText(key, fields[index], value);
            key += '\0';
        }
        return key;
    }

    std::string keyDescription(const std::vector<storage::FieldValue>& values) const
    {
        const auto& fields = session_.description().fields;
        std::string text;
        for (int number : keyFields()) {
            const auto index = static_cast<std::size_t>(number - 1);
            text += (text.empty() ? "" : ", ") + fields[index].name + " " + ValueText(fields[index], values[index]);
        }
        return text;
    }

    void checkCells(const CsvRow& row)
    {
        storage::Engine& engine = session_.engine();
        const storage::CursorHandle cursor = session_.cursor();
        const auto& fields = session_.description().fields;
        std::vector<storage::FieldValue> values(fields.size());
        bool cellsOk = true;
        for (std::size_t column = 0; column < columns_.size(); ++column) {
            const auto& field = fields[columns_[column]];
            std::string reason;
            storage::FieldValue value;
            bool ambiguous = false;
            if (!ReadValue(field, row.cells[column], value, reason, decimal_, &ambiguous) || !fitsField(field, value, reason)) {
                // An ambiguous number names its column too: the same text may stand in many.
                refuse(row.line, field.name + ": " + reason, ambiguous ? column + 1 : 0);
                cellsOk = false;
                continue;
            }
            values[columns_[column]] = std::move(value);
        }
        if (!cellsOk) {
            return;
        }
        // Every key field needs a value, except an auto-increment one, which the engine fills.
        bool keyAssigned = false;
        for (int number : keyFields()) {
            const auto index = static_cast<std::size_t>(number - 1);
            if (!values[index].blank) {
                continue;
            }
            if (fields[index].type == storage::FieldType::AutoIncrement) {
                keyAssigned = true;
                continue;
            }
            refuse(row.line, "the key field " + fields[index].name + " is blank");
            return;
        }
        Pending pending{row.line, {}, {}, {}, {}};
        session_.check(engine.blankRecord(cursor, pending.record));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (values[i].blank) {
                continue;
            }
            if (engine.putField(cursor, pending.record, static_cast<int>(i + 1), values[i]) != storage::Result::Ok) {
                refuse(row.line, fields[i].name + ": " + EngineFailureMessage(engine, ""));
                return;
            }
        }
        if (keyAssigned) {
            pending_.push_back(std::move(pending));
            return;
        }
        pending.key = keyOf(values);
        pending.keyText = keyDescription(values);
        const auto [earlier, added] = keysSeen_.emplace(pending.key, row.line);
        if (!added) {
            refuse(row.line, "the key " + pending.keyText + " repeats the key of line " + std::to_string(earlier->second));
            return;
        }
        pending_.push_back(std::move(pending));
    }

    // Text must be held by the table's code page and fit the field's width (the engine would
    // cut longer text without notice).
    bool fitsField(const storage::FieldDescription& field, const storage::FieldValue& value, std::string& reason)
    {
        if (value.blank || field.type != storage::FieldType::Alpha) {
            return true;
        }
        storage::Engine& engine = session_.engine();
        const storage::CursorHandle cursor = session_.cursor();
        std::string tableText;
        if (engine.toTableText(cursor, value.text, false, tableText) != storage::Result::Ok) {
            std::u32string characters;
            DecodeUtf8(value.text, characters);
            for (char32_t character : characters) {
                if (!engine.canHold(cursor, character)) {
                    reason = "code page " + std::to_string(session_.description().codePage) + " has no character " + CodePointName(character);
                    return false;
                }
            }
            reason = EngineFailureMessage(engine, "");
            return false;
        }
        if (tableText.size() > field.size) {
            reason = "the text has " + std::to_string(tableText.size()) + " characters, the field holds " + std::to_string(field.size);
            return false;
        }
        return true;
    }

    TableSession& session_;
    std::string csvName_;
    std::vector<std::size_t> columns_; // field index of each CSV column
    char decimal_;
    bool update_;
    std::unordered_map<std::string, storage::PositionMarker> existingKeys_; // -> its record (updating)
    std::unordered_map<std::string, std::size_t> keysSeen_; // key -> line of the row that has it
    std::vector<Pending> pending_;
    std::vector<Problem> problems_;
    std::size_t refusedRows_ = 0;
    std::size_t replacements_ = 0;
    bool inTransaction_ = false;
};

int RunImport(const Arguments& arguments, CommandStreams& streams)
{
    std::vector<OptionRule> rules = TextDialectOptions(false);
    rules.push_back({"--update", false});
    const CommandLine commandLine(arguments, rules);
    commandLine.expectOperands(2, 2);
    const TextDialect dialect = TextDialectOf(commandLine);
    const bool update = commandLine.has("--update");
    const std::string& path = commandLine.operands()[0];
    const std::string& csvPath = commandLine.operands()[1];
    const std::string csvName = csvPath == StandardStream ? "standard input" : csvPath;
    const std::string text = dialect.encoding.decode(ReadWholeFile(csvPath));
    const std::vector<CsvRow> rows = ReadCsv(text, dialect.separator.value_or(DetectCsvSeparator(text)));
    if (rows.empty()) {
        throw EDatabaseError(QString::fromStdString(csvName + ": the file has no header row"));
    }
    TableSession session(path, storage::OpenMode::ReadWrite, storage::ShareMode::Shared, {}, streams.passwords);
    Import import(session, csvName, rows.size() - 1, dialect.decimal, update);
    import.readHeader(rows.front());
    for (std::size_t i = 1; i < rows.size(); ++i) {
        import.checkRow(rows[i]);
    }
    import.begin();
    import.readExistingKeys();
    import.checkKeysAgainstTable();
    if (import.refused()) {
        import.rollback();
        for (const std::string& problem : ProblemsToShow(import.problems())) {
            streams.err << csvName << ": " << problem << '\n';
        }
        streams.err << "velkaro-table import: nothing imported; " << import.refusedRows() << " of " << rows.size() - 1
                    << " rows refused\n";
        return 1;
    }
    import.insertAll();
    import.commit();
    streams.out << "Imported " << import.rowsToImport() << " record" << (import.rowsToImport() == 1 ? "" : "s") << " into " << path;
    if (update) {
        streams.out << ": " << import.replacements() << " replaced, " << import.rowsToImport() - import.replacements() << " added";
    }
    streams.out << ".\n";
    return 0;
}

} // namespace

const Command& ImportCommand()
{
    static const Command command{
        "import",
        "import [OPTIONS] FILE CSV",
        "Add the rows of CSV to table FILE: all of them, or none when any row is refused.",
        "CSV is RFC 4180 in UTF-8 ('-': stdin). Its header row names the fields (letter case\n"
        "does not matter); every key field needs a column, fields without a column stay blank.\n"
        "Integers are decimal, numbers use '.' as the decimal point (1.5, 1e300); an empty\n"
        "cell is a blank value. A row is refused when its key is blank, in the table already\n"
        "or in an earlier row, or when a cell does not suit its field: not a number, out of\n"
        "range, a value the file format cannot store (-32768 in S, NaN, infinity), text longer\n"
        "than the field or with a character the table's code page lacks. Each refusal is\n"
        "reported with its line number (the first 20, and how many more there are), and then\n"
        "nothing is imported.\n"
        "For CSV as spreadsheets write it with Serbian, Croatian or German settings:\n"
        "  the separator is found from the header row: ',', ';' or tab (--separator C sets it)\n"
        "  --decimal-comma   numbers with ',' as the decimal symbol (also --decimal C, C '.' or\n"
        "                    ','); a '.' is then taken as grouping where that is the only\n"
        "                    reading (1.234,5); a number that reads otherwise in the other\n"
        "                    dialect (1.234 with the comma, 12,5 with the point) is refused\n"
        "                    with its line and column\n"
        "  --encoding NAME   the file's encoding: UTF-8 (the default) or a code page such as\n"
        "                    windows-1250 or CP852; a byte order mark (UTF-8, UTF-16) decides\n"
        "--update: a row whose key is in the table replaces that record (fields without a\n"
        "column become blank); the other rows are added; all of it in one transaction.\n"
        "Other programs may have the table open meanwhile: they see none of the rows until all\n"
        "of them are in. When another program is changing the table, the import waits for it\n"
        "up to 10 seconds.\n",
        &RunImport,
    };
    return command;
}

} // namespace velkaro::tool
