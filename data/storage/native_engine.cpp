#include "data/storage/native_engine.h"

#include "data/storage/file_io.h"
#include "data/storage/open_table.h"
#include "data/storage/table_header.h"
#include "data/storage/value_encoding.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace velkaro::storage {

using namespace encoding;

namespace {

enum class Place { BeforeFirst, AfterLast, OnRecord, Between };

struct Cursor {
    DatabaseHandle database = 0;
    std::unique_ptr<OpenTable> table;
    Place place = Place::BeforeFirst;
    Key key;                  // the record (OnRecord) or the place (Between)
    bool gapBeforeKey = false; // Between: next reads the record with `key` itself
};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string numberText(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace

struct NativeEngine::State {
    FileSystem* fileSystem = nullptr;
    bool started = false;
    std::map<DatabaseHandle, std::string> databases; // handle -> directory
    std::map<CursorHandle, Cursor> cursors;
    int nextDatabase = 1;
    int nextCursor = 1;
    std::vector<ErrorEntry> errors;
    std::vector<std::string> passwords;

    ResultCode ok()
    {
        errors.clear();
        return Result::Ok;
    }

    ResultCode fail(ResultCode code, int nativeCode = 0, std::string context = {}, std::string detail = {})
    {
        errors.clear();
        errors.push_back(ErrorEntry{code, 0, {}});
        if (!context.empty() || nativeCode != 0)
            errors.push_back(ErrorEntry{code, nativeCode, std::move(context)});
        if (!detail.empty())
            errors.push_back(ErrorEntry{code, 0, std::move(detail)});
        return code;
    }

    ResultCode fail(const Failure& failure) { return fail(failure.code, failure.nativeCode, failure.context, failure.detail); }

    ResultCode cursor(CursorHandle handle, Cursor*& out)
    {
        if (!started)
            return fail(Result::NotStarted);
        auto it = cursors.find(handle);
        if (it == cursors.end())
            return fail(Result::InvalidHandle, 0, "Cursor: " + std::to_string(handle));
        out = &it->second;
        return Result::Ok;
    }

    // The cursor, when it stands on a record that this open may change: on a record, the
    // table writable, and no other open holding the record's lock.
    ResultCode cursorOnChangeableRecord(CursorHandle handle, Cursor*& out)
    {
        if (ResultCode r = cursor(handle, out); r != Result::Ok)
            return r;
        OpenTable& table = *out->table;
        if (out->place != Place::OnRecord)
            return fail(Result::NoCurrentRecord, 0, table.context());
        if (table.readOnly())
            return fail(Result::TableIsReadOnly, 0, table.context());
        if (table.lockedElsewhere(out->key))
            return failOnKey(Failure{Result::RecordLocked, 0, table.context(), table.lockHolderText(out->key)}, table,
                             out->key);
        return Result::Ok;
    }

    // "Sifra = 5": the key of a record, for error entries.
    std::string keyText(const OpenTable& table, const Key& key) const
    {
        std::string text = "Key: ";
        const TableLayout& layout = table.layout();
        for (int i = 0; i < layout.keyFieldCount; ++i) {
            const FieldLayout& field = layout.fields[static_cast<std::size_t>(i)];
            if (i > 0)
                text += ", ";
            text += table.fieldNames()[static_cast<std::size_t>(i)] + " = ";
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data()) + field.offset;
            if (isBlank(bytes, field.size)) {
                text += "(blank)";
                continue;
            }
            switch (field.type) {
            case FieldType::Short: case FieldType::Long: case FieldType::AutoIncrement: case FieldType::Date:
            case FieldType::Time: case FieldType::Logical:
                text += std::to_string(decodeInteger(bytes, field.size).value_or(0));
                break;
            case FieldType::Number: case FieldType::Currency:
                text += numberText(decodeDouble(bytes).value_or(0.0));
                break;
            case FieldType::Alpha: {
                std::string raw(reinterpret_cast<const char*>(bytes), field.size);
                raw = raw.substr(0, raw.find('\0'));
                text += table.codePage().toUtf8(raw);
                break;
            }
            default:
                text += "?";
            }
        }
        return text;
    }

    ResultCode failOnKey(const Failure& failure, const OpenTable& table, const Key& key)
    {
        Failure withKey = failure;
        if (withKey.detail.empty())
            withKey.detail = keyText(table, key);
        fail(withKey);
        // A refused lock names the record and then, when known, who holds it.
        if (failure.code == Result::RecordLocked && !failure.detail.empty()) {
            errors.back().context = keyText(table, key);
            errors.push_back(ErrorEntry{failure.code, 0, failure.detail});
        }
        return failure.code;
    }
};

NativeEngine::NativeEngine() : NativeEngine(posixFileSystem()) {}

NativeEngine::NativeEngine(FileSystem& fileSystem)
    : state_(std::make_unique<State>())
{
    state_->fileSystem = &fileSystem;
}

NativeEngine::~NativeEngine() = default;

ResultCode NativeEngine::start(std::string_view)
{
    if (state_->started)
        return state_->fail(Result::AlreadyStarted);
    state_->started = true;
    return state_->ok();
}

ResultCode NativeEngine::stop()
{
    state_->cursors.clear();
    state_->databases.clear();
    const bool wasStarted = state_->started;
    state_->started = false;
    return wasStarted ? state_->ok() : state_->fail(Result::NotStarted);
}

bool NativeEngine::isStarted() const { return state_->started; }

ResultCode NativeEngine::openDatabase(std::string_view, std::string_view directory, DatabaseHandle& database)
{
    if (!state_->started)
        return state_->fail(Result::NotStarted);
    std::string folder(directory);
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty()) {
        if (int e = state_->fileSystem->exists(folder))
            return state_->fail(Result::FileNotFound, e, "Directory: " + folder);
    }
    database = state_->nextDatabase++;
    state_->databases[database] = folder;
    return state_->ok();
}

ResultCode NativeEngine::closeDatabase(DatabaseHandle database)
{
    if (!state_->started)
        return state_->fail(Result::NotStarted);
    if (!state_->databases.erase(database))
        return state_->fail(Result::InvalidHandle, 0, "Database: " + std::to_string(database));
    for (auto it = state_->cursors.begin(); it != state_->cursors.end();) {
        if (it->second.database == database)
            it = state_->cursors.erase(it);
        else
            ++it;
    }
    return state_->ok();
}

ResultCode NativeEngine::openTable(DatabaseHandle database, std::string_view tableName, std::string_view driver,
                                   std::string_view indexName, OpenMode mode, ShareMode share, CursorHandle& cursor)
{
    if (!state_->started)
        return state_->fail(Result::NotStarted);
    auto db = state_->databases.find(database);
    if (db == state_->databases.end())
        return state_->fail(Result::InvalidHandle, 0, "Database: " + std::to_string(database));
    if (!driver.empty() && !equalsIgnoringCase(driver, driverName))
        return state_->fail(Result::UnknownDriver, 0, "Driver: " + std::string(driver));
    if (tableName.empty())
        return state_->fail(Result::InvalidArgument, 0, "The table name is empty.");
    if (!indexName.empty())
        return state_->fail(Result::IndexNotSupported, 0, "Index: " + std::string(indexName));
    std::string path(tableName);
    if (!db->second.empty() && path.front() != '/')
        path = db->second + "/" + path;
    std::unique_ptr<OpenTable> table;
    Failure failure;
    if (ResultCode r = OpenTable::open(*state_->fileSystem, path, mode, share, table, failure); r != Result::Ok)
        return state_->fail(failure);
    cursor = state_->nextCursor++;
    Cursor& c = state_->cursors[cursor];
    c.database = database;
    c.table = std::move(table);
    return state_->ok();
}

ResultCode NativeEngine::closeCursor(CursorHandle handle)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    state_->cursors.erase(handle); // the table's destructor releases its record lock
    return state_->ok();
}

ResultCode NativeEngine::describe(CursorHandle handle, TableDescription& description)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    const TableLayout& layout = c->table->layout();
    description = TableDescription{};
    description.recordSize = layout.recordSize;
    description.positionMarkerSize = layout.keySize;
    description.readOnly = c->table->readOnly();
    description.temporary = false;
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldLayout& field = layout.fields[i];
        description.fields.push_back(
            FieldDescription{c->table->fieldNames()[i], field.type, field.size, field.sizeByte, field.offset});
    }
    for (int i = 1; i <= layout.keyFieldCount; ++i)
        description.indexFields.push_back(i);
    description.codePage = layout.codePage;
    return state_->ok();
}

ResultCode NativeEngine::setToBegin(CursorHandle handle)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    c->place = Place::BeforeFirst;
    return state_->ok();
}

ResultCode NativeEngine::setToEnd(CursorHandle handle)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    c->place = Place::AfterLast;
    return state_->ok();
}

ResultCode NativeEngine::setToMarker(CursorHandle handle, const PositionMarker& marker)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    OpenTable& table = *c->table;
    if (marker.size() != table.layout().keySize)
        return state_->fail(Result::InvalidArgument, 0, table.context(), "The position marker has the wrong size.");
    const Key key(marker.begin(), marker.end());
    Failure failure;
    OpenTable::ReadScope scope(table, failure);
    if (scope.result() != Result::Ok)
        return state_->fail(failure);
    std::uint32_t ordinal = 0;
    std::string record;
    if (table.lowerBound(key, ordinal, failure) != Result::Ok)
        return state_->fail(failure);
    if (ordinal < table.total()) {
        if (table.recordAt(ordinal, record, failure) != Result::Ok)
            return state_->fail(failure);
    }
    c->key = key;
    if (ordinal < table.total() && table.keyOf(record) == key) {
        c->place = Place::OnRecord;
        return state_->ok();
    }
    c->place = Place::Between;
    c->gapBeforeKey = false;
    return state_->failOnKey(Failure{Result::RecordNotFound, 0, table.context(), {}}, table, key);
}

ResultCode NativeEngine::setBeforeMarker(CursorHandle handle, const PositionMarker& marker)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    if (marker.size() != c->table->layout().keySize)
        return state_->fail(Result::InvalidArgument, 0, c->table->context(), "The position marker has the wrong size.");
    c->key.assign(marker.begin(), marker.end());
    c->place = Place::Between;
    c->gapBeforeKey = true;
    return state_->ok();
}

ResultCode NativeEngine::setToSequenceNumber(CursorHandle handle, std::int32_t sequenceNumber)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    OpenTable& table = *c->table;
    Failure failure;
    OpenTable::ReadScope scope(table, failure);
    if (scope.result() != Result::Ok)
        return state_->fail(failure);
    if (sequenceNumber < 1 || static_cast<std::uint32_t>(sequenceNumber) > table.total())
        return state_->fail(Result::RecordNotFound, 0, table.context(),
                            "Sequence number: " + std::to_string(sequenceNumber));
    std::string record;
    if (table.recordAt(static_cast<std::uint32_t>(sequenceNumber - 1), record, failure) != Result::Ok)
        return state_->fail(failure);
    c->place = Place::OnRecord;
    c->key = table.keyOf(record);
    return state_->ok();
}

ResultCode NativeEngine::readRecord(CursorHandle handle, ReadDirection direction, LockMode lock, RecordBuffer& record,
                                    PositionMarker& marker, std::int32_t& sequenceNumber)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    OpenTable& table = *c->table;
    if (lock == LockMode::WriteLock && table.readOnly())
        return state_->fail(Result::TableIsReadOnly, 0, table.context());
    Failure failure;
    OpenTable::ReadScope scope(table, failure);
    if (scope.result() != Result::Ok)
        return state_->fail(failure);
    const std::uint32_t total = table.total();

    // Where the key of the cursor lies: the first place whose key is >= it, and whether the
    // record there has the key itself.
    std::uint32_t lower = 0;
    bool exact = false;
    std::string found;
    if (c->place == Place::OnRecord || c->place == Place::Between) {
        if (table.lowerBound(c->key, lower, failure) != Result::Ok)
            return state_->fail(failure);
        if (lower < total) {
            if (table.recordAt(lower, found, failure) != Result::Ok)
                return state_->fail(failure);
            exact = table.keyOf(found) == c->key;
        }
    }

    std::int64_t ordinal = 0;
    switch (direction) {
    case ReadDirection::Current:
        if (c->place == Place::BeforeFirst)
            return state_->fail(Result::BeginningOfTable, 0, table.context());
        if (c->place == Place::AfterLast)
            return state_->fail(Result::EndOfTable, 0, table.context());
        if (c->place == Place::Between)
            return state_->fail(Result::NoCurrentRecord, 0, table.context());
        if (!exact) {
            // Another process deleted it: the cursor is now in the gap it left.
            c->place = Place::Between;
            c->gapBeforeKey = false;
            return state_->failOnKey(Failure{Result::RecordNotFound, 0, table.context(), {}}, table, c->key);
        }
        ordinal = lower;
        break;
    case ReadDirection::Next:
        if (c->place == Place::AfterLast)
            return state_->fail(Result::EndOfTable, 0, table.context());
        if (c->place == Place::BeforeFirst)
            ordinal = 0;
        else if (c->place == Place::Between && c->gapBeforeKey)
            ordinal = lower;
        else
            ordinal = lower + (exact ? 1 : 0);
        if (ordinal >= total) {
            c->place = Place::AfterLast;
            return state_->fail(Result::EndOfTable, 0, table.context());
        }
        break;
    case ReadDirection::Prior:
        if (c->place == Place::BeforeFirst)
            return state_->fail(Result::BeginningOfTable, 0, table.context());
        ordinal = c->place == Place::AfterLast ? std::int64_t{total} - 1 : std::int64_t{lower} - 1;
        if (ordinal < 0) {
            c->place = Place::BeforeFirst;
            return state_->fail(Result::BeginningOfTable, 0, table.context());
        }
        break;
    }

    std::string bytes;
    if (table.recordAt(static_cast<std::uint32_t>(ordinal), bytes, failure) != Result::Ok)
        return state_->fail(failure);
    const Key key = table.keyOf(bytes);
    if (lock == LockMode::WriteLock) {
        if (table.lockRecord(key, failure) != Result::Ok)
            return state_->failOnKey(failure, table, key);
    }
    c->place = Place::OnRecord;
    c->key = key;
    record.assign(bytes.begin(), bytes.end());
    marker.assign(key.begin(), key.end());
    sequenceNumber = static_cast<std::int32_t>(ordinal + 1);
    return state_->ok();
}

ResultCode NativeEngine::blankRecord(CursorHandle handle, RecordBuffer& record)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    record.assign(c->table->layout().recordSize, 0);
    return state_->ok();
}

ResultCode NativeEngine::getField(CursorHandle handle, const RecordBuffer& record, int fieldNumber, FieldValue& value)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    const TableLayout& layout = c->table->layout();
    if (record.size() != layout.recordSize)
        return state_->fail(Result::InvalidRecord, 0, c->table->context());
    if (fieldNumber < 1 || static_cast<std::size_t>(fieldNumber) > layout.fields.size())
        return state_->fail(Result::InvalidFieldNumber, 0, c->table->context(), "Field number: " + std::to_string(fieldNumber));
    const FieldLayout& field = layout.fields[static_cast<std::size_t>(fieldNumber - 1)];
    const std::uint8_t* bytes = record.data() + field.offset;
    value = FieldValue{};
    if (isBlank(bytes, field.size))
        return state_->ok();
    switch (field.type) {
    case FieldType::Short: case FieldType::Long: case FieldType::AutoIncrement: case FieldType::Date:
    case FieldType::Time: case FieldType::Logical:
        value.blank = false;
        value.integer = static_cast<std::int32_t>(decodeInteger(bytes, field.size).value_or(0));
        return state_->ok();
    case FieldType::Number: case FieldType::Currency:
        value.blank = false;
        value.number = decodeDouble(bytes).value_or(0.0);
        return state_->ok();
    case FieldType::Alpha: {
        std::string raw(reinterpret_cast<const char*>(bytes), field.size);
        raw.resize(raw.find('\0') == std::string::npos ? raw.size() : raw.find('\0'));
        value.text = c->table->codePage().toUtf8(raw);
        value.blank = value.text.empty();
        return state_->ok();
    }
    default:
        return state_->fail(Result::FieldNotDecodable, 0, c->table->context(),
                            "Field: " + c->table->fieldNames()[static_cast<std::size_t>(fieldNumber - 1)]);
    }
}

ResultCode NativeEngine::putField(CursorHandle handle, RecordBuffer& record, int fieldNumber, const FieldValue& value)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    const TableLayout& layout = c->table->layout();
    if (record.size() != layout.recordSize)
        return state_->fail(Result::InvalidRecord, 0, c->table->context());
    if (fieldNumber < 1 || static_cast<std::size_t>(fieldNumber) > layout.fields.size())
        return state_->fail(Result::InvalidFieldNumber, 0, c->table->context(), "Field number: " + std::to_string(fieldNumber));
    const FieldLayout& field = layout.fields[static_cast<std::size_t>(fieldNumber - 1)];
    const std::string fieldContext = "Field: " + c->table->fieldNames()[static_cast<std::size_t>(fieldNumber - 1)];
    std::vector<std::uint8_t> bytes(field.size, 0);
    if (!value.blank) {
        switch (field.type) {
        case FieldType::Short: case FieldType::Long: case FieldType::AutoIncrement:
            if (!encodeInteger(value.integer, bytes.data(), field.size))
                return state_->fail(Result::ValueNotStorable, 0, c->table->context(),
                                    fieldContext + ", value " + std::to_string(value.integer));
            break;
        case FieldType::Number: case FieldType::Currency:
            if (!encodeDouble(value.number, bytes.data()))
                return state_->fail(Result::ValueNotStorable, 0, c->table->context(), fieldContext);
            break;
        case FieldType::Alpha: {
            std::string text;
            if (ResultCode r = c->table->codePage().fromUtf8(value.text, false, text); r != Result::Ok)
                return state_->fail(r, 0, c->table->context(), fieldContext);
            text.resize(std::min<std::size_t>({text.size(), std::size_t{field.size}, text.find('\0')}));
            std::copy(text.begin(), text.end(), bytes.begin());
            break;
        }
        default:
            return state_->fail(Result::FieldTypeNotWritable, 0, c->table->context(), fieldContext);
        }
    }
    std::copy(bytes.begin(), bytes.end(), record.begin() + field.offset);
    return state_->ok();
}

ResultCode NativeEngine::insertRecord(CursorHandle handle, const RecordBuffer& record)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    OpenTable& table = *c->table;
    std::string bytes(record.begin(), record.end());
    Failure failure;
    if (table.insert(bytes, failure) != Result::Ok) {
        if (bytes.size() == table.layout().recordSize)
            return state_->failOnKey(failure, table, table.keyOf(bytes));
        return state_->fail(failure);
    }
    c->place = Place::OnRecord;
    c->key = table.keyOf(bytes);
    return state_->ok();
}

ResultCode NativeEngine::modifyRecord(CursorHandle handle, const RecordBuffer& record, bool releaseLock)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursorOnChangeableRecord(handle, c); r != Result::Ok)
        return r;
    OpenTable& table = *c->table;
    const Key oldKey = c->key;
    std::string bytes(record.begin(), record.end());
    Failure failure;
    if (table.replace(oldKey, bytes, failure) != Result::Ok) {
        if (failure.code == Result::RecordNotFound) {
            c->place = Place::Between;
            c->gapBeforeKey = false;
            return state_->failOnKey(failure, table, oldKey);
        }
        if (bytes.size() == table.layout().recordSize)
            return state_->failOnKey(failure, table, table.keyOf(bytes));
        return state_->fail(failure);
    }
    const Key newKey = table.keyOf(bytes);
    const bool held = table.holdsLockOn(oldKey);
    if (releaseLock || (held && newKey != oldKey))
        table.unlockRecord();
    if (!releaseLock && held && newKey != oldKey) {
        Failure ignored;
        table.lockRecord(newKey, ignored);
    }
    c->place = Place::OnRecord;
    c->key = newKey;
    return state_->ok();
}

ResultCode NativeEngine::deleteRecord(CursorHandle handle)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursorOnChangeableRecord(handle, c); r != Result::Ok)
        return r;
    OpenTable& table = *c->table;
    const Key key = c->key;
    Failure failure;
    ResultCode r = table.remove(key, failure);
    if (r != Result::Ok && r != Result::RecordNotFound)
        return state_->fail(failure);
    if (table.holdsLockOn(key))
        table.unlockRecord();
    c->place = Place::Between;
    c->gapBeforeKey = false;
    if (r == Result::RecordNotFound)
        return state_->failOnKey(failure, table, key);
    return state_->ok();
}

ResultCode NativeEngine::releaseRecordLock(CursorHandle handle)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    c->table->unlockRecord();
    return state_->ok();
}

ResultCode NativeEngine::reread(CursorHandle handle)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    c->table->dropCaches();
    Failure failure;
    OpenTable::ReadScope scope(*c->table, failure);
    if (scope.result() != Result::Ok)
        return state_->fail(failure);
    return state_->ok();
}

ResultCode NativeEngine::recordCount(CursorHandle handle, std::uint32_t& count)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    Failure failure;
    OpenTable::ReadScope scope(*c->table, failure);
    if (scope.result() != Result::Ok)
        return state_->fail(failure);
    count = c->table->total();
    return state_->ok();
}

std::string NativeEngine::errorText(ResultCode code) const { return std::string(ResultText(code)); }

bool NativeEngine::lastErrorEntry(int index, ErrorEntry& entry) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= state_->errors.size())
        return false;
    entry = state_->errors[static_cast<std::size_t>(index)];
    return true;
}

ResultCode NativeEngine::addPassword(std::string_view password)
{
    if (!state_->started)
        return state_->fail(Result::NotStarted);
    if (password.empty() || password.size() > 255)
        return state_->fail(Result::InvalidArgument, 0, "A password has 1 to 255 characters.");
    for (const std::string& known : state_->passwords) {
        if (known == password)
            return state_->ok();
    }
    state_->passwords.emplace_back(password);
    return state_->ok();
}

ResultCode NativeEngine::removePassword(std::string_view password)
{
    if (!state_->started)
        return state_->fail(Result::NotStarted);
    std::erase(state_->passwords, std::string(password));
    return state_->ok();
}

ResultCode NativeEngine::removeAllPasswords()
{
    if (!state_->started)
        return state_->fail(Result::NotStarted);
    state_->passwords.clear();
    return state_->ok();
}

ResultCode NativeEngine::toTableText(CursorHandle handle, std::string_view utf8, bool substitute, std::string& tableText)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    if (ResultCode r = c->table->codePage().fromUtf8(utf8, substitute, tableText); r != Result::Ok)
        return state_->fail(r, 0, c->table->context());
    return state_->ok();
}

ResultCode NativeEngine::fromTableText(CursorHandle handle, std::string_view tableText, std::string& utf8)
{
    Cursor* c = nullptr;
    if (ResultCode r = state_->cursor(handle, c); r != Result::Ok)
        return r;
    utf8 = c->table->codePage().toUtf8(tableText);
    return state_->ok();
}

bool NativeEngine::canHold(CursorHandle handle, char32_t character)
{
    auto it = state_->cursors.find(handle);
    if (!state_->started || it == state_->cursors.end())
        return false;
    return it->second.table->codePage().canHold(character);
}

} // namespace velkaro::storage
