// TTable: opening the table file through the storage engine (the engine's start, the open
// with its retries for reading only and for a password), binding the field objects, and
// closing.
#include "data/table.h"

#include "data/dataset_messages.h"
#include "data/engine_error.h"
#include "data/storage/engine.h"
#include "data/field.h"
#include "data/field_type_name.h"
#include "data/password_prompt.h"
#include "data/table_definitions.h"

#include <algorithm>

namespace velkaro {

using storage::ResultCode;
namespace Result = storage::Result;

namespace {

// The engine driver for a table name, chosen by its extension (letter case ignored). Table
// files (".db", or no extension) are the engine's native tables; any other extension names a
// driver of that name, which the engine refuses when it has none.
std::string DriverFor(const QString& tableName)
{
    const int dot = tableName.lastIndexOf(QLatin1Char('.'));
    const int slash = std::max(tableName.lastIndexOf(QLatin1Char('/')), tableName.lastIndexOf(QLatin1Char('\\')));
    const QString extension = dot > slash ? tableName.mid(dot + 1).toUpper() : QString();
    if (extension.isEmpty() || extension == QLatin1String("DB"))
        return "NATIVE";
    return extension.toStdString();
}

// The engine's password list, fed by the password prompt. Empty passwords never reach it.
class EnginePasswordList : public PasswordList {
public:
    explicit EnginePasswordList(storage::Engine& engine) : engine_(engine) {}
    void add(const QString& password) override
    {
        if (!password.isEmpty())
            engine_.addPassword(PasswordForEngine(password));
    }
    void remove(const QString& password) override
    {
        if (!password.isEmpty())
            engine_.removePassword(PasswordForEngine(password));
    }
    void removeAll() override { engine_.removeAllPasswords(); }

private:
    storage::Engine& engine_;
};

} // namespace

void TTable::open()
{
    if (active())
        return;
    if (!engine_)
        throw error(messages::NoEngine);
    pending_ = nullptr;
    try {
        openCursor();
        bindFields();
        // From now on the definitions describe the actual file.
        fieldDefs_ = FieldDefItemsOf(description_);
        window_.setBufferCount(wantedBufferCount());
        storage::ResultCode code = engine_->setToBegin(cursor_);
        CheckEngine(*engine_, code);
        // The records are read in the browse state, so that the calculation's own state
        // switch has a state to return to; the views hear of it once the window is filled.
        state_ = dsBrowse;
        readInBurst([this] { window_.readFirst(*this); });
    } catch (...) {
        state_ = dsInactive;
        window_.clear();
        releaseHandles();
        pending_ = nullptr;
        throw;
    }
    state_ = dsInactive;
    setState(dsBrowse);
    raisePending();
}

void TTable::openCursor()
{
    storage::Engine& engine = *engine_;
    if (!engine.isStarted()) {
        const ResultCode code = engine.start(storage::EngineLanguage);
        if (code != Result::Ok && code != Result::AlreadyStarted)
            throw MakeEngineStartError(code);
    }

    CheckEngine(engine, engine.openDatabase("", databaseName_.toStdString(), database_));

    const std::string name = tableName_.toStdString();
    const std::string driver = DriverFor(tableName_);
    const std::string index = defaultIndex_ ? indexName_.toStdString() : std::string();
    storage::OpenMode mode = readOnly_ ? storage::OpenMode::ReadOnly : storage::OpenMode::ReadWrite;
    const storage::ShareMode share = exclusive_ ? storage::ShareMode::Exclusive : storage::ShareMode::Shared;
    for (;;) {
        storage::CursorHandle cursor = -1;
        const ResultCode code = engine.openTable(database_, name, driver, index, mode, share, cursor);
        if (code == Result::Ok) {
            if (cursor < 0)
                throw ENoResultSet(messages::CursorHandleNotCreated);
            cursor_ = cursor;
            break;
        }
        if (code == Result::ReadableOnly && mode == storage::OpenMode::ReadWrite) {
            mode = storage::OpenMode::ReadOnly;
            continue;
        }
        if (code == Result::RightsNotSufficient) {
            // Composed now: what the prompt does with the engine replaces its last failure.
            EDBEngineError refusal = MakeEngineError(engine, code);
            EnginePasswordList passwords(engine);
            if (prompt_ && prompt_->askPassword(passwords))
                continue;
            throw refusal;
        }
        throw MakeEngineError(engine, code);
    }

    description_ = storage::TableDescription{};
    CheckEngine(engine, engine.describe(cursor_, description_));
    canModify_ = mode == storage::OpenMode::ReadWrite && !description_.readOnly && !description_.temporary &&
                 !readOnly_;
}

void TTable::bindFields()
{
    calculatedCount_ = 0;
    for (TField* field : fields_) {
        if (field->isCalculated()) {
            field->bind(0, calculatedCount_++);
            continue;
        }
        int number = 0;
        for (std::size_t i = 0; i < description_.fields.size(); ++i) {
            if (QString::fromStdString(description_.fields[i].name).compare(field->fieldName(), Qt::CaseInsensitive) ==
                0) {
                number = static_cast<int>(i) + 1;
                break;
            }
        }
        if (number == 0)
            throw error(messages::FieldNotFound.arg(field->fieldName()));
        const storage::FieldType type = description_.fields[number - 1].type;
        if (!field->suitsType(type))
            throw error(messages::TypeMismatch.arg(field->fieldName(), field->typeName(), FieldTypeName(type)));
        field->bind(number, -1);
    }
}

void TTable::releaseHandles()
{
    if (!engine_)
        return;
    if (cursor_ >= 0)
        engine_->closeCursor(cursor_);
    cursor_ = -1;
    if (database_ >= 0)
        engine_->closeDatabase(database_);
    database_ = -1;
}

void TTable::close()
{
    if (!active())
        return;
    releaseHandles();
    window_.clear();
    canModify_ = false;
    calculating_ = nullptr;
    pending_ = nullptr;
    setState(dsInactive);
}

} // namespace velkaro
