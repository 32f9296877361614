// RecordWindow: the consecutive records of a table that the goods table holds in memory, in
// the table's key order, one of them current (the active record), at most as many as its
// views ask for (the buffer count). It reads records from a RecordSource when it is filled,
// moved beyond what it holds, re-read around a record or made larger, and keeps the flags BOF
// (no move backwards possible) and EOF (no move forwards possible).
//
// The window knows no states, edits or notices: the table decides when to fill or move it,
// tells its views afterwards and raises what the source kept. Views address the held records
// by their place in the window, counted from 0.
//
// Invariants, checked after every change in builds with assertions:
// - the buffer count is at least 1, and no more records are held than it allows;
// - an empty window has the active place 0 and both BOF and EOF set; otherwise the active
//   place is that of a held record;
// - a new record (inserted or appended) is held only as the active record, so at most one.
#pragma once

#include "data/held_record.h"
#include "data/record_source.h"

#include <vector>

namespace velkaro {

class RecordWindow {
public:
    bool empty() const { return records_.empty(); }
    int heldCount() const { return static_cast<int>(records_.size()); }
    // Place of the active record (0 when empty).
    int activePlace() const { return active_; }
    int bufferCount() const { return bufferCount_; }
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }

    // The active record, and the record at `place`; the window must hold it.
    HeldRecord& active();
    const HeldRecord& active() const;
    HeldRecord& at(int place);
    const HeldRecord& at(int place) const;

    // The place in the middle of a full window, where a record gone to by its sequence number
    // is put: (buffer count - 1) div 2.
    int middlePlace() const { return (bufferCount_ - 1) / 2; }

    // Sets the buffer count (at least 1) of an empty window; a window holding records changes
    // its size with resize.
    void setBufferCount(int count);
    // Drops every record held; BOF and EOF are set.
    void clear();

    // Fills the window from the source's position before the first record: next records until
    // it is full or the table ends. The first record is active; BOF is set, EOF when the table
    // is empty.
    void readFirst(RecordSource& source);
    // Fills it from the position after the last record: prior records until it is full or the
    // table begins. The last record is active; EOF is set, BOF when the table is empty.
    void readLast(RecordSource& source);

    // Changes the buffer count to `count` (at least 1). A smaller window keeps its records
    // from its first place on (views show the window from there), as many as fit, but never
    // drops the active record, which is then the last one kept. Then the window is filled with
    // next records after the last one held and, if the table ended first, with prior records
    // before the first one. An empty window stays empty. True when the number of records held
    // changed.
    bool resize(int count, RecordSource& source);

    // Whether moving by `distance` records can move at all: not by 0, not forwards at EOF,
    // not backwards at BOF.
    bool canMoveBy(int distance) const;
    struct Move {
        int moved = 0;             // records moved, negative backwards
        int shift = 0;             // places by which the held records shifted (negative forwards)
        bool countChanged = false; // the number of records held changed
    };
    // Moves the active record by `distance` (canMoveBy must allow it): within the records
    // held, or by reading the next (prior) record, which joins the window at its end
    // (beginning) while the window drops its first (last) record when full. The table's end
    // sets EOF (its beginning BOF) and stops the move; a failed read stops it without.
    Move moveBy(int distance, RecordSource& source);

    // Re-reads the window around the source's position: the record there (or else the next,
    // or else the prior one) becomes the only held record and the active one, with BOF and
    // EOF cleared; as many prior records as `place` are read before it (fewer where the table
    // begins), so that it keeps that place; then the window is filled with next records and,
    // where the table ends first, with further prior ones. When none of the three reads finds
    // a record, the window is empty.
    void reReadAround(int place, RecordSource& source);

    // A new record, inserted: takes the active record's place, which moves one place on with
    // those after it (the last record dropping out of a full window), and becomes active. In
    // an empty window it is the only record.
    void insertNew(HeldRecord record);
    // A new record, appended: the held records are dropped and the new record becomes the
    // only and active one, with BOF cleared and EOF set; then the source's last records are
    // read before it until the window is full, so that it is the last row.
    void appendNew(HeldRecord record, RecordSource& source);

private:
    void fillForward(RecordSource& source);
    void fillBackward(RecordSource& source);
    void checkInvariants() const;

    std::vector<HeldRecord> records_;
    int active_ = 0;
    int bufferCount_ = 1;
    bool bof_ = true;
    bool eof_ = true;
};

} // namespace velkaro
