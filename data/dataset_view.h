// What a view of the goods table (the grid, the navigator) implements. A view is attached to
// a TDataSource; through it the table asks how many records the view shows and sends the view
// its notices. What the view may ask of the table and do with it is viewed_dataset.h; views
// address the records the table holds by their place in the record window (activePlace,
// heldCount, HeldRecordScope there).
//
// Notices arrive on the one user-interface thread, synchronously, in the order the table
// gives them. A view may call back into the table from a notice, except from flush and
// leaveEditingCheck, where it may only write pending input into field objects.
#pragma once

namespace velkaro {

class TField;

class DataSetView {
public:
    virtual ~DataSetView() = default;

    // How many records the view shows at once (the grid: its visible data rows). The table
    // holds the largest number any attached view asks for, at least 1.
    virtual int recordsWanted() const { return 1; }

    // The table's state changed (also open and close; never for the calculating state).
    virtual void stateChanged() {}
    // The held records were replaced or their number changed: redraw everything.
    virtual void dataChanged() {}
    // The held records shifted by `distance` places within the window (negative forward).
    virtual void scrolled(int distance) { (void)distance; }
    // Editing of the current record began.
    virtual void recordChanged() {}
    // A field of the record being edited or inserted was written.
    virtual void fieldChanged(TField* field) { (void)field; }
    // Write any input still held by the view into the field objects now.
    virtual void flush() {}
    // The table is about to leave editing, post, cancel or delete.
    virtual void leaveEditingCheck() {}
};

} // namespace velkaro
