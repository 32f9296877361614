// TTable: reading records into the record window through the table's cursor, with the value
// calculation as each record enters it and the errors kept until the views heard of the
// change, and the moves through the records.
#include "data/table.h"

#include "data/dataset_view.h"
#include "data/engine_error.h"
#include "data/read_burst.h"

namespace velkaro {

using storage::LockMode;
using storage::ReadDirection;
using storage::ResultCode;
namespace Result = storage::Result;

namespace {

// Answers of a read that only say there is no record there.
bool IsNoRecord(ResultCode code)
{
    return code == Result::BeginningOfTable || code == Result::EndOfTable || code == Result::NoCurrentRecord ||
           code == Result::RecordNotFound;
}

} // namespace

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

// ---- the cursor as the record window's source ----

void TTable::readInBurst(const std::function<void()>& work)
{
    // Ends the burst however the work ends; what the window's reads kept is raised later.
    struct Burst {
        TTable& table;
        bool outer;
        EngineReadBurst engine;
        ~Burst()
        {
            table.inReadBurst_ = outer;
            table.cursorOnMarker_ = false;
        }
    } burst{*this, inReadBurst_, EngineReadBurst(*engine_, cursor_)};
    inReadBurst_ = true;
    cursorOnMarker_ = false;
    burstCount_ = -1;
    work();
    // Inside the burst the count costs nothing: the burst's hold and check of the file serve,
    // and the hold kept others' changes out while the work read. Asked after the work, which
    // may have found that the header claims more records than the file holds. Without a
    // burst it would be a locked read of its own, left to whoever asks. (What the work's
    // failures say was composed as they happened: this call replaces the engine's last.)
    std::uint32_t count = 0;
    if (burst.engine.began() && engine_->recordCount(cursor_, count) == Result::Ok)
        burstCount_ = static_cast<std::int32_t>(count);
}

void TTable::leaveEditingThen(const std::function<void()>& work)
{
    if (state_ != dsEdit && state_ != dsInsert) {
        leaveEditing();
        work();
        return;
    }
    readInBurst([&] {
        leaveEditing();
        work();
    });
}

void TTable::readAsOne(const std::function<void()>& action)
{
    checkActive();
    readInBurst(action);
}

TTable::ReadBurst::ReadBurst(TTable& table) : table_(table)
{
    table_.checkActive();
    if (table_.engine_->beginReadBurst(table_.cursor_) == Result::Ok)
        cursor_ = table_.cursor_;
}

TTable::ReadBurst::~ReadBurst()
{
    // A table closed meanwhile closed the cursor, and the burst with it.
    if (cursor_ != -1 && table_.active() && table_.cursor_ == cursor_)
        table_.engine_->endReadBurst(cursor_);
}

void TTable::setToBegin()
{
    cursorOnMarker_ = false;
    engine_->setToBegin(cursor_);
}

void TTable::setToEnd()
{
    cursorOnMarker_ = false;
    engine_->setToEnd(cursor_);
}

// Next and prior read around the same place: a new record has no position of its own.
void TTable::setAt(const HeldRecord& record)
{
    const bool standsThere = cursorOnMarker_ && record.kind == HeldRecordKind::Stored && record.marker == cursorMarker_;
    cursorOnMarker_ = false;
    switch (record.kind) {
    case HeldRecordKind::Stored:
        // The cursor stands on the record already when the burst's last read gave it.
        if (standsThere) {
            cursorOnMarker_ = true;
            break;
        }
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

ReadOutcome TTable::read(ReadDirection direction, HeldRecord& record)
{
    const ResultCode code = fetch(direction, LockMode::NoLock, record);
    cursorOnMarker_ = inReadBurst_ && code == Result::Ok;
    if (cursorOnMarker_)
        cursorMarker_.assign(record.marker.begin(), record.marker.end());
    if (code == Result::Ok)
        return ReadOutcome::Read;
    return IsNoRecord(code) ? ReadOutcome::NoRecord : ReadOutcome::Failed;
}

void TTable::reReadAround(int place)
{
    readInBurst([this, place] { window_.reReadAround(place, *this); });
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
    HeldRecord& record = window_.active();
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

// ---- moving ----

void TTable::first()
{
    checkActive();
    leaveEditingThen([this] {
        pending_ = nullptr;
        window_.clear();
        CheckEngine(*engine_, engine_->setToBegin(cursor_));
        readInBurst([this] { window_.readFirst(*this); });
    });
    notifyViews([](DataSetView& view) { view.dataChanged(); });
    raisePending();
}

void TTable::last()
{
    checkActive();
    leaveEditingThen([this] {
        pending_ = nullptr;
        window_.clear();
        CheckEngine(*engine_, engine_->setToEnd(cursor_));
        readInBurst([this] { window_.readLast(*this); });
    });
    notifyViews([](DataSetView& view) { view.dataChanged(); });
    raisePending();
}

int TTable::moveBy(int distance)
{
    checkActive();
    bool moving = false;
    RecordWindow::Move move;
    leaveEditingThen([&] {
        if (!window_.canMoveBy(distance))
            return;
        moving = true;
        pending_ = nullptr;
        readInBurst([&] { move = window_.moveBy(distance, *this); });
    });
    if (!moving)
        return 0;
    if (move.countChanged)
        notifyViews([](DataSetView& view) { view.dataChanged(); });
    else
        notifyViews([shift = move.shift](DataSetView& view) { view.scrolled(shift); });
    raisePending();
    return move.moved;
}

void TTable::goToSequenceNumber(std::int32_t sequenceNumber)
{
    checkActive();
    leaveEditing();
    if (!window_.empty() && window_.active().sequenceNumber == sequenceNumber)
        return;
    // Finding the record and reading the window around it share one burst.
    bool found = false;
    pending_ = nullptr;
    readInBurst([&] {
        found = engine_->setToSequenceNumber(cursor_, sequenceNumber) == Result::Ok;
        if (found)
            window_.reReadAround(window_.middlePlace(), *this);
    });
    if (!found) {
        pending_ = nullptr;
        return;
    }
    notifyViews([](DataSetView& view) { view.dataChanged(); });
    raisePending();
}

} // namespace velkaro
