// TDBGrid: the cell editor and the pending cell text.
//
// The editor always belongs to the current cell. Its text is pending from the first key that
// changes it until the text is written into the field (writePendingText), dropped with Esc, or
// made void by the table leaving the edit or insert state. While nothing is pending, the
// editor shows the field's edit text and follows every change of the field and the record.
#include "data/data_source.h"
#include "data/viewed_dataset.h"
#include "ui/db_grid.h"
#include "ui/event_failures.h"
#include "ui/grid_cell_editor.h"

#include <QApplication>
#include <QMetaObject>

#include <exception>

namespace velkaro {

TField* TDBGrid::selectedField() const
{
    const TColumn* c = column(selectedIndex_);
    return c ? c->field() : nullptr;
}

bool TDBGrid::editorOpen() const
{
    return editor_ && !editor_->isHidden();
}

void TDBGrid::setBeepHandler(std::function<void()> beep)
{
    beep_ = beep ? std::move(beep) : std::function<void()>([] { QApplication::beep(); });
}

void TDBGrid::beep()
{
    beep_();
}

bool TDBGrid::editingAllowed() const
{
    return hasOption(dgEditing) && !readOnly_;
}

bool TDBGrid::tableCanModify() const
{
    ViewedDataSet* t = table();
    return t && t->active() && t->canModify();
}

bool TDBGrid::canShowEditor() const
{
    ViewedDataSet* t = table();
    return t && t->active() && hasOption(dgEditing) && !hasOption(dgRowSelect) && selectedField() &&
           currentRow() >= 0 && isVisible();
}

bool TDBGrid::canChangeCell() const
{
    const TColumn* c = column(selectedIndex_);
    const TField* field = c ? c->field() : nullptr;
    if (!editingAllowed() || !c || c->readOnly() || !field || !tableCanModify() || !field->canModify())
        return false;
    ViewedDataSet* t = table();
    if (t->state() == dsEdit || t->state() == dsInsert)
        return true;
    const TDataSource* source = dataSource_.data();
    return t->state() == dsBrowse && source && source->autoEdit();
}

bool TDBGrid::untouchedNewRecord() const
{
    ViewedDataSet* t = table();
    return t && t->active() && t->state() == dsInsert && !t->modified() && !pending_;
}

void TDBGrid::beginCellChange()
{
    ViewedDataSet* t = table();
    if (t && t->state() == dsBrowse)
        dataSource_->edit(); // an empty table starts a new record instead
}

void TDBGrid::writePendingText()
{
    if (!pending_)
        return;
    TField* field = selectedField();
    if (!field) {
        pending_ = false;
        return;
    }
    // A refusal raises here: the text stays in the editor and pending.
    field->setText(editor_->text());
    pending_ = false;
    refreshEditorText(); // the value as the field now gives it
}

void TDBGrid::loadEditor()
{
    const TField* field = selectedField();
    const TColumn* c = column(selectedIndex_);
    if (!field || !c)
        return;
    // A string field's size limits the text; the numbers have no limit of their own.
    editor_->setMaxLength(field->size() > 0 ? field->size() : 32767);
    const Qt::Alignment horizontal = c->alignment() == TField::taRightJustify ? Qt::AlignRight
                                     : c->alignment() == TField::taCenter     ? Qt::AlignHCenter
                                                                              : Qt::AlignLeft;
    editor_->setAlignment(horizontal | Qt::AlignVCenter);
    if (!pending_)
        editor_->setText(field->editText());
    placeEditor();
}

void TDBGrid::openEditor(Caret caret)
{
    if (!canShowEditor())
        return;
    const bool wasOpen = editorOpen();
    if (!wasOpen) {
        editor_->show();
        loadEditor();
    }
    editor_->setFocus(Qt::OtherFocusReason);
    if (!wasOpen || caret == Caret::End) {
        if (caret == Caret::SelectAll)
            editor_->selectAll();
        else
            editor_->end(false);
    }
}

void TDBGrid::closeEditor()
{
    if (!editorOpen())
        return;
    // Hand the focus to the grid before hiding, or Qt would pass it to the next control,
    // which would count as leaving the grid.
    if (editor_->hasFocus())
        setFocus(Qt::OtherFocusReason);
    editor_->hide();
}

void TDBGrid::placeEditor()
{
    if (!editorOpen())
        return;
    const QRect cell = cellRect(selectedIndex_, currentRow());
    if (cell.isEmpty())
        return;
    editor_->setGeometry(cell);
}

void TDBGrid::refreshEditorText()
{
    if (pending_ || !editorOpen())
        return;
    const TField* field = selectedField();
    const QString text = field && currentRow() >= 0 ? field->editText() : QString();
    if (text == editor_->text())
        return; // keeps the caret and the selection
    // The table's value replaces what was shown: typing replaces it in turn.
    editor_->setText(text);
    editor_->selectAll();
}

void TDBGrid::syncEditor()
{
    if (!editor_)
        return;
    if (!canShowEditor()) {
        closeEditor();
        return;
    }
    if (editorOpen()) {
        placeEditor();
        return;
    }
    if (alwaysShowEditor() && hasFocus())
        openEditor(Caret::SelectAll);
}

bool TDBGrid::editorAdmitsComposedText(const QString& text)
{
    if (text.isEmpty())
        return true; // the end of a composition changes nothing by itself
    const TField* field = selectedField();
    for (const char32_t character : text.toUcs4()) {
        if (character > 31 && (!field || !field->acceptsCharacter(character))) {
            beep();
            return false;
        }
    }
    if (!canChangeCell())
        return false;
    return GuardEvent([&] { beginCellChange(); });
}

// ---- leaving the grid ----

void TDBGrid::editorLostFocus(Qt::FocusReason reason)
{
    focusLeft(reason);
}

void TDBGrid::focusLeft(Qt::FocusReason reason)
{
    // Another window becoming active, or a popup, is no leaving: the focus comes back here.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    QWidget* now = QApplication::focusWidget();
    if (!now || now == this || isAncestorOf(now) || now->window() != window())
        return;
    leaveGrid();
}

void TDBGrid::leaveGrid()
{
    try {
        ViewedDataSet* t = table();
        if (hasOption(dgCancelOnExit) && untouchedNewRecord())
            t->cancel();
        else
            writePendingText();
    } catch (...) {
        // The focus has moved already and a focus change cannot be refused: take it back and
        // report the failure once the focus change is over.
        const std::exception_ptr failure = std::current_exception();
        QMetaObject::invokeMethod(
            this,
            [this, failure] {
                if (editorOpen())
                    editor_->setFocus(Qt::OtherFocusReason);
                else
                    setFocus(Qt::OtherFocusReason);
                ReportEventFailure(failure);
            },
            Qt::QueuedConnection);
        return;
    }
    if (editorOpen())
        editor_->hide();
}

} // namespace velkaro
