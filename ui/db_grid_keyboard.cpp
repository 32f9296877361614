// TDBGrid: the keyboard. One handler serves the grid and its cell editor: keys that move the
// current cell or record, insert or delete, and Enter, F2 and Esc are the grid's, with the
// editor open or closed; Left, Right, Home and End move the caret while the editor is open;
// every other key is typing, which goes through the typing rules (typeKey).
#include "data/viewed_dataset.h"
#include "ui/db_grid.h"
#include "ui/grid_cell_editor.h"
#include "ui/event_failures.h"
#include "ui/message_box.h"

#include <QKeyEvent>

namespace velkaro {

// A failure (a refused text, a refused post) stops at the handler, where the grid is in a
// consistent state, and is reported from there rather than unwound through Qt.
void TDBGrid::keyPressEvent(QKeyEvent* event)
{
    GuardEvent([&] { handleKey(event, false); });
}

void TDBGrid::editorKeyPress(QKeyEvent* event)
{
    GuardEvent([&] { handleKey(event, true); });
}

void TDBGrid::handleKey(QKeyEvent* event, bool inEditor)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    ViewedDataSet* t = table();
    event->accept();
    switch (event->key()) {
    case Qt::Key_Up:
        if (ctrl)
            moveRecord([&] { return moveToRow(0); });
        else
            moveRecord([&] { return movingUp(); });
        return;
    case Qt::Key_Down:
        if (ctrl)
            moveRecord([&] { return moveToRow(visibleRows_ - 1); });
        else
            moveRecord([&] { return movingDown(); });
        return;
    case Qt::Key_PageUp:
        if (ctrl)
            moveRecord([&] { return moveToRow(0); });
        else if (t && t->active())
            moveRecord([&] { return moveRecordBy(-visibleRows_); });
        return;
    case Qt::Key_PageDown:
        if (ctrl)
            moveRecord([&] { return moveToRow(visibleRows_ - 1); });
        else if (t && t->active())
            moveRecord([&] { return moveRecordBy(visibleRows_); });
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!hasOption(dgTabs)) {
            event->ignore();
            return;
        }
        if (!alt)
            tabStep(event->key() == Qt::Key_Tab && !shift);
        return;
    case Qt::Key_Insert:
        if (modifiers == Qt::NoModifier || modifiers == Qt::KeypadModifier) {
            insertKey();
            return;
        }
        break; // Shift+Insert pastes, Ctrl+Insert copies, in the editor
    case Qt::Key_Delete:
        if (ctrl && !alt) {
            deleteKey();
            return;
        }
        break;
    case Qt::Key_Escape:
        escapeKey();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        enterKey(inEditor);
        return;
    case Qt::Key_F2:
        f2Key(inEditor);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End: {
        if (inEditor && !caretLeavesEditor(event->key(), ctrl)) {
            // A one-line editor: Ctrl+Home and Ctrl+End are Home and End.
            if (ctrl && event->key() == Qt::Key_Home)
                editor_->home(shift);
            else if (ctrl && event->key() == Qt::Key_End)
                editor_->end(shift);
            else
                editor_->applyKey(event);
            return;
        }
        const int last = columnCount() - 1;
        switch (event->key()) {
        case Qt::Key_Left:
            setSelectedIndex(ctrl ? 0 : std::max(0, selectedIndex_ - 1));
            break;
        case Qt::Key_Right:
            setSelectedIndex(ctrl ? last : std::min(last, selectedIndex_ + 1));
            break;
        case Qt::Key_Home:
            if (ctrl && t && t->active())
                moveRecord([&] { return jumpRecord([&] { t->first(); }); });
            else if (!ctrl)
                setSelectedIndex(0);
            break;
        case Qt::Key_End:
            if (ctrl && t && t->active())
                moveRecord([&] { return jumpRecord([&] { t->last(); }); });
            else if (!ctrl)
                setSelectedIndex(last);
            break;
        }
        return;
    }
    default:
        break;
    }
    typeKey(event, inEditor);
}

bool TDBGrid::caretLeavesEditor(int key, bool ctrl) const
{
    if (!alwaysShowEditor())
        return false;
    if (ctrl || editor_->wholeTextSelected())
        return true;
    if (editor_->hasSelectedText())
        return false;
    const bool towardsStart = key == Qt::Key_Left || key == Qt::Key_Home;
    const int caret = editor_->cursorPosition();
    return towardsStart ? caret == 0 : caret == editor_->text().size();
}

// The typing rules, for every key that would change the editor's text: a typed character the
// field does not accept beeps; any key on a cell that cannot be changed is dropped silently;
// a key that leaves the text as it is (Delete at the end, Backspace at the start, Ctrl+Z with
// nothing to undo) moves at most the caret; otherwise a browsing table starts editing and the
// key is applied. Pasted text is not checked character by character: it goes into the editor
// as it is, and the field judges it when it is written.
void TDBGrid::typeKey(QKeyEvent* event, bool inEditor)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const QString text = event->text();
    // Ctrl with Alt is how some keyboards type a third character on a key (AltGr).
    const bool character = !text.isEmpty() && text.front().unicode() > 31 && text.front().unicode() != 127 &&
                           ctrl == alt;
    const bool backspace = event->key() == Qt::Key_Backspace;
    const bool changing = character || backspace || event->matches(QKeySequence::Paste) ||
                          event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo) ||
                          event->matches(QKeySequence::Redo) || event->key() == Qt::Key_Delete ||
                          event->matches(QKeySequence::DeleteStartOfWord) ||
                          event->matches(QKeySequence::DeleteEndOfWord) ||
                          event->matches(QKeySequence::DeleteEndOfLine) ||
                          event->matches(QKeySequence::DeleteCompleteLine);
    if (!inEditor && !character && !backspace) {
        event->ignore(); // not a key of the grid
        return;
    }
    if (!changing) {
        // Caret, selection and copying; the text is protected unless the cell is being edited.
        ViewedDataSet* t = table();
        const bool editing = t && (t->state() == dsEdit || t->state() == dsInsert);
        if (editing && canChangeCell())
            editor_->applyKey(event);
        else
            editor_->applyKeyWithoutChange(event);
        return;
    }
    if (character) {
        const TField* field = selectedField();
        for (const char32_t c : text.toUcs4()) {
            if (c > 31 && (!field || !field->acceptsCharacter(c))) {
                beep();
                return;
            }
        }
    }
    if (!canChangeCell())
        return;
    const bool opened = !inEditor && !editorOpen();
    if (!inEditor) {
        openEditor(Caret::SelectAll);
        if (!editorOpen())
            return;
    }
    if (editor_->applyKeyIfTextStays(event))
        return;
    try {
        beginCellChange(); // may raise (a record locked by another program): nothing typed then
    } catch (...) {
        if (opened)
            closeEditor();
        throw;
    }
    editor_->applyKey(event);
}

void TDBGrid::enterKey(bool inEditor)
{
    if (alwaysShowEditor()) {
        if (!editorOpen()) {
            openEditor(Caret::SelectAll);
        } else if (editor_->hasSelectedText()) {
            editor_->end(false);
        } else {
            editor_->selectAll();
        }
        return;
    }
    if (inEditor || editorOpen()) {
        writePendingText();
        closeEditor();
        return;
    }
    openEditor(Caret::SelectAll);
}

void TDBGrid::f2Key(bool)
{
    openEditor(Caret::End);
}

void TDBGrid::escapeKey()
{
    if (pending_) {
        // Only this cell's typing is undone; the record keeps its state.
        pending_ = false;
        refreshEditorText();
        if (alwaysShowEditor())
            editor_->selectAll();
        else
            closeEditor();
        return;
    }
    ViewedDataSet* t = table();
    if (t && t->active())
        t->cancel();
    if (!alwaysShowEditor())
        closeEditor();
}

bool TDBGrid::leaveRecord()
{
    ViewedDataSet* t = table();
    if (!t || !t->active())
        return false;
    const bool drops = untouchedNewRecord();
    t->leaveEditing();
    return drops;
}

bool TDBGrid::moveRecordBy(int distance)
{
    ViewedDataSet* t = table();
    if (!t || !t->active())
        return false;
    const bool dropped = leaveRecord();
    return t->moveBy(distance) != 0 || dropped;
}

bool TDBGrid::jumpRecord(const std::function<void()>& jump)
{
    ViewedDataSet* t = table();
    if (!t || !t->active())
        return false;
    const bool dropped = leaveRecord();
    // Browsing now, every held record is a stored one with its own sequence number.
    const std::int32_t before = t->sequenceNumber();
    jump();
    return dropped || t->sequenceNumber() != before;
}

bool TDBGrid::moveToRow(int row)
{
    ViewedDataSet* t = table();
    if (!t || !t->active())
        return false;
    // Leaving an edit may post or drop the record and re-read the rows: count from what the
    // rows show afterwards.
    const bool dropped = leaveRecord();
    const int current = currentRow();
    if (current < 0)
        return dropped;
    row = std::clamp(row, 0, std::max(0, visibleRows_ - 1));
    if (row == current)
        return dropped;
    return t->moveBy(row - current) != 0 || dropped;
}

bool TDBGrid::movingDown()
{
    ViewedDataSet* t = table();
    if (!t || !t->active())
        return false;
    if (untouchedNewRecord()) {
        // An appended record stays (nothing below it); an inserted one is dropped.
        if (t->eof())
            return false;
        t->cancel();
        return true;
    }
    const bool moved = moveRecordBy(1);
    if (t->eof() && tableCanModify() && editingAllowed()) {
        t->append();
        return true;
    }
    return moved;
}

bool TDBGrid::movingUp()
{
    ViewedDataSet* t = table();
    if (!t || !t->active())
        return false;
    if (untouchedNewRecord() && t->eof()) {
        t->cancel(); // the last record is current again
        return true;
    }
    return moveRecordBy(-1);
}

bool TDBGrid::tabReaches(int index) const
{
    const TColumn* c = column(index);
    if (!c)
        return false;
    const TField* field = c->field();
    return !field || (!field->isCalculated() && !field->readOnly());
}

void TDBGrid::tabStep(bool forward)
{
    const int count = columnCount();
    if (count == 0)
        return;
    const int start = selectedIndex_;
    int index = start;
    // Each pass steps one column; it ends at a column Tab reaches or back at the start, so at
    // most one record move happens per wrap and the loop ends within count + 1 passes.
    for (int pass = 0; pass <= count; ++pass) {
        index += forward ? 1 : -1;
        if (index >= count) {
            moveRecord([&] { return movingDown(); });
            index = 0;
        } else if (index < 0) {
            moveRecord([&] { return movingUp(); });
            index = count - 1;
        }
        if (index == start || tabReaches(index))
            break;
    }
    setSelectedIndex(index);
}

void TDBGrid::insertKey()
{
    ViewedDataSet* t = table();
    if (!tableCanModify() || !editingAllowed())
        return;
    moveRecord([&] {
        t->insert();
        return true;
    });
}

void TDBGrid::deleteKey()
{
    ViewedDataSet* t = table();
    if (!tableCanModify() || !editingAllowed() || t->isEmpty())
        return;
    if (hasOption(dgConfirmDelete) && !ConfirmDeleteRecord(window()))
        return;
    moveRecord([&] {
        t->deleteRecord();
        return true;
    });
}

} // namespace velkaro
