// TTable: the settings, loading from a window definition, the field objects and data sources
// bound to the table, its notices and state, the size of its record window, and the values
// the field objects read and write.
#include "data/table.h"

#include "data/data_source.h"
#include "data/dataset_messages.h"
#include "data/engine_error.h"
#include "data/field.h"
#include "data/table_definitions.h"

#include <QMetaMethod>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace velkaro {

namespace Result = storage::Result;

TTable::TTable(QObject* parent) : QObject(parent) {}

TTable::TTable(storage::Engine& engine, QObject* parent) : QObject(parent), engine_(&engine) {}

TTable::~TTable()
{
    // Views and data sources may be half gone by now: close without notices.
    for (TDataSource* source : dataSources_)
        source->forgetDataSet();
    // With the list empty, notifyViews has nobody left to call while the handles are released.
    dataSources_.clear();
    releaseHandles();
    for (TField* field : fields_)
        field->forgetDataSet();
}

// ---- settings ----

void TTable::setTableName(const QString& name)
{
    // Compared before the check, so giving an open table the name it already has is accepted; a
    // different name throws. The next four setters work alike.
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
    // An open table answers from its description; the list given to setIndexDefs comes back into
    // view once it is closed.
    return active() ? IndexDefItemsOf(description_) : indexDefs_;
}

void TTable::setIndexDefs(const QVariantList& items)
{
    checkInactive();
    CheckIndexDefItems(items);
    indexDefs_ = items;
}

// Looks for the handler by name through the receiver's meta-object, inherited methods included,
// and takes the first that has one parameter of type TTable*. On false, a handler bound earlier
// stays bound.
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
        // The receiver may be destroyed before the table; the pointer is then null and the handler
        // does nothing.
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
    // Cleared before opening, so a later call does not try again after a failure.
    activeWhenLoaded_ = false;
    try {
        open();
    } catch (...) {
        // Two failures are told apart: one that leaves the table closed is thrown, while one that
        // leaves it open is kept for takeFailureAfterLoading to give out once.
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
    // While a definition loads, the value is just noted and the last one counts. Opening at once
    // would make the setters of properties that come later throw.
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
        throw error(messages::ClosedDataSet);
}

void TTable::checkInactive() const
{
    if (active())
        throw error(messages::OpenDataSet);
}

// Builds the exception for the caller to throw; a table named Table1 gives "Table1: text", one
// without a name the text alone.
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

// Goes through a copy, because a notice may add or remove data sources. One removed before its
// turn is skipped, as its pointer may be dead, and one added meanwhile gets no notice in this
// round.
void TTable::notifyViews(const std::function<void(DataSetView&)>& notice)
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
    // Both members are set before the notice, so a view that asks sees the new state. A call with
    // the present state returns above and leaves modified_ as it was.
    state_ = state;
    modified_ = false;
    notifyViews([](DataSetView& view) { view.stateChanged(); });
}

// ---- the size of the record window ----

int TTable::wantedBufferCount() const
{
    // At least one record even without data sources; otherwise the largest wish counts, so sources
    // wanting 1 and 12 records give 12.
    int wanted = 1;
    for (const TDataSource* source : dataSources_)
        wanted = std::max(wanted, source->recordsWanted());
    return wanted;
}

void TTable::updateBufferCount()
{
    const int wanted = wantedBufferCount();
    if (wanted == window_.bufferCount())
        return;
    // A closed table has no records to read, so just the size is stored, without a notice.
    if (!active()) {
        window_.setBufferCount(wanted);
        return;
    }
    // A view asks from within a notice of a running operation (the grid answers the open's
    // notice with its row count): what that operation's reads kept stays kept, for the
    // operation to raise once its notices are given. Only a failure of the reads made here is
    // raised here.
    const bool keptByRunningOperation = static_cast<bool>(pending_);
    bool resized = false;
    readInBurst([&] { resized = window_.resize(wanted, *this); });
    if (resized)
        notifyViews([](DataSetView& view) { view.dataChanged(); });
    if (!keptByRunningOperation)
        raisePending();
}

std::int32_t TTable::sequenceNumber() const
{
    // During a calculation this is the record being calculated, which need not be the active one;
    // -1 means there is none.
    const HeldRecord* record = state_ == dsCalcFields && calculating_ ? calculating_
                               : window_.empty()                      ? nullptr
                                                                      : &window_.active();
    return record ? record->sequenceNumber : -1;
}

std::int32_t TTable::recordCount()
{
    checkActive();
    std::uint32_t count = 0;
    // A closed table throws above, but an engine failure here is answered with -1.
    if (engine_->recordCount(cursor_, count) != Result::Ok)
        return -1;
    return static_cast<std::int32_t>(count);
}

// ---- field values ----

HeldRecord* TTable::recordForReading() const
{
    auto* self = const_cast<TTable*>(this);
    if (state_ == dsCalcFields && calculating_)
        return calculating_;
    if (self->window_.empty())
        return nullptr;
    // A place inside the window makes the fields answer for that record instead of the active one;
    // any other value, such as a negative one, is ignored.
    if (drawingPlace_ >= 0 && drawingPlace_ < heldCount())
        return &self->window_.at(drawingPlace_);
    return &self->window_.active();
}

// Unlike recordForReading, this pays no heed to drawingPlace_: a write goes to the record under
// calculation or to the active one.
HeldRecord* TTable::recordForWriting()
{
    if (state_ == dsCalcFields && calculating_)
        return calculating_;
    if (window_.empty())
        return nullptr;
    return &window_.active();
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
            // Converting a double outside the 32-bit range is undefined, so integer is left alone
            // then: 3.7 gives 3, while 3000000000.0 is found in number only. NaN fails both
            // comparisons.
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
        // Calculated fields may also be written while the table is calculating, stored fields only
        // in edit or insert state.
        HeldRecord* record = editing || state_ == dsCalcFields ? recordForWriting() : nullptr;
        if (!record)
            throw error(messages::NotInEditMode);
        const int slot = field.calculatedSlot();
        if (slot >= 0 && slot < static_cast<int>(record->calculated.size()))
            record->calculated[slot] = CalculatedValue{value.blank, value.blank ? 0.0 : value.number};
        // No notice goes out here for values set during a calculation; when an assignment to a
        // stored field caused it, the notice at the end of this method follows.
        if (editing)
            notifyViews([&field](DataSetView& view) { view.fieldChanged(&field); });
        return;
    }
    if (!editing)
        throw error(messages::NotInEditMode);
    HeldRecord& record = window_.active();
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

// Sends the text into the table's code page and back, so the caller gets what the table would
// hold: a character the page lacks comes back as a question mark.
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
    // Without an open table there is no code page to ask, so nothing is refused.
    if (!active())
        return true;
    return engine_->canHold(cursor_, character);
}

} // namespace velkaro
