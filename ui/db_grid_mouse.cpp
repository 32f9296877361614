// TDBGrid: the mouse. A press in a data cell makes it the current cell (a left press on the
// current cell opens the editor), a press in the indicator column makes its row's record
// current; in the title row a left press near a column's right edge starts resizing that
// column and anywhere else starts moving the column, both finished at the release.
#include "data/viewed_dataset.h"
#include "ui/db_grid.h"
#include "ui/event_failures.h"
#include "ui/grid_cell_editor.h"

#include <QApplication>
#include <QMouseEvent>

namespace velkaro {

namespace {
// How far from a column's right edge a press resizes it: from 3 pixels left to 4 right.
constexpr int SizingReachLeft = 3;
constexpr int SizingReachRight = 4;
} // namespace

int TDBGrid::sizingColumnAt(int x) const
{
    if (!hasOption(dgColumnResize) || !hasOption(dgTitles))
        return -1;
    for (int c = geometry_.leftColumn; c < geometry_.columnCount(); ++c) {
        const int edge = geometry_.columnLeft(c) + geometry_.columnWidths[c];
        if (edge - SizingReachLeft > geometry_.clientWidth)
            break;
        if (x >= edge - SizingReachLeft && x <= edge + SizingReachRight)
            return c;
    }
    return -1;
}

int TDBGrid::columnAtX(int x) const
{
    if (x < 0 || x >= geometry_.clientWidth)
        return -2;
    if (x < geometry_.dataLeft())
        return geometry_.indicatorWidth > 0 ? -1 : -2;
    for (int c = geometry_.leftColumn; c < geometry_.columnCount(); ++c) {
        // A column reaches to the end of the line after it.
        if (x < geometry_.columnLeft(c) + geometry_.columnWidths[c] + geometry_.colLineWidth)
            return c;
    }
    return -2;
}

// Failures stop at the handlers and are reported there (see db_grid_keyboard.cpp).
void TDBGrid::mousePressEvent(QMouseEvent* event)
{
    GuardEvent([&] { mousePress(event); });
}

void TDBGrid::mouseReleaseEvent(QMouseEvent* event)
{
    GuardEvent([&] { mouseRelease(event); });
}

bool TDBGrid::secondPressOfDoubleClick(const QMouseEvent& event, QPoint at)
{
    // A double click is a press, a release and a second press within the system's interval
    // and distance. Qt tells of the double click only after the second press, which must do
    // nothing itself: so the presses are timed here. Both presses may carry one time stamp.
    const bool second = lastPressTime_ > 0 && event.timestamp() >= lastPressTime_ &&
                        event.timestamp() - lastPressTime_ < quint64(QApplication::doubleClickInterval()) &&
                        event.button() == lastPressButton_ &&
                        (at - lastPressPoint_).manhattanLength() <= QApplication::startDragDistance();
    lastPressTime_ = second ? 0 : event.timestamp(); // a third press starts anew
    lastPressPoint_ = at;
    lastPressButton_ = event.button();
    return second;
}

bool TDBGrid::editorMousePress(const QMouseEvent& event)
{
    // The editor lies over the current cell: the same press on the grid's viewport.
    return secondPressOfDoubleClick(event, editor_->mapToParent(event.position().toPoint()));
}

void TDBGrid::mousePress(QMouseEvent* event)
{
    event->accept();
    drag_ = Drag::None;
    dragColumn_ = -1;
    // The second press of a double click has no action of its own (it would open the editor
    // on the cell the first one made current).
    if (secondPressOfDoubleClick(*event, event->position().toPoint()))
        return;
    // Any click gives the grid the focus; the open editor counts as the grid.
    if (!hasFocus() && !editor_->hasFocus())
        setFocus(Qt::MouseFocusReason);
    ViewedDataSet* t = table();
    if (!t || !t->active())
        return;
    const QPoint point = event->position().toPoint();
    if (hasOption(dgTitles) && point.y() >= 0 && point.y() < geometry_.titleHeight) {
        titlePress(point, event->button());
        return;
    }
    const GridGeometry::Hit hit = geometry_.cellAt(point);
    if (!hit.hit || hit.row < 0 || hit.row >= shownRowCount())
        return;
    const bool onCurrentCell = hit.column == selectedIndex_ && hit.row == currentRow();
    writePendingText();
    if (hit.column < 0) {
        // The indicator column: the record moves, the column stays.
        if (hit.row != currentRow())
            moveRecord([&] { return moveToRow(hit.row); });
        return;
    }
    if (!alwaysShowEditor())
        closeEditor();
    if (hit.row != currentRow())
        moveToRow(hit.row);
    setSelectedIndex(hit.column);
    if (alwaysShowEditor() || (onCurrentCell && event->button() == Qt::LeftButton))
        openEditor(Caret::SelectAll);
}

void TDBGrid::titlePress(const QPoint& point, Qt::MouseButton button)
{
    writePendingText();
    if (!alwaysShowEditor())
        closeEditor();
    if (button != Qt::LeftButton || !hasOption(dgColumnResize))
        return;
    const int sizing = sizingColumnAt(point.x());
    if (sizing >= 0) {
        drag_ = Drag::Resize;
        dragColumn_ = sizing;
        return;
    }
    const int pressed = columnAtX(point.x());
    if (pressed >= 0) {
        drag_ = Drag::Move;
        dragColumn_ = pressed;
    }
}

void TDBGrid::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (drag_ == Drag::None)
        updateCursor(event->position().toPoint());
}

void TDBGrid::updateCursor(const QPoint& point)
{
    const bool sizing = point.y() >= 0 && point.y() < geometry_.titleHeight && sizingColumnAt(point.x()) >= 0;
    if (sizing)
        viewport()->setCursor(Qt::SizeHorCursor);
    else
        viewport()->unsetCursor();
}

void TDBGrid::mouseRelease(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    const Drag drag = drag_;
    const int from = dragColumn_;
    drag_ = Drag::None;
    dragColumn_ = -1;
    const QPoint point = event->position().toPoint();
    if (drag == Drag::Resize && from >= 0 && from < columnCount()) {
        const int width = point.x() - geometry_.columnLeft(from);
        if (width > 1)
            column(from)->setWidth(width);
    } else if (drag == Drag::Move && from >= 0 && from < columnCount()) {
        int to = columnAtX(point.x());
        if (to == -1)
            to = 0; // over the indicator column: the first place; the indicator stays first
        if (to >= 0 && to != from)
            moveColumn(from, to);
    }
    updateCursor(point);
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click of the pair did its work; the second has none of its own.
    event->accept();
}

void TDBGrid::moveColumn(int from, int to)
{
    if (from < 0 || from >= columnCount() || to < 0 || to >= columnCount() || from == to)
        return;
    TColumn* moving = shownColumns_[from];
    TColumn* target = shownColumns_[to];
    TColumn* selected = column(selectedIndex_);
    columns_.erase(std::find(columns_.begin(), columns_.end(), moving));
    auto at = std::find(columns_.begin(), columns_.end(), target);
    // Moved right it lands after the target, moved left before it.
    columns_.insert(to > from ? at + 1 : at, moving);
    updateLayout();
    const auto it = std::find(shownColumns_.begin(), shownColumns_.end(), selected);
    if (it != shownColumns_.end())
        selectedIndex_ = static_cast<int>(it - shownColumns_.begin());
    placeEditor();
    viewport()->update();
}

} // namespace velkaro
