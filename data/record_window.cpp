/*
 * Slides a bounded run of table records along a RecordSource, trading records at either end as the
 * active place moves. readFirst, readLast, reReadAround and appendNew drop the held records and
 * build a new run, while moveBy, resize and insertNew change the run in place. fillForward and
 * fillBackward top it up until the buffer count is reached or a read brings no record. When
 * records are held, both first place the source at the outer one, since an earlier read may have
 * left it elsewhere.
 */
#include "data/record_window.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace velkaro {

using storage::ReadDirection;

// The reference points into the vector, so a call that adds or drops records can leave it
// dangling.
HeldRecord& RecordWindow::active()
{
    assert(!records_.empty());
    return records_[active_];
}

const HeldRecord& RecordWindow::active() const
{
    assert(!records_.empty());
    return records_[active_];
}

HeldRecord& RecordWindow::at(int place)
{
    assert(place >= 0 && place < heldCount());
    return records_[place];
}

const HeldRecord& RecordWindow::at(int place) const
{
    assert(place >= 0 && place < heldCount());
    return records_[place];
}

void RecordWindow::setBufferCount(int count)
{
    assert(count >= 1);
    assert(records_.empty());
    bufferCount_ = count;
    checkInvariants();
}

void RecordWindow::clear()
{
    records_.clear();
    active_ = 0;
    bof_ = eof_ = true;
    checkInvariants();
}

void RecordWindow::readFirst(RecordSource& source)
{
    clear();
    fillForward(source);
    bof_ = true;
    eof_ = records_.empty();
    checkInvariants();
}

void RecordWindow::readLast(RecordSource& source)
{
    clear();
    fillBackward(source);
    active_ = records_.empty() ? 0 : heldCount() - 1;
    eof_ = true;
    bof_ = records_.empty();
    checkInvariants();
}

bool RecordWindow::resize(int count, RecordSource& source)
{
    assert(count >= 1);
    bufferCount_ = count;
    const int heldBefore = heldCount();
    if (heldCount() > bufferCount_) {
        // With places 0 to 4 held, active place 3 and a new count of 2, firstKept is 2: places 2
        // and 3 stay and the active place becomes 1. With active place 1 it is 0, and places 0 and
        // 1 stay.
        const int firstKept = std::max(0, active_ - bufferCount_ + 1);
        // The tail goes first, while firstKept still counts from the old beginning.
        records_.erase(records_.begin() + firstKept + bufferCount_, records_.end());
        records_.erase(records_.begin(), records_.begin() + firstKept);
        active_ -= firstKept;
    }
    if (!records_.empty()) {
        // After a cut the window is exactly full, so neither call reads a record. A failed read
        // ends a fill just as the table's end does.
        fillForward(source);
        fillBackward(source);
    }
    checkInvariants();
    return heldCount() != heldBefore;
}

bool RecordWindow::canMoveBy(int distance) const
{
    // The flags tell that an end was met, not that the active record is the outermost one. Having
    // moved back onto the first record, BOF is still clear; the next move backwards finds no
    // record and sets it. An empty window has both flags set and so cannot move.
    return distance != 0 && !(distance > 0 && eof_) && !(distance < 0 && bof_);
}

RecordWindow::Move RecordWindow::moveBy(int distance, RecordSource& source)
{
    assert(canMoveBy(distance));
    // Cleared only after canMoveBy has looked at them. A move that goes its full distance leaves
    // both clear.
    bof_ = eof_ = false;
    const int heldBefore = heldCount();
    Move move;
    if (distance > 0) {
        while (move.moved < distance) {
            if (active_ < heldCount() - 1) {
                ++active_;
            } else {
                HeldRecord record;
                if (records_.empty())
                    source.setToBegin();
                else
                    source.setAt(records_.back());
                const ReadOutcome outcome = source.read(ReadDirection::Next, record);
                if (outcome != ReadOutcome::Read) {
                    eof_ = outcome == ReadOutcome::NoRecord; // a failed read is no end of the table
                    break;
                }
                records_.push_back(std::move(record));
                // In a full window of 3 with the last record active, moving by 2 reads two records
                // and drops two: moved is 2, shift is -2 and the active place stays 2.
                if (heldCount() > bufferCount_) {
                    records_.erase(records_.begin());
                    --move.shift;
                }
                // Set after the drop, so that it is the new record's place in the shifted window.
                active_ = heldCount() - 1;
            }
            ++move.moved;
        }
    } else {
        while (move.moved > distance) {
            if (active_ > 0) {
                --active_;
            } else {
                HeldRecord record;
                if (records_.empty())
                    source.setToEnd();
                else
                    source.setAt(records_.front());
                const ReadOutcome outcome = source.read(ReadDirection::Prior, record);
                if (outcome != ReadOutcome::Read) {
                    bof_ = outcome == ReadOutcome::NoRecord;
                    break;
                }
                records_.insert(records_.begin(), std::move(record));
                if (heldCount() > bufferCount_) {
                    records_.pop_back();
                    ++move.shift;
                }
                // The record read was put in front, so place 0 is already the right one, whether
                // or not the last record was dropped.
                active_ = 0;
            }
            --move.moved;
        }
    }
    move.countChanged = heldCount() != heldBefore;
    checkInvariants();
    return move;
}

void RecordWindow::reReadAround(int place, RecordSource& source)
{
    records_.clear();
    active_ = 0;
    HeldRecord record;
    // The reads run in this order and stop at the first that brings a record. A failed read counts
    // like a missing record here, so three failures also leave the window empty.
    if (source.read(ReadDirection::Current, record) != ReadOutcome::Read &&
        source.read(ReadDirection::Next, record) != ReadOutcome::Read &&
        source.read(ReadDirection::Prior, record) != ReadOutcome::Read) {
        bof_ = eof_ = true;
        checkInvariants();
        return;
    }
    records_.push_back(std::move(record));
    bof_ = eof_ = false;

    source.setAt(records_.front());
    // With place 2 and a buffer count of 5, two prior records make the active place 2, leaving
    // room for two next ones. If only one follows, fillBackward adds another prior record and the
    // active place becomes 3. The second condition keeps a large place from overfilling the
    // window.
    for (int i = 0; i < place && heldCount() < bufferCount_; ++i) {
        HeldRecord prior;
        if (source.read(ReadDirection::Prior, prior) != ReadOutcome::Read)
            break;
        records_.insert(records_.begin(), std::move(prior));
        ++active_;
    }
    fillForward(source);
    fillBackward(source);
    checkInvariants();
}

void RecordWindow::insertNew(HeldRecord record)
{
    assert(record.kind == HeldRecordKind::Inserted);
    if (records_.empty()) {
        records_.push_back(std::move(record));
        active_ = 0;
    } else {
        // The active place keeps its number, which now means the new record. BOF and EOF stay as
        // they were.
        records_.insert(records_.begin() + active_, std::move(record));
        // The new record went in before the old active one, so the record dropped from the end is
        // never the new one.
        if (heldCount() > bufferCount_)
            records_.pop_back();
    }
    checkInvariants();
}

void RecordWindow::appendNew(HeldRecord record, RecordSource& source)
{
    assert(record.kind == HeldRecordKind::Appended);
    records_.clear();
    records_.push_back(std::move(record));
    active_ = 0;
    bof_ = false;
    eof_ = true;
    // fillBackward would start from the first record held, which here is the new one; the stored
    // records have to be read from the table's end instead.
    source.setToEnd();
    while (heldCount() < bufferCount_) {
        HeldRecord prior;
        if (source.read(ReadDirection::Prior, prior) != ReadOutcome::Read)
            break;
        records_.insert(records_.begin(), std::move(prior));
        ++active_;
    }
    checkInvariants();
}

// Next records after the last one held (from the source's position when empty).
void RecordWindow::fillForward(RecordSource& source)
{
    if (!records_.empty())
        source.setAt(records_.back());
    while (heldCount() < bufferCount_) {
        HeldRecord record;
        if (source.read(ReadDirection::Next, record) != ReadOutcome::Read)
            break;
        records_.push_back(std::move(record));
    }
}

// Prior records before the first one held (from the source's position when empty); the
// active record keeps its record.
void RecordWindow::fillBackward(RecordSource& source)
{
    if (!records_.empty())
        source.setAt(records_.front());
    while (heldCount() < bufferCount_) {
        HeldRecord record;
        if (source.read(ReadDirection::Prior, record) != ReadOutcome::Read)
            break;
        const bool wasEmpty = records_.empty();
        records_.insert(records_.begin(), std::move(record));
        // The first record put into an empty window is itself the active one at place 0; each
        // later one pushes the active record one place on.
        if (!wasEmpty)
            ++active_;
    }
}

void RecordWindow::checkInvariants() const
{
#ifndef NDEBUG
    assert(bufferCount_ >= 1);
    assert(heldCount() <= bufferCount_);
    if (records_.empty()) {
        assert(active_ == 0);
        assert(bof_ && eof_);
        return;
    }
    assert(active_ >= 0 && active_ < heldCount());
    // Moving the active place off a new record that stays in the window fails here, so such a
    // record must be dealt with before moveBy.
    for (int place = 0; place < heldCount(); ++place)
        assert(records_[place].kind == HeldRecordKind::Stored || place == active_);
#endif
}

} // namespace velkaro
