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
    QLineEdit::mousePressEvent(event);
}

void GridCellEditor::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

} // namespace velkaro
