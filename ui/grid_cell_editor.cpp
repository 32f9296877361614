#include "ui/grid_cell_editor.h"

#include "ui/db_grid.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace velkaro {

GridCellEditor::GridCellEditor(TDBGrid& grid, QWidget* parent) : QLineEdit(parent), grid_(&grid)
{
    setFrame(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    setAcceptDrops(false);
    hide();
}

void GridCellEditor::applyKey(QKeyEvent* event)
{
    QLineEdit::keyPressEvent(event);
}

void GridCellEditor::applyKeyWithoutChange(QKeyEvent* event)
{
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    setReadOnly(true);
    struct Restore {
        QLineEdit& editor;
        ~Restore() { editor.setReadOnly(false); }
    } restore{*this};
    QLineEdit::keyPressEvent(event);
}

namespace {

// A line editor that a key can be tried on.
class ProbeEditor : public QLineEdit {
public:
    using QLineEdit::keyPressEvent;
};

// Gives `to` the caret and selection of `from`, the selection's direction included.
void CopyCaret(const QLineEdit& from, QLineEdit& to)
{
    if (!from.hasSelectedText()) {
        to.setCursorPosition(from.cursorPosition());
        return;
    }
    const int start = from.selectionStart();
    const int length = from.selectionLength();
    if (from.cursorPosition() == start)
        to.setSelection(start + length, -length);
    else
        to.setSelection(start, length);
}

} // namespace

bool GridCellEditor::applyKeyIfTextStays(QKeyEvent* event)
{
    // The undo history cannot be copied: a step to undo or redo changes the text.
    if (event->matches(QKeySequence::Undo))
        return !isUndoAvailable();
    if (event->matches(QKeySequence::Redo))
        return !isRedoAvailable();
    // Try the key on a copy of the text, the caret, the selection and the length limit.
    ProbeEditor probe;
    probe.setMaxLength(maxLength());
    probe.setText(text());
    CopyCaret(*this, probe);
    const bool accepted = event->isAccepted();
    probe.keyPressEvent(event);
    event->setAccepted(accepted);
    if (probe.text() != text())
        return false;
    CopyCaret(probe, *this);
    return true;
}

bool GridCellEditor::wholeTextSelected() const
{
    return text().isEmpty() || selectedText() == text();
}

bool GridCellEditor::event(QEvent* event)
{
    // With dgTabs, Tab and Shift+Tab are the grid's, before the widget's focus chain sees them.
    if (event->type() == QEvent::KeyPress && grid_ && grid_->hasOption(TDBGrid::dgTabs)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void GridCellEditor::keyPressEvent(QKeyEvent* event)
{
    if (!grid_) {
        event->ignore();
        return;
    }
    grid_->editorKeyPress(event);
    // The grid has dealt with the key, also where the line editor had no use for it: it must
    // not travel on to the grid a second time.
    event->accept();
}

void GridCellEditor::inputMethodEvent(QInputMethodEvent* event)
{
    if (grid_ && !grid_->editorAdmitsComposedText(event->preeditString() + event->commitString())) {
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void GridCellEditor::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (grid_)
        grid_->editorLostFocus(event->reason());
}

void GridCellEditor::mousePressEvent(QMouseEvent* event)
{
    // The middle button pastes the selection on some systems, past the grid's rules.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    // The second press of a double click does nothing: after a double click on a cell the
    // editor that its first press opened keeps the whole text selected. Moves and the release
    // of that press are left out too, or a drag would select anew.
    if (grid_ && grid_->editorMousePress(*event)) {
        ignoredButton_ = event->button();
        event->accept();
        return;
    }
    ignoredButton_ = Qt::NoButton;
    QLineEdit::mousePressEvent(event);
}

void GridCellEditor::mouseMoveEvent(QMouseEvent* event)
{
    if (ignoredButton_ != Qt::NoButton && event->buttons().testFlag(ignoredButton_)) {
        event->accept();
        return;
    }
    QLineEdit::mouseMoveEvent(event);
}

void GridCellEditor::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    if (ignoredButton_ != Qt::NoButton && event->button() == ignoredButton_) {
        ignoredButton_ = Qt::NoButton;
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void GridCellEditor::mouseDoubleClickEvent(QMouseEvent* event)
{
    // No word selection: a double click has no action beyond its first click.
    event->accept();
}

} // namespace velkaro
