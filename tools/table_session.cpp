/*
 * Opens one table through the storage engine, reads its records and fields, and turns engine
 * failures into exceptions. The constructor starts the engine, opens the database and then the
 * cursor, and loads the description that later calls rely on. Results other than success or the
 * end of the table lead to fail(), which gathers the engine's error entries, builds the message
 * and adds a recover hint for a damaged table. The helpers at the top trim, deduplicate and join
 * the message lines. Table creation has its own thrower, which works from a Status instead of the
 * engine's error list.
 */
#include "tools/table_session.h"

#include "data/errors.h"
#include "data/lock_holder_text.h"
#include "tools/password_source.h"

#include <QString>

#include <algorithm>
#include <vector>

namespace velkaro::tool {
namespace {

std::string Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::string Folded(std::string text)
{
    // Changes A to Z only, whatever the locale, so the bytes of a multi-byte UTF-8 character stay
    // intact: 'R' (82) becomes 'r' (114).
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

void AddLine(std::vector<std::string>& lines, std::string_view text)
{
    std::string line = Trimmed(text);
    if (line.empty()) {
        return;
    }
    const std::string folded = Folded(line);
    // Compares folded copies but stores the line as it came, so the first spelling wins: after
    // "Robe.db", a later "ROBE.DB" is dropped.
    if (std::none_of(lines.begin(), lines.end(), [&](const std::string& l) { return Folded(l) == folded; })) {
        lines.push_back(std::move(line));
    }
}

// The lines, the subject (when there is one) and the first text after it on one line.
std::string Joined(const std::vector<std::string>& lines, bool subject)
{
    std::string message;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            // With a subject, {"Robe.db", "A", "B"} becomes "Robe.db: A", then "B" on its own
            // line; without one, every line stands alone.
            message += subject && i == 1 ? ": " : "\n";
        }
        message += lines[i];
    }
    return message;
}

// Splits a path into the folder to open as the database and the bare table name.
void SplitPath(const std::string& path, std::string& directory, std::string& name)
{
    // "a/b/Robe.db" gives "a/b" and "Robe.db". A slash at position 0 needs its own case, because
    // substr(0, 0) would be empty, the same folder a bare name gets.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        directory.clear();
        name = path;
    } else {
        directory = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

} // namespace

std::string EngineFailureMessage(const storage::Engine& engine, std::string_view subject)
{
    std::vector<std::string> lines;
    AddLine(lines, subject);
    storage::ErrorEntry entry;
    for (int i = 0; engine.lastErrorEntry(i, entry); ++i) {
        // After the first entry, one with a native code adds only its holder or context, not its
        // engine text.
        if (i == 0 || entry.nativeCode == 0) {
            AddLine(lines, engine.errorText(entry.code));
        }
        AddLine(lines, entry.holder ? LockHolderText(*entry.holder) : entry.context);
    }
    // AddLine drops a blank subject, so the flag is taken from the trimmed text; otherwise the
    // engine's first text would be treated as the subject and joined to the second with ": ".
    return Joined(lines, !Trimmed(subject).empty());
}

std::string WithRecoverHint(std::string message, const std::vector<storage::ErrorEntry>& entries, const std::string& path)
{
    namespace Result = storage::Result;
    // Looks through all the entries, since the one that tells of the damage need not be the first.
    const bool damaged = std::any_of(entries.begin(), entries.end(), [](const storage::ErrorEntry& entry) {
        for (storage::ResultCode code : {Result::TruncatedFile, Result::CorruptHeader, Result::CorruptBlock, Result::BrokenChain,
                                         Result::TableNeedsRepair, Result::RecordSizeMismatch, Result::TableDamaged})
            if (entry.code == code)
                return true;
        return false;
    });
    if (damaged && message.find("velkaro-table recover") == std::string::npos) {
        message += "\n'velkaro-table recover " + path + " NEW' copies what can be read into a new table NEW.";
    }
    return message;
}

void ThrowCreationFailure(const storage::Status& failure, std::string_view subject)
{
    std::vector<std::string> lines;
    AddLine(lines, subject);
    AddLine(lines, storage::ResultText(failure.code()));
    AddLine(lines, failure.context());
    throw EDBEngineError(QString::fromStdString(Joined(lines, !Trimmed(subject).empty())),
                         {storage::ErrorEntry{failure.code(), failure.nativeCode(), failure.context()}});
}

TableSession::TableSession(const std::string& path, storage::OpenMode mode, storage::ShareMode share, std::string_view why,
                           PasswordSource* passwords)
    : path_(path)
{
    const std::string action = path + (why.empty() ? "" : " (" + std::string(why) + ")");
    const storage::ResultCode started = engine_.start(storage::EngineLanguage);
    // An engine that is already running is as good as one started here.
    if (started != storage::Result::Ok && started != storage::Result::AlreadyStarted) {
        fail("the storage engine cannot start");
    }
    std::string directory;
    std::string name;
    SplitPath(path, directory, name);
    check(engine_.openDatabase("", directory, database_), action);
    databaseOpen_ = true;
    // A protected table: each password given in turn, until one opens it or none is left.
    PasswordAttempts attempts(passwords, path);
    storage::ResultCode opened = storage::Result::Ok;
    for (;;) {
        opened = engine_.openTable(database_, name, storage::NativeEngine::DriverName, "", mode, share, cursor_);
        storage::SecretBytes password;
        // Only RightsNotSufficient leads to a password; any other result, such as a missing file,
        // ends the loop without asking. When the attempts run out, `opened` still holds the
        // refusal, and the check below reports it.
        if (opened != storage::Result::RightsNotSufficient || !attempts.next(password))
            break;
        engine_.addPassword(password.view());
    }
    check(opened, action);
    cursorOpen_ = true;
    check(engine_.describe(cursor_, description_), action);
}

TableSession::~TableSession()
{
    // Closes in the reverse of the opening order: the cursor, then the database it was opened in,
    // then the engine.
    if (cursorOpen_) {
        engine_.closeCursor(cursor_);
    }
    if (databaseOpen_) {
        engine_.closeDatabase(database_);
    }
    engine_.stop();
}

// `result` only decides whether to throw. The texts and codes come from the engine's last error
// entries, so call this straight after the engine call it judges, before another one can replace
// them.
void TableSession::check(storage::ResultCode result, std::string_view subject)
{
    if (result != storage::Result::Ok) {
        fail(subject);
    }
}

void TableSession::fail(std::string_view subject)
{
    const std::string_view action = subject.empty() ? std::string_view(path_) : subject;
    std::vector<storage::ErrorEntry> entries;
    storage::ErrorEntry entry;
    for (int i = 0; engine_.lastErrorEntry(i, entry); ++i) {
        entries.push_back(entry);
    }
    // The message is finished before the entries are moved into the exception, because the hint
    // still has to read them.
    const std::string message = WithRecoverHint(EngineFailureMessage(engine_, action), entries, path_);
    throw EDBEngineError(QString::fromStdString(message), std::move(entries));
}

void TableSession::rewind()
{
    check(engine_.setToBegin(cursor_));
}

bool TableSession::next(storage::RecordBuffer& record)
{
    storage::PositionMarker marker;
    return next(record, marker);
}

bool TableSession::next(storage::RecordBuffer& record, storage::PositionMarker& marker)
{
    std::int32_t sequence = 0;
    const storage::ResultCode result = engine_.readRecord(cursor_, storage::ReadDirection::Next, storage::LockMode::NoLock, record, marker, sequence);
    // The end of the table is the normal way out of a reading loop, so it is told apart before the
    // failure test.
    if (result == storage::Result::EndOfTable) {
        return false;
    }
    // The message is made only on a failure: these run once per record and per field.
    if (result != storage::Result::Ok) {
        fail();
    }
    return true;
}

storage::FieldValue TableSession::field(const storage::RecordBuffer& record, int fieldNumber)
{
    storage::FieldValue value;
    // fail() does not return, so a value is handed back only when the engine has filled it.
    if (engine_.getField(cursor_, record, fieldNumber, value) != storage::Result::Ok) {
        fail();
    }
    return value;
}

} // namespace velkaro::tool
