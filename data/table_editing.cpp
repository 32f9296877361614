// TTable: the changes of records, each made to the current record in memory and reaching the
// file at post or delete: leave editing, flush, edit, insert, append, post, cancel, delete and
// refresh.
#include "data/table.h"

#include "data/dataset_messages.h"
#include "data/dataset_view.h"
#include "data/engine_error.h"
#include "data/field.h"

#include <exception>
#include <utility>

namespace velkaro {

using storage::LockMode;
using storage::ReadDirection;
using storage::ResultCode;
namespace Result = storage::Result;

// A blank record (every field null, no calculated value) of a new record.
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
        throw error(messages::NotInEditMode);
    notifyViews([](DataSetView& view) { view.flush(); });
}

void TTable::edit()
{
    if (state_ == dsEdit || state_ == dsInsert)
        return;
    checkActive();
    if (window_.empty()) {
        insert();
        return;
    }
    leaveEditing();
    if (!canModify_)
        throw error(messages::ReadOnlyDataSet);
    pending_ = nullptr;
    HeldRecord& current = window_.active();
    ResultCode code = engine_->setToMarker(cursor_, current.marker);
    CheckEngine(*engine_, code);
    HeldRecord locked;
    code = fetch(ReadDirection::Current, LockMode::WriteLock, locked);
    if (code != Result::Ok) {
        // Locked by another program, or gone: the table stays in browse.
        pending_ = nullptr;
        throw MakeEngineError(*engine_, code);
    }
    window_.active() = std::move(locked);
    if (pending_) {
        // The calculation on the re-read record failed: the edit does not begin. The lock goes,
        // the table stays in browse and shows the record as it was read now (without a value),
        // and the failure is raised.
        const std::exception_ptr failure = std::exchange(pending_, nullptr);
        engine_->setToMarker(cursor_, window_.active().marker);
        engine_->releaseRecordLock(cursor_);
        notifyViews([](DataSetView& view) { view.dataChanged(); });
        std::rethrow_exception(failure);
    }
    // The state becomes edit only once the calculation on the re-read record has run.
    setState(dsEdit);
    notifyViews([](DataSetView& view) { view.recordChanged(); });
    raisePending();
}

void TTable::insert()
{
    checkActive();
    leaveEditing();
    if (!canModify_)
        throw error(messages::ReadOnlyDataSet);
    const storage::PositionMarker marker = window_.empty() ? storage::PositionMarker{} : window_.active().marker;
    window_.insertNew(newRecord(HeldRecordKind::Inserted, marker));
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
        throw error(messages::ReadOnlyDataSet);
    pending_ = nullptr;
    // The table's last records are read before the new one, which stays current.
    HeldRecord appended = newRecord(HeldRecordKind::Appended, {});
    readInBurst([&] { window_.appendNew(std::move(appended), *this); });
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
            throw EDatabaseError(messages::FieldRequired.arg(field->displayLabel()));
    notifyViews([](DataSetView& view) { view.leaveEditingCheck(); });
    HeldRecord& record = window_.active();
    if (state_ == dsEdit) {
        CheckEngine(*engine_, engine_->setToMarker(cursor_, record.marker));
        CheckEngine(*engine_, engine_->modifyRecord(cursor_, record.data, true));
    } else {
        CheckEngine(*engine_, engine_->insertRecord(cursor_, record.data));
    }
    const int place = window_.activePlace();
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
    const HeldRecord& record = window_.active();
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
    const int place = window_.activePlace();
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
    if (window_.empty())
        throw error(messages::EmptyDataSet);
    notifyViews([](DataSetView& view) { view.leaveEditingCheck(); });
    ResultCode code = engine_->setToMarker(cursor_, window_.active().marker);
    if (code == Result::Ok)
        code = engine_->deleteRecord(cursor_);
    // Gone already (another program deleted it): the wish is fulfilled.
    if (code != Result::Ok && code != Result::RecordNotFound)
        throw MakeEngineError(*engine_, code);
    if (state_ == dsEdit)
        engine_->releaseRecordLock(cursor_);
    const int place = window_.activePlace();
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
    if (window_.empty())
        engine_->setToBegin(cursor_);
    else
        engine_->setToMarker(cursor_, window_.active().marker);
    reReadAround(window_.activePlace());
}

} // namespace velkaro
