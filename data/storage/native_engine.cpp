/*
 * Carries out table operations for callers that hold only integer handles. The engine must be
 * started first; openDatabase then gives a handle for a directory, and openTable gives a cursor
 * handle that remembers its database. Most cursor operations pass a small lambda to
 * State::onCursor, which finds the cursor, reopens its table if the open was lost, runs the lambda
 * and records the outcome. Nearly every operation ends in State::report, so the error entries
 * describe the latest reported operation and have to be read before the next one. Stopping the
 * engine or closing a database destroys the cursors that depend on it.
 */
#include "data/storage/native_engine.h"

#include "data/storage/file_io.h"
#include "data/storage/secret_bytes.h"
#include "data/storage/table/open_table.h"
#include "data/storage/table/table_cursor.h"

#include <cctype>
#include <cerrno>
#include <new>
#include <map>
#include <vector>

namespace velkaro::storage {

namespace {

// Compares byte by byte with std::tolower. The casts to unsigned char are needed because passing a
// negative char value to tolower is undefined behaviour.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

// Everything the engine keeps between calls. The file system is borrowed, while the cursors are
// owned by value in the map, so erasing a map entry is what closes a cursor.
struct NativeEngine::State {
    FileSystem* fileSystem = nullptr;
    bool started = false;
    std::map<DatabaseHandle, std::string> databases; // handle -> directory
    std::map<CursorHandle, TableCursor> cursors;
    // Handle numbers count up from 1 and are not reset by stop, so a handle kept from before a
    // restart does not name something opened after it.
    int nextDatabase = 1;
    int nextCursor = 1;
    std::vector<ErrorEntry> errors;
    // In locked memory, wiped when removed (secret_bytes.h).
    std::vector<SecretBytes> passwords;

    // Answers an operation: its code, and as the last failure's entries the code alone, then
    // the context with the native code, then each detail, then the lock's holder. A success
    // clears the entries.
    ResultCode report(const Status& status)
    {
        errors.clear();
        if (status.ok())
            return Result::Ok;
        const ResultCode code = status.code();
        // This entry is added on every failure, so index 0 is the bare code. A status with a
        // context, one detail and no holder fills indexes 0 to 2, in that order.
        errors.push_back(ErrorEntry{code, 0, {}});
        if (!status.context().empty() || status.nativeCode() != 0)
            errors.push_back(ErrorEntry{code, status.nativeCode(), status.context()});
        for (const std::string& detail : status.details())
            errors.push_back(ErrorEntry{code, 0, detail});
        if (status.holder())
            errors.push_back(ErrorEntry{code, 0, {}, status.holder()});
        return code;
    }

    // Looks a handle up without recording anything; the caller passes the status to report. `out`
    // is set only on success. The pointer stays good while other cursors are opened or closed,
    // because std::map does not move its elements, and ends when this cursor is erased.
    Status cursor(CursorHandle handle, TableCursor*& out)
    {
        if (!started)
            return Status(Result::NotStarted);
        auto it = cursors.find(handle);
        if (it == cursors.end())
            return Status(Result::InvalidHandle).inContext("Cursor: " + std::to_string(handle));
        out = &it->second;
        return Status();
    }

    // Runs `call` on the cursor with this handle and answers what it gives.
    template <typename Call>
    ResultCode onCursor(CursorHandle handle, Call call)
    {
        // The call runs at most twice: once on the open as it stands, and once more if that
        // answered OpenLost and the reopening worked. A second OpenLost is reported as it is, so
        // there is no endless loop. Since a call can be repeated, a lambda passed here must not
        // depend on having run only once.
        TableCursor* c = nullptr;
        Status status = cursor(handle, c);
        // A cursor whose table could not be opened again yet tries once more first.
        if (status.ok() && c->lost())
            status = reopen(*c);
        if (status.ok())
            status = call(*c);
        // A shared folder's server that was restarted and dropped the open: once the table
        // opens again, the call is made again on the new open (nothing of the first attempt
        // reached the server through the dropped one).
        if (status == Result::OpenLost && !c->lost()) {
            // If the reopening fails, its status replaces the OpenLost of the call, so the caller
            // is told why the table could not be opened again.
            status = reopen(*c);
            if (status.ok())
                status = call(*c);
        }
        return report(status);
    }

    Status reopen(TableCursor& c)
    {
        // An OpenLost from the reopening goes back without the added detail; other failures get
        // it, because their own text would not tell the user that an earlier open had been
        // dropped. A cursor that is still lost gets another try at the next operation through
        // onCursor.
        Status reopened = c.reopen(*fileSystem);
        if (!reopened.ok() && reopened != Result::OpenLost)
            reopened.addDetail("The server of the shared folder had dropped this program's open of the table; it "
                               "could not be opened again yet.");
        return reopened;
    }
};

NativeEngine::NativeEngine() : NativeEngine(ThePosixFileSystem()) {}

// The engine keeps only a pointer to the file system, so the caller's object must outlive the
// engine.
NativeEngine::NativeEngine(FileSystem& fileSystem)
    : state_(std::make_unique<State>())
{
    state_->fileSystem = &fileSystem;
}

// Defined here because destroying the state needs the complete State type, which exists only in
// this source file.
NativeEngine::~NativeEngine() = default;

ResultCode NativeEngine::start(std::string_view)
{
    // A second start is refused and changes nothing: open databases and cursors go on working.
    if (state_->started)
        return state_->report(Status(Result::AlreadyStarted));
    state_->started = true;
    return state_->report(Status());
}

ResultCode NativeEngine::stop()
{
    // The cursors and databases are cleared even when the engine was not started; only the answer
    // differs. Handles given out earlier are unknown from here on.
    state_->cursors.clear();
    state_->databases.clear();
    const bool wasStarted = state_->started;
    state_->started = false;
    return state_->report(wasStarted ? Status() : Status(Result::NotStarted));
}

bool NativeEngine::isStarted() const { return state_->started; }

ResultCode NativeEngine::openDatabase(std::string_view, std::string_view directory, DatabaseHandle& database)
{
    if (!state_->started)
        return state_->report(Status(Result::NotStarted));
    std::string folder(directory);
    // Drops trailing slashes so that openTable can add exactly one: "/data//" becomes "/data". The
    // size test keeps a lone "/" from turning into an empty name, which has a different meaning
    // below.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // An empty directory is accepted unchecked. openTable then uses table names as they are given,
    // without a folder in front.
    if (!folder.empty()) {
        if (int e = state_->fileSystem->exists(folder))
            return state_->report(Status::fromSystem(Result::FileNotFound, e).inContext("Directory: " + folder));
    }
    database = state_->nextDatabase++;
    state_->databases[database] = folder;
    return state_->report(Status());
}

ResultCode NativeEngine::closeDatabase(DatabaseHandle database)
{
    if (!state_->started)
        return state_->report(Status(Result::NotStarted));
    // erase answers how many entries it removed, so 0 means the handle was unknown.
    if (!state_->databases.erase(database))
        return state_->report(Status(Result::InvalidHandle).inContext("Database: " + std::to_string(database)));
    // Cursors of other databases are left alone. erase gives the next iterator, so the loop steps
    // forward itself only when it keeps an entry; incrementing an erased iterator would be
    // undefined.
    for (auto it = state_->cursors.begin(); it != state_->cursors.end();) {
        if (it->second.database() == database)
            it = state_->cursors.erase(it);
        else
            ++it;
    }
    return state_->report(Status());
}

ResultCode NativeEngine::openTable(DatabaseHandle database, std::string_view tableName, std::string_view driver,
                                   std::string_view indexName, OpenMode mode, ShareMode share, CursorHandle& cursor)
{
    if (!state_->started)
        return state_->report(Status(Result::NotStarted));
    auto db = state_->databases.find(database);
    if (db == state_->databases.end())
        return state_->report(Status(Result::InvalidHandle).inContext("Database: " + std::to_string(database)));
    // An empty driver name stands for this engine's own driver; otherwise the name must equal
    // DriverName, in upper or lower case.
    if (!driver.empty() && !EqualsIgnoringCase(driver, DriverName))
        return state_->report(Status(Result::UnknownDriver).inContext("Driver: " + std::string(driver)));
    if (tableName.empty())
        return state_->report(Status(Result::InvalidArgument).inContext("The table name is empty."));
    if (!indexName.empty())
        return state_->report(Status(Result::IndexNotSupported).inContext("Index: " + std::string(indexName)));
    std::string path(tableName);
    // Reading front() relies on the empty name having been refused above. With the folder "/data",
    // "orders" becomes "/data/orders", while a name that starts with "/" is used unchanged.
    if (!db->second.empty() && path.front() != '/')
        path = db->second + "/" + path;
    std::unique_ptr<OpenTable> table;
    if (Status s = OpenTable::open(*state_->fileSystem, path, mode, share, table, &state_->passwords); !s.ok())
        return state_->report(s);
    // A handle is taken only after the table has opened, so a failed open uses up no number and
    // leaves `cursor` as the caller had it. The path and modes are stored with the cursor.
    cursor = state_->nextCursor++;
    state_->cursors.emplace(cursor, TableCursor(database, std::move(table), TableCursor::OpenedAs{path, mode, share}));
    return state_->report(Status());
}

ResultCode NativeEngine::closeCursor(CursorHandle handle)
{
    // Does not go through onCursor, which would first try to reopen a lost table only to close it,
    // and would still be using the cursor after the lambda had erased it.
    TableCursor* c = nullptr;
    const Status status = state_->cursor(handle, c);
    if (status.ok())
        state_->cursors.erase(handle); // the table's destructor releases its record lock
    return state_->report(status);
}

ResultCode NativeEngine::describe(CursorHandle handle, TableDescription& description)
{
    return state_->onCursor(handle, [&description](TableCursor& c) {
        const OpenTable& table = c.table();
        const TableLayout& layout = table.layout();
        // The lists below are appended to, so the description starts afresh; otherwise a caller
        // who reuses one would find the fields of the earlier table in front.
        description = TableDescription{};
        description.recordSize = layout.recordSize;
        description.positionMarkerSize = layout.keySize;
        description.readOnly = table.readOnly();
        description.temporary = false;
        for (std::size_t i = 0; i < layout.fields.size(); ++i) {
            const FieldLayout& field = layout.fields[i];
            // Names and layout are matched by index, so fieldNames() must hold at least as many
            // entries as the layout has fields.
            description.fields.push_back(
                FieldDescription{table.fieldNames()[i], field.type, field.size, field.sizeByte, field.offset});
        }
        // The key consists of the first fields of the table, numbered from 1: a key of two fields
        // gives 1 and 2, and a table without a key gives an empty list.
        for (int i = 1; i <= layout.keyFieldCount; ++i)
            description.indexFields.push_back(i);
        description.codePage = layout.codePage;
        return Status();
    });
}

ResultCode NativeEngine::setToBegin(CursorHandle handle)
{
    return state_->onCursor(handle, [](TableCursor& c) { return c.setToBegin(); });
}

ResultCode NativeEngine::setToEnd(CursorHandle handle)
{
    return state_->onCursor(handle, [](TableCursor& c) { return c.setToEnd(); });
}

ResultCode NativeEngine::setToMarker(CursorHandle handle, const PositionMarker& marker)
{
    return state_->onCursor(handle, [&marker](TableCursor& c) { return c.setToMarker(marker); });
}

ResultCode NativeEngine::setBeforeMarker(CursorHandle handle, const PositionMarker& marker)
{
    return state_->onCursor(handle, [&marker](TableCursor& c) { return c.setBeforeMarker(marker); });
}

ResultCode NativeEngine::setToSequenceNumber(CursorHandle handle, std::int32_t sequenceNumber)
{
    return state_->onCursor(handle, [sequenceNumber](TableCursor& c) { return c.setToSequenceNumber(sequenceNumber); });
}

ResultCode NativeEngine::readRecord(CursorHandle handle, ReadDirection direction, LockMode lock, RecordBuffer& record,
                                    PositionMarker& marker, std::int32_t& sequenceNumber)
{
    // Capturing the outputs by reference works because onCursor runs the lambda before it returns.
    // After a dropped open the read is made again into the same outputs.
    return state_->onCursor(handle, [&](TableCursor& c) {
        return c.read(direction, lock, record, marker, sequenceNumber);
    });
}

ResultCode NativeEngine::blankRecord(CursorHandle handle, RecordBuffer& record)
{
    return state_->onCursor(handle, [&record](TableCursor& c) { return c.blankRecord(record); });
}

ResultCode NativeEngine::getField(CursorHandle handle, const RecordBuffer& record, int fieldNumber, FieldValue& value)
{
    return state_->onCursor(handle, [&](TableCursor& c) { return c.getField(record, fieldNumber, value); });
}

ResultCode NativeEngine::putField(CursorHandle handle, RecordBuffer& record, int fieldNumber, const FieldValue& value)
{
    return state_->onCursor(handle, [&](TableCursor& c) { return c.putField(record, fieldNumber, value); });
}

ResultCode NativeEngine::insertRecord(CursorHandle handle, const RecordBuffer& record)
{
    return state_->onCursor(handle, [&record](TableCursor& c) { return c.insert(record); });
}

ResultCode NativeEngine::modifyRecord(CursorHandle handle, const RecordBuffer& record, bool releaseLock)
{
    return state_->onCursor(handle, [&](TableCursor& c) { return c.modify(record, releaseLock); });
}

ResultCode NativeEngine::deleteRecord(CursorHandle handle)
{
    return state_->onCursor(handle, [](TableCursor& c) { return c.remove(); });
}

ResultCode NativeEngine::beginTransaction(CursorHandle handle)
{
    // A transaction is begun on the cursor of this handle alone; other cursors, even of the same
    // database, are not told of it.
    return state_->onCursor(handle, [](TableCursor& c) { return c.beginTransaction(); });
}

ResultCode NativeEngine::commitTransaction(CursorHandle handle)
{
    return state_->onCursor(handle, [](TableCursor& c) { return c.commitTransaction(); });
}

ResultCode NativeEngine::rollbackTransaction(CursorHandle handle)
{
    return state_->onCursor(handle, [](TableCursor& c) { return c.rollbackTransaction(); });
}

ResultCode NativeEngine::releaseRecordLock(CursorHandle handle)
{
    return state_->onCursor(handle, [](TableCursor& c) { return c.releaseLock(); });
}

ResultCode NativeEngine::reread(CursorHandle handle)
{
    return state_->onCursor(handle, [](TableCursor& c) { return c.reread(); });
}

ResultCode NativeEngine::recordCount(CursorHandle handle, std::uint32_t& count)
{
    return state_->onCursor(handle, [&count](TableCursor& c) { return c.recordCount(count); });
}

ResultCode NativeEngine::beginReadBurst(CursorHandle handle)
{
    return state_->onCursor(handle, [](TableCursor& c) { return c.table().beginBurst(); });
}

ResultCode NativeEngine::endReadBurst(CursorHandle handle)
{
    return state_->onCursor(handle, [](TableCursor& c) { return c.table().endBurst(); });
}

std::string NativeEngine::errorText(ResultCode code) const { return std::string(ResultText(code)); }

bool NativeEngine::lastErrorEntry(int index, ErrorEntry& entry) const
{
    // The negative test must come before the cast, which would turn -1 into a huge index. Callers
    // can count up from 0 until this answers false, and `entry` is then left unchanged.
    if (index < 0 || static_cast<std::size_t>(index) >= state_->errors.size())
        return false;
    entry = state_->errors[static_cast<std::size_t>(index)];
    return true;
}

ResultCode NativeEngine::addPassword(std::string_view password)
{
    if (!state_->started)
        return state_->report(Status(Result::NotStarted));
    if (password.empty() || password.size() > 255)
        return state_->report(Status(Result::InvalidArgument).inContext("A password has 1 to 255 characters."));
    try {
        // The copy is made first so that the comparison runs between two SecretBytes. A password
        // already in the list counts as success and is not added twice, so one removal is enough
        // to take it out.
        SecretBytes given = SecretBytes::copyOf(password);
        for (const SecretBytes& known : state_->passwords) {
            if (known.equals(given))
                return state_->report(Status());
        }
        state_->passwords.push_back(std::move(given));
    } catch (const std::bad_alloc&) {
        // Both the copy and the growth of the list can run out of memory; the exception is turned
        // into a result code here instead of leaving the engine.
        return state_->report(Status::fromSystem(Result::OutOfMemory, ENOMEM));
    }
    return state_->report(Status());
}

ResultCode NativeEngine::removePassword(std::string_view password)
{
    if (!state_->started)
        return state_->report(Status(Result::NotStarted));
    // Compared as they are: no copy of the password is needed to find it.
    std::erase_if(state_->passwords, [password](const SecretBytes& known) {
        // Sizes are compared first, so sameBytes gets two ranges of equal length. Removing a
        // password that is not in the list is also a success.
        return known.size() == password.size()
               && (password.empty() || SecretBytes::sameBytes(known.data(), password.data(), password.size()));
    });
    return state_->report(Status());
}

ResultCode NativeEngine::removeAllPasswords()
{
    if (!state_->started)
        return state_->report(Status(Result::NotStarted));
    state_->passwords.clear();
    return state_->report(Status());
}

ResultCode NativeEngine::toTableText(CursorHandle handle, std::string_view utf8, bool substitute, std::string& tableText)
{
    return state_->onCursor(handle, [&](TableCursor& c) {
        // The table's context is attached whether or not the conversion worked; report ignores it
        // on success, so it shows only in the entries of a failure.
        return c.table().codePage().fromUtf8(utf8, substitute, tableText).inContext(c.table().context());
    });
}

ResultCode NativeEngine::fromTableText(CursorHandle handle, std::string_view tableText, std::string& utf8)
{
    return state_->onCursor(handle, [&](TableCursor& c) {
        utf8 = c.table().codePage().toUtf8(tableText);
        return Status();
    });
}

bool NativeEngine::canHold(CursorHandle handle, char32_t character)
{
    // Answers a plain bool and does not call report, so the entries of the last failure survive
    // this query. False can also mean a stopped engine, an unknown handle or a table that could
    // not be reopened, not only a character that the code page lacks.
    auto it = state_->cursors.find(handle);
    if (!state_->started || it == state_->cursors.end())
        return false;
    if (it->second.lost() && !state_->reopen(it->second).ok())
        return false;
    return it->second.table().codePage().canHold(character);
}

} // namespace velkaro::storage
