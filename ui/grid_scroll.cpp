// The grid's scroll bars: the vertical bar's range and its commands, which move the table, and
// the horizontal bar, which scrolls whole columns.
#include "ui/grid_scroll.h"

#include "data/viewed_dataset.h"
#include "ui/db_grid.h"
#include "ui/event_failures.h"
#include "ui/grid_cell_editor.h"

#include <QScrollBar>

#include <algorithm>

namespace velkaro {

VerticalScrollRange VerticalScrollRange::Compute(int recordCount, int visibleRows, int sequenceNumber,
                                                 bool inserting, int previousPosition)
{
    VerticalScrollRange range;
    range.minimum = 1;
    range.page = std::max(0, visibleRows);
    // A table that cannot tell its record count (-1) shows no range.
    range.maximum = std::max(0, recordCount) + range.page - 1;
    if (inserting || sequenceNumber < 1)
        range.position = previousPosition;
    else
        range.position = sequenceNumber;
    return range;
}

void VerticalScrollRange::applyTo(QScrollBar& bar) const
{
    // The thumb's last position is where the page ends on the maximum.
    const int lastPosition = std::max(minimum, maximum - std::max(page, 1) + 1);
    bar.setRange(minimum, lastPosition);
    bar.setPageStep(std::max(page, 1));
    bar.setSingleStep(1);
    bar.setValue(std::clamp(position, minimum, lastPosition));
}

// ---- TDBGrid: the horizontal bar ----

void TDBGrid::setLeftColumn(int column)
{
    column = std::clamp(column, 0, geometry_.maxLeftColumn());
    if (column == geometry_.leftColumn)
        return;
    geometry_.leftColumn = column;
    syncingBars_ = true;
    horizontalScrollBar()->setValue(column);
    syncingBars_ = false;
    placeEditor();
    viewport()->update();
}

void TDBGrid::makeColumnVisible(int column)
{
    if (column < 0 || column >= geometry_.columnCount())
        return;
    if (column < geometry_.leftColumn) {
        setLeftColumn(column);
        return;
    }
    // Move the left column on until `column` ends inside the client area, or is the left one.
    int left = geometry_.leftColumn;
    GridGeometry probe = geometry_;
    while (left < column) {
        probe.leftColumn = left;
        const int right = probe.columnLeft(column) + probe.columnWidths[column];
        if (right <= probe.clientWidth)
            break;
        ++left;
    }
    setLeftColumn(left);
}

// ---- TDBGrid: the vertical bar ----

void TDBGrid::updateVerticalScrollBar()
{
    ViewedDataSet* t = table();
    const bool open = t && t->active();
    const int records = open ? t->recordCount() : 0;
    const bool inserting = open && t->state() == dsInsert;
    const int sequence = open && !t->isEmpty() ? t->sequenceNumber() : -1;
    const int previous = open ? verticalRange_.position : 1;
    verticalRange_ = VerticalScrollRange::Compute(records, visibleRows_, sequence, inserting, previous);
    syncingBars_ = true;
    verticalRange_.applyTo(*verticalScrollBar());
    syncingBars_ = false;
    // A change of the record count may show or hide the bar; the layout follows it then.
    const bool shown = verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
    if (shown != verticalRange_.visible()) {
        if (layingOut_)
            layoutAgain_ = true;
        else
            updateLayout();
    }
}

bool TDBGrid::takeFocusForCommand()
{
    if (!isEnabled() || !isVisible() || focusPolicy() == Qt::NoFocus)
        return false;
    // The editor is part of the grid: while it has the focus, the grid has it.
    if (!editor_->hasFocus())
        setFocus(Qt::MouseFocusReason);
    return true;
}

void TDBGrid::scrollCommand(VerticalScrollCommand command, int thumbPosition)
{
    ViewedDataSet* t = table();
    if (!t || !t->active() || command == VerticalScrollCommand::ThumbTrack)
        return;
    if (!takeFocusForCommand())
        return;
    moveRecord([&] {
        const int current = t->isEmpty() ? 0 : t->activePlace();
        const int first = firstShownPlace();
        const int last = first + std::max(1, shownRowCount()) - 1;
        switch (command) {
        case VerticalScrollCommand::LineUp:
            return moveRecordBy(first - 1 - current);
        case VerticalScrollCommand::LineDown:
            return moveRecordBy(last + 1 - current);
        case VerticalScrollCommand::PageUp:
            return moveRecordBy(-visibleRows_);
        case VerticalScrollCommand::PageDown:
            return moveRecordBy(visibleRows_);
        case VerticalScrollCommand::ThumbPosition:
            return jumpRecord([&] {
                if (thumbPosition <= 1)
                    t->first();
                else if (thumbPosition >= t->recordCount())
                    t->last();
                else
                    t->goToSequenceNumber(thumbPosition);
            });
        case VerticalScrollCommand::Top:
            return jumpRecord([&] { t->first(); });
        case VerticalScrollCommand::Bottom:
            return jumpRecord([&] { t->last(); });
        case VerticalScrollCommand::ThumbTrack:
            break;
        }
        return false;
    });
}

void TDBGrid::onVerticalAction(int action)
{
    if (syncingBars_)
        return;
    QScrollBar* bar = verticalScrollBar();
    VerticalScrollCommand command;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        command = VerticalScrollCommand::LineUp;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        command = VerticalScrollCommand::LineDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        command = VerticalScrollCommand::PageUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        command = VerticalScrollCommand::PageDown;
        break;
    case QAbstractSlider::SliderToMinimum:
        command = VerticalScrollCommand::Top;
        break;
    case QAbstractSlider::SliderToMaximum:
        command = VerticalScrollCommand::Bottom;
        break;
    case QAbstractSlider::SliderMove:
        // While the thumb is held it only follows the pointer; the release is the command.
        // A move without the thumb held (the wheel over the bar) places the thumb at once.
        if (bar->isSliderDown())
            return;
        command = VerticalScrollCommand::ThumbPosition;
        break;
    default:
        return;
    }
    const int position = bar->sliderPosition();
    // The bar has already moved its thumb by its own rule; put it back where the table is, so
    // that it shows the table's answer even if the command fails or changes nothing. A failed
    // command ends the bar's press first: its repeat would run the command again behind the
    // error box, and the release that ends it never comes through the box.
    GuardEvent(
        [&] {
            updateVerticalScrollBar();
            scrollCommand(command, position);
        },
        [this] { endVerticalBarPress(); });
    GuardEvent([&] { updateVerticalScrollBar(); });
}

void TDBGrid::endVerticalBarPress() noexcept
{
    const bool syncing = syncingBars_;
    syncingBars_ = true;
    EndMousePress(*verticalScrollBar());
    syncingBars_ = syncing;
}

void TDBGrid::onVerticalReleased()
{
    if (syncingBars_)
        return;
    const int position = verticalScrollBar()->sliderPosition();
    GuardEvent([&] {
        updateVerticalScrollBar();
        scrollCommand(VerticalScrollCommand::ThumbPosition, position);
    });
    GuardEvent([&] { updateVerticalScrollBar(); });
}

void TDBGrid::onHorizontalValue(int value)
{
    if (syncingBars_)
        return;
    setLeftColumn(value);
}

void TDBGrid::scrollContentsBy(int, int)
{
    // The bars are read in onHorizontalValue and the vertical commands; the viewport is
    // always painted whole from the geometry, never shifted.
}

} // namespace velkaro
