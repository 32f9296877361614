#include "data/table.h"

#include "data/data_source.h"
#include "data/dataset_messages.h"
#include "data/engine_error.h"
#include "data/field.h"
#include "data/field_type_name.h"
#include "data/password_prompt.h"
#include "data/table_definitions.h"

#include <QMetaMethod>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace velkaro {

using storage::LockMode;
using storage::ReadDirection;
using storage::ResultCode;
namespace Result = storage::Result;

namespace {

// The language identifier the engine is started with.
constexpr std::string_view kEngineLanguage = "0009";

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

// Answers of a read that only say there is no record there.
bool IsNoRecord(ResultCode code)
{
    return code == Result::BeginningOfTable || code == Result::EndOfTable || code == Result::NoCurrentRecord ||
           code == Result::RecordNotFound;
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

TTable::TTable(QObject* parent) : QObject(parent) {}

TTable::TTable(storage::Engine& engine, QObject* parent) : QObject(parent), engine_(&engine) {}

TTable::~TTable()
{
    // Views and data sources may be half gone by now: close without notices.
    for (TDataSource* source : dataSources_)
        source->forgetDataSet();
    dataSources_.clear();
    releaseHandles();
    for (TField* field : fields_)
        field->forgetDataSet();
}

// ---- settings ----

void TTable::setTableName(const QString& name)
{
    if (name == tableName_)
        return;
    checkInactive();
    tableName_ = name;
}

void TTable::setDatabaseName(const QString& name)
{
    if (name == databaseName_)
        return;
    checkInactive();
    databaseName_ = name;
}

void TTable::setReadOnly(bool value)
{
    if (value == readOnly_)
        return;
    checkInactive();
    readOnly_ = value;
}

void TTable::setExclusive(bool value)
{
    if (value == exclusive_)
        return;
    checkInactive();
    exclusive_ = value;
}

void TTable::setIndexName(const QString& name)
{
    if (name == indexName_)
        return;
    checkInactive();
    indexName_ = name;
}

QVariantList TTable::fieldDefs() const
{
    return fieldDefs_;
}

void TTable::setFieldDefs(const QVariantList& items)
{
    checkInactive();
    CheckFieldDefItems(items);
    fieldDefs_ = items;
}

QVariantList TTable::indexDefs() const
{
    return active() ? IndexDefItemsOf(description_) : indexDefs_;
}

void TTable::setIndexDefs(const QVariantList& items)
{
    checkInactive();
    CheckIndexDefItems(items);
    indexDefs_ = items;
}

bool TTable::bindOnCalcFields(QObject* receiver, const QByteArray& methodName)
{
    if (!receiver)
        return false;
    const QMetaObject* meta = receiver->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != methodName || method.parameterCount() != 1)
            continue;
        // A receiver whose header only declared TTable gives the type by name alone.
        const QByteArray type = method.parameterTypeName(0);
        if (method.parameterMetaType(0) != QMetaType::fromType<TTable*>() && type != "velkaro::TTable*" &&
            type != "TTable*")
            continue;
        QPointer<QObject> target(receiver);
        onCalcFields_ = [target, method](TTable* table) {
            if (target)
                method.invoke(target.data(), Qt::DirectConnection, Q_ARG(velkaro::TTable*, table));
        };
        return true;
    }
    return false;
}

void TTable::loaded()
{
    loading_ = false;
    if (!activeWhenLoaded_)
        return;
    activeWhenLoaded_ = false;
    try {
        open();
    } catch (...) {
        if (!active())
            throw;
        failureAfterLoading_ = std::current_exception();
    }
}

std::exception_ptr TTable::takeFailureAfterLoading()
{
    return std::exchange(failureAfterLoading_, nullptr);
}

void TTable::setActive(bool value)
{
    if (loading_) {
        activeWhenLoaded_ = value;
        return;
    }
    if (value)
        open();
    else
        close();
}

void TTable::checkActive() const
{
    if (!active())
        throw error(messages::kClosedDataSet);
}

void TTable::checkInactive() const
{
    if (active())
        throw error(messages::kOpenDataSet);
}

EDatabaseError TTable::error(const QString& text) const
{
    const QString name = objectName();
    return EDatabaseError(name.isEmpty() ? text : QStringLiteral("%1: %2").arg(name, text));
}

// ---- fields and data sources ----

void TTable::addField(TField* field)
{
    if (std::find(fields_.begin(), fields_.end(), field) == fields_.end())
        fields_.push_back(field);
}

void TTable::removeField(TField* field)
{
    fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
}

TField* TTable::findField(const QString& name) const
{
    for (TField* field : fields_)
        if (field->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return field;
    return nullptr;
}

void TTable::addDataSource(TDataSource* source)
{
    if (std::find(dataSources_.begin(), dataSources_.end(), source) == dataSources_.end())
        dataSources_.push_back(source);
}

void TTable::removeDataSource(TDataSource* source)
{
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
}

template <typename Notice> void TTable::notifyViews(Notice notice)
{
    const std::vector<TDataSource*> sources = dataSources_;
    try {
        for (TDataSource* source : sources)
            if (std::find(dataSources_.begin(), dataSources_.end(), source) != dataSources_.end())
                source->notify(notice);
    } catch (...) {
        // A view's failure leaves the operation in place of what its reads kept, which must
        // not wait for a later operation.
        pending_ = nullptr;
        throw;
    }
}

void TTable::setState(TDataSetState state)
{
    if (state == state_)
        return;
    state_ = state;
    modified_ = false;
    notifyViews([](DataSetView& view) { view.stateChanged(); });
}

// ---- opening and closing ----

void TTable::open()
{
    if (active())
        return;
    if (!engine_)
        throw error(messages::kNoEngine);
    pending_ = nullptr;
    try {
        openCursor();
        bindFields();
        // From now on the definitions describe the actual file.
        fieldDefs_ = FieldDefItemsOf(description_);
        bufferCount_ = wantedBufferCount();
        records_.clear();
        active_ = 0;
        storage::ResultCode code = engine_->setToBegin(cursor_);
        CheckEngine(*engine_, code);
        // The records are read in the browse state, so that the calculation's own state
        // switch has a state to return to; the views hear of it once the window is filled.
        state_ = dsBrowse;
        fillForward();
        bof_ = true;
        eof_ = records_.empty();
    } catch (...) {
        state_ = dsInactive;
        records_.clear();
        active_ = 0;
        bof_ = eof_ = true;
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
        const ResultCode code = engine.start(kEngineLanguage);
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
                throw ENoResultSet(messages::kCursorHandle);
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
            throw error(messages::kFieldNotFound.arg(field->fieldName()));
        const storage::FieldType type = description_.fields[number - 1].type;
        if (!field->suitsType(type))
            throw error(messages::kTypeMismatch.arg(field->fieldName(), field->typeName(), FieldTypeName(type)));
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
    records_.clear();
    active_ = 0;
    bof_ = eof_ = true;
    canModify_ = false;
    calculating_ = nullptr;
    pending_ = nullptr;
    setState(dsInactive);
}

// ---- the record window ----

int TTable::wantedBufferCount() const
{
    int wanted = 1;
    for (const TDataSource* source : dataSources_)
        wanted = std::max(wanted, source->recordsWanted());
    return wanted;
}

void TTable::updateBufferCount()
{
    const int wanted = wantedBufferCount();
    if (wanted == bufferCount_)
        return;
    bufferCount_ = wanted;
    if (!active())
        return;
    // A view asks from within a notice of a running operation (the grid answers the open's
    // notice with its row count): what that operation's reads kept stays kept, for the
    // operation to raise once its notices are given. Only a failure of the reads made here is
    // raised here.
    const bool keptByRunningOperation = static_cast<bool>(pending_);
    const int heldBefore = heldCount();
    if (heldCount() > bufferCount_) {
        // Keep the records from the first shown one (views show the window from its first
        // place), but never lose the current record.
        const int firstKept = std::max(0, active_ - bufferCount_ + 1);
        records_.erase(records_.begin() + firstKept + bufferCount_, records_.end());
        records_.erase(records_.begin(), records_.begin() + firstKept);
        active_ -= firstKept;
    }
    if (!records_.empty()) {
        fillForward();
        fillBackward();
    }
    if (heldCount() != heldBefore)
        notifyViews([](DataSetView& view) { view.dataChanged(); });
    if (!keptByRunningOperation)
        raisePending();
}

std::int32_t TTable::sequenceNumber() const
{
    const HeldRecord* record = state_ == dsCalcFields && calculating_ ? calculating_
                               : records_.empty()                     ? nullptr
                                                                      : &records_[active_];
    return record ? record->sequenceNumber : -1;
}

std::int32_t TTable::recordCount()
{
    checkActive();
    std::uint32_t count = 0;
    if (engine_->recordCount(cursor_, count) != Result::Ok)
        return -1;
    return static_cast<std::int32_t>(count);
}

HeldRecord TTable::newRecord(HeldRecordKind kind, const storage::PositionMarker& marker)
{
    HeldRecord record;
    CheckEngine(*engine_, engine_->blankRecord(cursor_, record.data));
    record.calculated.assign(calculatedCount_, CalculatedValue{});
    record.kind = kind;
    record.marker = marker;
    record.sequenceNumber = -1;
    return record;
}

void TTable::keepPending(std::exception_ptr error)
{
    if (!pending_)
        pending_ = std::move(error);
}

void TTable::keepPendingEngineError(ResultCode code)
{
    if (!pending_)
        pending_ = std::make_exception_ptr(MakeEngineError(*engine_, code));
}

void TTable::raisePending()
{
    if (pending_) {
        std::exception_ptr error = std::move(pending_);
        pending_ = nullptr;
        std::rethrow_exception(error);
    }
}

ResultCode TTable::fetch(ReadDirection direction, LockMode lock, HeldRecord& record)
{
    std::int32_t sequence = -1;
    const ResultCode code = engine_->readRecord(cursor_, direction, lock, record.data, record.marker, sequence);
    if (code != Result::Ok) {
        if (!IsNoRecord(code))
            keepPendingEngineError(code);
        return code;
    }
    record.sequenceNumber = sequence;
    record.kind = HeldRecordKind::Stored;
    record.calculated.assign(calculatedCount_, CalculatedValue{});
    calculate(record);
    return Result::Ok;
}

// The cursor so that reading next gives the record after `record`.
void TTable::positionAfter(const HeldRecord& record)
{
    switch (record.kind) {
    case HeldRecordKind::Stored:
        // A record deleted elsewhere leaves the cursor between its neighbours, which suits.
        engine_->setToMarker(cursor_, record.marker);
        break;
    case HeldRecordKind::Inserted:
        if (record.marker.empty())
            engine_->setToBegin(cursor_);
        else
            engine_->setBeforeMarker(cursor_, record.marker);
        break;
    case HeldRecordKind::Appended:
        engine_->setToEnd(cursor_);
        break;
    }
}

// The cursor so that reading prior gives the record before `record`.
void TTable::positionBefore(const HeldRecord& record)
{
    positionAfter(record); // the same places: a new record has no position of its own
}

void TTable::fillForward()
{
    if (!records_.empty())
        positionAfter(records_.back());
    while (heldCount() < bufferCount_) {
        HeldRecord record;
        if (fetch(ReadDirection::Next, LockMode::NoLock, record) != Result::Ok)
            break;
        records_.push_back(std::move(record));
    }
}

void TTable::fillBackward()
{
    if (!records_.empty())
        positionBefore(records_.front());
    while (heldCount() < bufferCount_) {
        HeldRecord record;
        if (fetch(ReadDirection::Prior, LockMode::NoLock, record) != Result::Ok)
            break;
        const bool wasEmpty = records_.empty();
        records_.insert(records_.begin(), std::move(record));
        if (!wasEmpty)
            ++active_;
    }
}

void TTable::reReadAround(int place)
{
    records_.clear();
    active_ = 0;
    HeldRecord record;
    if (fetch(ReadDirection::Current, LockMode::NoLock, record) != Result::Ok &&
        fetch(ReadDirection::Next, LockMode::NoLock, record) != Result::Ok &&
        fetch(ReadDirection::Prior, LockMode::NoLock, record) != Result::Ok) {
        bof_ = eof_ = true;
        notifyViews([](DataSetView& view) { view.dataChanged(); });
        raisePending();
        return;
    }
    records_.push_back(std::move(record));
    bof_ = eof_ = false;

    positionBefore(records_.front());
    for (int i = 0; i < place && heldCount() < bufferCount_; ++i) {
        HeldRecord prior;
        if (fetch(ReadDirection::Prior, LockMode::NoLock, prior) != Result::Ok)
            break;
        records_.insert(records_.begin(), std::move(prior));
        ++active_;
    }
    fillForward();
    fillBackward();
    notifyViews([](DataSetView& view) { view.dataChanged(); });
    raisePending();
}

// ---- the value calculation ----

void TTable::calculate(HeldRecord& record)
{
    record.clearCalculated();
    if (!onCalcFields_)
        return;
    const TDataSetState previous = state_;
    HeldRecord* const previousRecord = calculating_;
    state_ = dsCalcFields;
    calculating_ = &record;
    try {
        onCalcFields_(this);
    } catch (...) {
        record.clearCalculated();
        keepPending(std::current_exception());
    }
    state_ = previous;
    calculating_ = previousRecord;
}

void TTable::calculateCurrent()
{
    HeldRecord& record = records_[active_];
    record.clearCalculated();
    if (!onCalcFields_)
        return;
    try {
        onCalcFields_(this);
    } catch (...) {
        record.clearCalculated();
        throw;
    }
}

// ---- field values ----

HeldRecord* TTable::recordForReading() const
{
    auto* self = const_cast<TTable*>(this);
    if (state_ == dsCalcFields && calculating_)
        return calculating_;
    if (records_.empty())
        return nullptr;
    if (drawingPlace_ >= 0 && drawingPlace_ < heldCount())
        return &self->records_[drawingPlace_];
    return &self->records_[active_];
}

HeldRecord* TTable::recordForWriting()
{
    if (state_ == dsCalcFields && calculating_)
        return calculating_;
    if (records_.empty())
        return nullptr;
    return &records_[active_];
}

storage::FieldValue TTable::fieldValue(const TField& field) const
{
    storage::FieldValue value;
    const HeldRecord* record = active() ? recordForReading() : nullptr;
    if (!record)
        return value;
    if (field.isCalculated()) {
        const int slot = field.calculatedSlot();
        if (slot >= 0 && slot < static_cast<int>(record->calculated.size()) && !record->calculated[slot].null) {
            value.blank = false;
            value.number = record->calculated[slot].value;
            if (value.number >= -2147483648.0 && value.number <= 2147483647.0)
                value.integer = static_cast<std::int32_t>(value.number);
        }
        return value;
    }
    CheckEngine(*engine_, engine_->getField(cursor_, record->data, field.fieldNumber(), value));
    return value;
}

void TTable::setFieldValue(TField& field, const storage::FieldValue& value)
{
    const bool editing = state_ == dsEdit || state_ == dsInsert;
    if (field.isCalculated()) {
        HeldRecord* record = editing || state_ == dsCalcFields ? recordForWriting() : nullptr;
        if (!record)
            throw error(messages::kNotInEditMode);
        const int slot = field.calculatedSlot();
        if (slot >= 0 && slot < static_cast<int>(record->calculated.size()))
            record->calculated[slot] = CalculatedValue{value.blank, value.blank ? 0.0 : value.number};
        if (editing)
            notifyViews([&field](DataSetView& view) { view.fieldChanged(&field); });
        return;
    }
    if (!editing)
        throw error(messages::kNotInEditMode);
    HeldRecord& record = records_[active_];
    CheckEngine(*engine_, engine_->putField(cursor_, record.data, field.fieldNumber(), value));
    modified_ = true;
    // Every assignment recalculates, so the views see the value of the unposted record. The
    // stored value stays written when the calculation fails, and the views hear of it first.
    std::exception_ptr calculationError;
    if (autoCalcFields_) {
        try {
            calculateCurrent();
        } catch (...) {
            calculationError = std::current_exception();
        }
    }
    notifyViews([&field](DataSetView& view) { view.fieldChanged(&field); });
    if (calculationError)
        std::rethrow_exception(calculationError);
}

std::string TTable::storableText(const std::string& utf8)
{
    if (!active())
        return utf8;
    std::string tableText;
    CheckEngine(*engine_, engine_->toTableText(cursor_, utf8, true, tableText));
    std::string back;
    CheckEngine(*engine_, engine_->fromTableText(cursor_, tableText, back));
    return back;
}

bool TTable::canHoldCharacter(char32_t character) const
{
    if (!active())
        return true;
    return engine_->canHold(cursor_, character);
}

// ---- moving ----

void TTable::first()
{
    checkActive();
    leaveEditing();
    pending_ = nullptr;
    records_.clear();
    active_ = 0;
    CheckEngine(*engine_, engine_->setToBegin(cursor_));
    fillForward();
    bof_ = true;
    eof_ = records_.empty();
    notifyViews([](DataSetView& view) { view.dataChanged(); });
    raisePending();
}

void TTable::last()
{
    checkActive();
    leaveEditing();
    pending_ = nullptr;
    records_.clear();
    active_ = 0;
    CheckEngine(*engine_, engine_->setToEnd(cursor_));
    fillBackward();
    active_ = records_.empty() ? 0 : heldCount() - 1;
    eof_ = true;
    bof_ = records_.empty();
    notifyViews([](DataSetView& view) { view.dataChanged(); });
    raisePending();
}

int TTable::moveBy(int distance)
{
    checkActive();
    leaveEditing();
    if (distance == 0 || (distance > 0 && eof_) || (distance < 0 && bof_))
        return 0;
    pending_ = nullptr;
    bof_ = eof_ = false;
    const int heldBefore = heldCount();
    int shift = 0;
    int moved = 0;
    if (distance > 0) {
        while (moved < distance) {
            if (active_ < heldCount() - 1) {
                ++active_;
            } else {
                HeldRecord record;
                if (records_.empty())
                    engine_->setToBegin(cursor_);
                else
                    positionAfter(records_.back());
                const ResultCode code = fetch(ReadDirection::Next, LockMode::NoLock, record);
                if (code != Result::Ok) {
                    eof_ = IsNoRecord(code); // a failed read is no end of the table
                    break;
                }
                records_.push_back(std::move(record));
                if (heldCount() > bufferCount_) {
                    records_.erase(records_.begin());
                    --shift;
                }
                active_ = heldCount() - 1;
            }
            ++moved;
        }
    } else {
        while (moved > distance) {
            if (active_ > 0) {
                --active_;
            } else {
                HeldRecord record;
                if (records_.empty())
                    engine_->setToEnd(cursor_);
                else
                    positionBefore(records_.front());
                const ResultCode code = fetch(ReadDirection::Prior, LockMode::NoLock, record);
                if (code != Result::Ok) {
                    bof_ = IsNoRecord(code);
                    break;
                }
                records_.insert(records_.begin(), std::move(record));
                if (heldCount() > bufferCount_) {
                    records_.pop_back();
                    ++shift;
                }
                active_ = 0;
            }
            --moved;
        }
    }
    if (heldCount() != heldBefore)
        notifyViews([](DataSetView& view) { view.dataChanged(); });
    else
        notifyViews([shift](DataSetView& view) { view.scrolled(shift); });
    raisePending();
    return moved;
}

void TTable::goToSequenceNumber(std::int32_t sequenceNumber)
{
    checkActive();
    leaveEditing();
    if (!records_.empty() && records_[active_].sequenceNumber == sequenceNumber)
        return;
    if (engine_->setToSequenceNumber(cursor_, sequenceNumber) != Result::Ok)
        return;
    pending_ = nullptr;
    reReadAround((bufferCount_ - 1) / 2);
}

// ---- changing ----

void TTable::leaveEditing()
{
    checkActive();
    notifyViews([](DataSetView& view) { view.leaveEditingCheck(); });
    if (state_ == dsEdit || state_ == dsInsert) {
        flush();
        if (modified_)
            post();
        else
            cancel();
    }
}

void TTable::flush()
{
    if (state_ != dsEdit && state_ != dsInsert)
        throw error(messages::kNotInEditMode);
    notifyViews([](DataSetView& view) { view.flush(); });
}

void TTable::edit()
{
    if (state_ == dsEdit || state_ == dsInsert)
        return;
    checkActive();
    if (records_.empty()) {
        insert();
        return;
    }
    leaveEditing();
    if (!canModify_)
        throw error(messages::kReadOnlyDataSet);
    pending_ = nullptr;
    HeldRecord& current = records_[active_];
    ResultCode code = engine_->setToMarker(cursor_, current.marker);
    CheckEngine(*engine_, code);
    HeldRecord locked;
    code = fetch(ReadDirection::Current, LockMode::WriteLock, locked);
    if (code != Result::Ok) {
        // Locked by another program, or gone: the table stays in browse.
        pending_ = nullptr;
        throw MakeEngineError(*engine_, code);
    }
    // The calculation already ran on the re-read record. When it failed, the edit still
    // begins (with no value shown), so that the user can correct the values that made it fail.
    records_[active_] = std::move(locked);
    setState(dsEdit);
    notifyViews([](DataSetView& view) { view.recordChanged(); });
    raisePending();
}

void TTable::insert()
{
    checkActive();
    leaveEditing();
    if (!canModify_)
        throw error(messages::kReadOnlyDataSet);
    const storage::PositionMarker marker = records_.empty() ? storage::PositionMarker{} : records_[active_].marker;
    HeldRecord record = newRecord(HeldRecordKind::Inserted, marker);
    if (records_.empty()) {
        records_.push_back(std::move(record));
        active_ = 0;
    } else {
        records_.insert(records_.begin() + active_, std::move(record));
        if (heldCount() > bufferCount_)
            records_.pop_back();
    }
    if (marker.empty())
        engine_->setToBegin(cursor_);
    else
        engine_->setBeforeMarker(cursor_, marker);
    setState(dsInsert);
    modified_ = false;
    notifyViews([](DataSetView& view) { view.dataChanged(); });
}

void TTable::append()
{
    checkActive();
    leaveEditing();
    if (!canModify_)
        throw error(messages::kReadOnlyDataSet);
    pending_ = nullptr;
    HeldRecord record = newRecord(HeldRecordKind::Appended, {});
    records_.clear();
    records_.push_back(std::move(record));
    active_ = 0;
    bof_ = false;
    eof_ = true;
    // Read the table's last records before the new one; the new record stays current.
    engine_->setToEnd(cursor_);
    while (heldCount() < bufferCount_) {
        HeldRecord prior;
        if (fetch(ReadDirection::Prior, LockMode::NoLock, prior) != Result::Ok)
            break;
        records_.insert(records_.begin(), std::move(prior));
        ++active_;
    }
    engine_->setToEnd(cursor_);
    setState(dsInsert);
    modified_ = false;
    notifyViews([](DataSetView& view) { view.dataChanged(); });
    raisePending();
}

void TTable::post()
{
    flush();
    for (TField* field : fields_)
        if (field->required() && !field->isCalculated() && field->isNull())
            throw EDatabaseError(messages::kFieldRequired.arg(field->displayLabel()));
    notifyViews([](DataSetView& view) { view.leaveEditingCheck(); });
    HeldRecord& record = records_[active_];
    if (state_ == dsEdit) {
        CheckEngine(*engine_, engine_->setToMarker(cursor_, record.marker));
        CheckEngine(*engine_, engine_->modifyRecord(cursor_, record.data, true));
    } else {
        CheckEngine(*engine_, engine_->insertRecord(cursor_, record.data));
    }
    const int place = active_;
    pending_ = nullptr;
    setState(dsBrowse);
    reReadAround(place);
}

void TTable::cancel()
{
    if (state_ != dsEdit && state_ != dsInsert)
        return;
    notifyViews([](DataSetView& view) { view.leaveEditingCheck(); });
    if (state_ != dsEdit && state_ != dsInsert)
        return; // a view finished the editing itself
    const HeldRecord& record = records_[active_];
    if (state_ == dsEdit) {
        engine_->setToMarker(cursor_, record.marker);
        engine_->releaseRecordLock(cursor_);
    } else if (record.kind == HeldRecordKind::Appended || record.marker.empty()) {
        if (record.kind == HeldRecordKind::Appended)
            engine_->setToEnd(cursor_);
        else
            engine_->setToBegin(cursor_);
    } else {
        engine_->setToMarker(cursor_, record.marker);
    }
    const int place = active_;
    pending_ = nullptr;
    setState(dsBrowse);
    reReadAround(place);
}

void TTable::deleteRecord()
{
    checkActive();
    if (state_ == dsInsert) {
        cancel();
        return;
    }
    if (records_.empty())
        throw error(messages::kEmptyDataSet);
    notifyViews([](DataSetView& view) { view.leaveEditingCheck(); });
    ResultCode code = engine_->setToMarker(cursor_, records_[active_].marker);
    if (code == Result::Ok)
        code = engine_->deleteRecord(cursor_);
    // Gone already (another program deleted it): the wish is fulfilled.
    if (code != Result::Ok && code != Result::RecordNotFound)
        throw MakeEngineError(*engine_, code);
    if (state_ == dsEdit)
        engine_->releaseRecordLock(cursor_);
    const int place = active_;
    pending_ = nullptr;
    setState(dsBrowse);
    reReadAround(place);
}

void TTable::refresh()
{
    checkActive();
    leaveEditing();
    pending_ = nullptr;
    const ResultCode code = engine_->reread(cursor_);
    if (code != Result::Ok)
        keepPendingEngineError(code);
    if (records_.empty())
        engine_->setToBegin(cursor_);
    else
        engine_->setToMarker(cursor_, records_[active_].marker);
    reReadAround(active_);
}

// ---- HeldRecordScope ----

HeldRecordScope::HeldRecordScope(const TTable& table, int place)
    : table_(const_cast<TTable&>(table)), previous_(table.drawingPlace_)
{
    table_.drawingPlace_ = place;
}

HeldRecordScope::~HeldRecordScope()
{
    table_.drawingPlace_ = previous_;
}

} // namespace velkaro
