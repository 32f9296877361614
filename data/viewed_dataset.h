// What a view of the goods table (the grid, the navigator) may ask of the table and do with it,
// the other half of what it gets from the table, its notices (dataset_view.h). TTable implements
// it; a view that holds the table only as a ViewedDataSet depends on nothing else of it.
//
// The records: the table holds a window of consecutive records in key order, one of them
// current. A view addresses them by their place in that window (0 .. heldCount() - 1); to read
// the field objects of another held record than the current one it opens a HeldRecordScope.
//
// Refusals and failures are exceptions, as TTable raises them (EDatabaseError, EDBEngineError,
// a failure of the value calculation); a view lets them pass to where it reports failures.
// Everything runs on the one user-interface thread.
#pragma once

#include "data/dataset_state.h"

#include <QString>

#include <cstdint>

namespace velkaro {

class TField;

class ViewedDataSet {
public:
    // ---- asking ----
    virtual bool active() const = 0;
    virtual TDataSetState state() const = 0;
    // A stored field of the record being edited or inserted was written since editing began.
    virtual bool modified() const = 0;
    // The table may be changed (open for writing and not ReadOnly).
    virtual bool canModify() const = 0;
    virtual bool bof() const = 0;
    virtual bool eof() const = 0;
    virtual bool isEmpty() const = 0;
    // How many records the window holds, and the current one's place among them (0 when empty).
    virtual int heldCount() const = 0;
    virtual int activePlace() const = 0;
    // The records in the table as the engine counts them; -1 when it cannot tell.
    virtual std::int32_t recordCount() = 0;
    // The current record's 1-based place in the table's order; -1 for a new record or none.
    virtual std::int32_t sequenceNumber() const = 0;
    // The field object named `name`, or null.
    virtual TField* findField(const QString& name) const = 0;

    // ---- doing (each move, insert, append and refresh leaves editing first) ----
    virtual void first() = 0;
    virtual void last() = 0;
    // Returns the number of records moved, negative backwards.
    virtual int moveBy(int distance) = 0;
    virtual void goToSequenceNumber(std::int32_t sequenceNumber) = 0;
    virtual void edit() = 0;
    virtual void insert() = 0;
    virtual void append() = 0;
    virtual void post() = 0;
    virtual void cancel() = 0;
    virtual void deleteRecord() = 0;
    virtual void refresh() = 0;
    // Posts a modified record, cancels an unmodified edit or insert; nothing in browse.
    virtual void leaveEditing() = 0;

protected:
    ~ViewedDataSet() = default;

private:
    friend class HeldRecordScope;
    // The held record the field objects read: a place of the window, or -1 for the current one.
    virtual int readingPlace() const = 0;
    virtual void setReadingPlace(int place) = 0;
};

// Makes the field objects read the record at `place` of the window for the scope's lifetime
// (the grid draws each row this way). Writes still go to the current record.
class HeldRecordScope {
public:
    HeldRecordScope(ViewedDataSet& table, int place) : table_(table), previous_(table.readingPlace())
    {
        table_.setReadingPlace(place);
    }
    ~HeldRecordScope() { table_.setReadingPlace(previous_); }
    HeldRecordScope(const HeldRecordScope&) = delete;
    HeldRecordScope& operator=(const HeldRecordScope&) = delete;

private:
    ViewedDataSet& table_;
    int previous_;
};

} // namespace velkaro
