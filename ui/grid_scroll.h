// The grid's vertical scroll bar follows the table, not the grid's rows: its range is the
// table's record count, its thumb a page of visible rows long, its position the current
// record's sequence number. Its commands become table moves.
//
// VerticalScrollRange holds the bar in the terms the grid reasons in (a minimum, a maximum
// that includes the last page, a page, a position); applyTo turns that into a QScrollBar,
// whose maximum is the last position the thumb can take.
#pragma once

class QScrollBar;

namespace velkaro {

struct VerticalScrollRange {
    int minimum = 1;
    int maximum = 0;
    int page = 0;
    int position = 1;

    // Shown only when the range is larger than a page: from two records on.
    bool visible() const { return maximum - minimum + 1 > page; }
    bool operator==(const VerticalScrollRange&) const = default;

    // minimum 1, page = visible rows, maximum = record count + page - 1, position = the current
    // record's sequence number; while inserting, or while the current record has no sequence
    // number, the position stays `previousPosition`.
    static VerticalScrollRange Compute(int recordCount, int visibleRows, int sequenceNumber, bool inserting,
                                       int previousPosition);

    void applyTo(QScrollBar& bar) const;
};

// What the user did on the vertical scroll bar.
enum class VerticalScrollCommand {
    LineUp,        // arrow up
    LineDown,      // arrow down
    PageUp,
    PageDown,
    ThumbTrack,    // the thumb is being dragged: nothing happens
    ThumbPosition, // the thumb was released at a position
    Top,
    Bottom,
};

} // namespace velkaro
