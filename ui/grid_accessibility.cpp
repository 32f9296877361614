/*
 * Answers an assistive tool's questions about the grid and tells it of changes. The table
 * interface reads the grid afresh on each call. It makes cell objects on request and remembers
 * them by id under their row and column. A cell holds just the grid and its two numbers, and goes
 * back through the table interface for text, validity and selection. The watch object runs the
 * other way: before a viewport repaint it compares a snapshot, taken through the same table
 * methods, with the last one and sends events for the differences.
 */
#include "ui/grid_accessibility.h"

#include "data/field.h"
#include "data/viewed_dataset.h"
#include "ui/db_grid.h"
#include "ui/grid_column.h"

#include <QEvent>

#include <optional>
#include <vector>

namespace velkaro {

// Watches the grid's repaints for what an assistive tool is told (see the header).
class GridAccessibilityWatch : public QObject {
public:
    // The grid is the watch's parent, so the watch can never outlive the grid pointer it keeps.
    explicit GridAccessibilityWatch(TDBGrid* grid) : QObject(grid), grid_(grid)
    {
        grid->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Nothing reaches a tool while none listens (Qt drops the announcements then).
        if (event->type() == QEvent::Paint && watched == grid_->viewport() && QAccessible::isActive())
            announceChanges();
        // False lets the paint event go on to the viewport; true would leave the grid undrawn.
        return false;
    }

private:
    // What is compared from one repaint to the next: cheap enough for every repaint (the
    // texts of the current row only; a scroll or a changed row count says the rest).
    struct Seen {
        std::pair<int, int> current;
        bool focused = false;
        int firstPlace = 0;
        int rows = 0;
        std::vector<QString> currentRow;
        bool operator==(const Seen&) const = default;
    };

    void announceChanges()
    {
        // The cast relies on the interface registered for a grid being a GridAccessible.
        auto* table = static_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(grid_));
        if (!table)
            return;
        Seen now;
        now.current = table->currentCell();
        now.focused = grid_->hasFocus();
        now.firstPlace = grid_->firstShownPlace();
        now.rows = table->rowCount();
        // With no current cell the row is -1, cellText gives an empty text for each column, and
        // the lists still compare.
        for (int column = 0; column < table->columnCount(); ++column)
            now.currentRow.push_back(table->cellText(now.current.first, column));
        if (seen_ && *seen_ == now)
            return;
        // A move along the same row changes none of these, so it sends the focus event alone.
        if (!seen_ || seen_->firstPlace != now.firstPlace || seen_->rows != now.rows || seen_->currentRow != now.currentRow) {
            QAccessibleEvent changed(grid_, QAccessible::VisibleDataChanged);
            QAccessible::updateAccessibility(&changed);
        }
        // Focus returning to an unchanged cell is announced again, because the repaint without
        // focus stored focused as false.
        if (now.focused && now.current.first >= 0 && (!seen_ || seen_->current != now.current || !seen_->focused)) {
            if (QAccessibleInterface* cell = table->cellAt(now.current.first, now.current.second)) {
                QAccessibleEvent focus(cell, QAccessible::Focus);
                QAccessible::updateAccessibility(&focus);
            }
        }
        seen_ = std::move(now);
    }

    TDBGrid* grid_;
    // Empty until the first watched repaint, which therefore announces the visible data whatever
    // it finds.
    std::optional<Seen> seen_;
};

// ---- GridAccessible ----

GridAccessible::GridAccessible(TDBGrid* grid)
    : QAccessibleWidget(grid, QAccessible::Table), watch_(new GridAccessibilityWatch(grid))
{
}

GridAccessible::~GridAccessible()
{
    // The cells are registered with Qt separately from the table, so they would stay behind unless
    // deleted here by id.
    for (const auto& [place, id] : cells_)
        QAccessible::deleteAccessibleInterface(id);
    // Gone already when the grid's destruction ends this interface; otherwise it goes now.
    delete watch_.data();
}

TDBGrid* GridAccessible::grid() const
{
    return static_cast<TDBGrid*>(widget());
}

void* GridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The pointer leaves as void*, so it must first be converted to the table base, which lies at
    // a different address from the first base.
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

int GridAccessible::rowCount() const
{
    return grid()->shownRowCount();
}

int GridAccessible::columnCount() const
{
    return grid()->columnCount();
}

int GridAccessible::childCount() const
{
    return rowCount() * columnCount();
}

QAccessibleInterface* GridAccessible::child(int index) const
{
    const int columns = columnCount();
    // Zero columns must be ruled out before the division below. Children count row by row: with 4
    // columns, index 9 is row 2, column 1.
    if (index < 0 || columns == 0 || index >= childCount())
        return nullptr;
    return cellAt(index / columns, index % columns);
}

int GridAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Role and parent are checked first because the cast below is only valid for this table's own
    // cells.
    if (!child || child->role() != QAccessible::Cell || child->parent() != this)
        return -1;
    auto* cell = static_cast<const GridCellAccessible*>(child);
    return cell->rowIndex() * columnCount() + cell->columnIndex();
}

QAccessibleInterface* GridAccessible::cellAt(int row, int column) const
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    auto found = cells_.find({row, column});
    if (found != cells_.end()) {
        // The id may no longer lead to an interface; then a new cell is made and its id replaces
        // the old one.
        if (QAccessibleInterface* cell = QAccessible::accessibleInterface(found->second))
            return cell;
    }
    auto* cell = new GridCellAccessible(grid(), row, column);
    // Registering hands the cell to Qt's cache, which owns it from then on; the map keeps only the
    // id.
    cells_[{row, column}] = QAccessible::registerAccessibleInterface(cell);
    return cell;
}

QAccessibleInterface* GridAccessible::childAt(int x, int y) const
{
    // Qt passes screen coordinates, while the cell rectangles are compared in those of the
    // viewport.
    const QPoint at = grid()->viewport()->mapFromGlobal(QPoint(x, y));
    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            if (grid()->cellRect(column, row).contains(at))
                return cellAt(row, column);
        }
    }
    return nullptr;
}

std::pair<int, int> GridAccessible::currentCell() const
{
    const int row = grid()->currentRow();
    if (row < 0 || columnCount() == 0)
        return {-1, -1};
    return {row, grid()->selectedIndex()};
}

QAccessibleInterface* GridAccessible::focusChild() const
{
    if (!grid()->hasFocus())
        return nullptr;
    const auto [row, column] = currentCell();
    // Without a current cell this asks for (-1, -1), which cellAt answers with null.
    return cellAt(row, column);
}

int GridAccessible::selectedCellCount() const
{
    return currentCell().first >= 0 ? 1 : 0;
}

QList<QAccessibleInterface*> GridAccessible::selectedCells() const
{
    const auto [row, column] = currentCell();
    if (QAccessibleInterface* cell = cellAt(row, column))
        return {cell};
    return {};
}

QString GridAccessible::columnDescription(int column) const
{
    const TColumn* shown = column >= 0 && column < columnCount() ? grid()->column(column) : nullptr;
    return shown ? shown->titleText() : QString();
}

QString GridAccessible::cellText(int row, int column) const
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    ViewedDataSet* table = grid()->table();
    const TField* field = grid()->column(column)->field();
    // With 20 as the first shown place, row 3 reads place 23, which needs at least 24 held
    // records.
    const int place = grid()->firstShownPlace() + row;
    // A blank row (an empty table) has no record to read.
    if (!table || !field || place >= table->heldCount())
        return {};
    // Asked from outside any action of the user (an assistive tool's call): a failure to read
    // the text must not unwind through Qt, and shows as no text.
    try {
        // The scope must stay alive until displayText has returned.
        HeldRecordScope scope(*table, place);
        return field->displayText();
    } catch (...) {
        return {};
    }
}

// ---- GridCellAccessible ----

GridCellAccessible::GridCellAccessible(TDBGrid* grid, int row, int column) : grid_(grid), row_(row), column_(column) {}

void* GridCellAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableCellInterface)
        return static_cast<QAccessibleTableCellInterface*>(this);
    return nullptr;
}

GridAccessible* GridCellAccessible::grid() const
{
    // Looked up on each call rather than stored; the guarded pointer turns null once the grid is
    // destroyed.
    return grid_ ? static_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(grid_.data())) : nullptr;
}

bool GridCellAccessible::isValid() const
{
    const GridAccessible* table = grid();
    // A cell object stays registered when the grid shrinks: one for row 9 turns invalid at five
    // rows and valid again when the row returns.
    return table && row_ < table->rowCount() && column_ < table->columnCount();
}

QAccessibleInterface* GridCellAccessible::parent() const
{
    return grid();
}

QString GridCellAccessible::text(QAccessible::Text t) const
{
    const GridAccessible* table = grid();
    if (!table)
        return {};
    switch (t) {
    case QAccessible::Name:
    case QAccessible::Value:
        return table->cellText(row_, column_);
    case QAccessible::Description:
        return table->columnDescription(column_);
    default:
        return {};
    }
}

QRect GridCellAccessible::rect() const
{
    if (!isValid())
        return {};
    const QRect cell = grid_->cellRect(column_, row_);
    return QRect(grid_->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

bool GridCellAccessible::isSelected() const
{
    const GridAccessible* table = grid();
    return table && table->currentCell() == std::pair(row_, column_);
}

QAccessible::State GridCellAccessible::state() const
{
    QAccessible::State s;
    if (!isValid()) {
        s.invalid = true;
        return s;
    }
    s.selectable = true;
    s.focusable = true;
    s.selected = isSelected();
    s.focused = s.selected && grid_->hasFocus();
    const QRect cell = grid_->cellRect(column_, row_);
    // Tests sideways scrolling only. In a viewport 400 wide, a cell starting at 400 is out.
    // QRect's right edge is left + width - 1, so a cell 80 wide at -80 ends at -1 and is out too.
    s.invisible = cell.left() >= grid_->viewport()->width() || cell.right() < 0;
    s.offscreen = s.invisible;
    return s;
}

} // namespace velkaro
