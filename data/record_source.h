// What the record window (record_window.h) reads its records from: a cursor over a table in
// the table's key order, which is between records or on one. The goods table gives its
// cursor on the storage engine; tests give a list in memory.
//
// Positioning reports nothing: the window reads on from wherever the source then stands, and
// each read tells what it found. A read never throws: a failure other than the table's
// beginning or end is answered Failed, and the source keeps it, for the table to raise once
// its views heard of the change.
#pragma once

#include "data/held_record.h"
#include "data/storage/engine.h"

namespace velkaro {

enum class ReadOutcome {
    Read,     // the record is in the buffer given
    NoRecord, // the table ends (or begins) there, or there is no record at the position
    Failed,   // any other failure; the source keeps it
};

class RecordSource {
public:
    // Before the first record: next reads the first.
    virtual void setToBegin() = 0;
    // After the last record: prior reads the last.
    virtual void setToEnd() = 0;
    // At the place of `record`, a record the window holds: next reads the record after it and
    // prior the one before it. For a new record that is the place where it will be stored (an
    // inserted record: before the record it was inserted in front of; an appended one: the
    // end); for a stored record that another program deleted, between its old neighbours.
    virtual void setAt(const HeldRecord& record) = 0;
    // Reads the record at the position (Current) or moves to the next or prior one and reads
    // it: its stored values, position marker and sequence number, with its calculated part
    // computed as the record enters the window.
    virtual ReadOutcome read(storage::ReadDirection direction, HeldRecord& record) = 0;

protected:
    ~RecordSource() = default;
};

} // namespace velkaro
