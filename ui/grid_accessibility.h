// The accessible interface of the grid: a table whose rows are the grid's data rows as shown
// (the records the table holds for it, or the one blank row of an empty table) and whose
// columns are its shown columns, titled as their title cells. Each cell is a child with the
// display text that the cell shows; the current cell (the current record's row in the current
// column) is selected, and focused while the grid has the focus, and is the grid's focus
// child. Cells are addressed by their place on screen, so a scroll changes their texts, not
// the cells. Reading a cell reads only what the table holds, as painting does.
//
// While an assistive tool listens, the grid's repaints (which follow every move, edit
// and scroll) are watched: when the current cell changed, its focus is announced; when the
// rows scrolled, their count changed or the current row shows other texts, that the visible
// data changed.
#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <map>
#include <utility>

namespace velkaro {

class TDBGrid;
class GridAccessibilityWatch;

class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(TDBGrid* grid);
    ~GridAccessible() override;

    void* interface_cast(QAccessible::InterfaceType type) override;

    // ---- QAccessibleInterface ----
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // ---- QAccessibleTableInterface ----
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    // Selection belongs to the grid's own keys and clicks: an assistive tool cannot move it.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}

    TDBGrid* grid() const;
    // The current cell as (row, column), or (-1, -1) when no row shows the current record.
    std::pair<int, int> currentCell() const;
    // What a cell shows; empty outside the shown cells.
    QString cellText(int row, int column) const;

private:
    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
    QPointer<GridAccessibilityWatch> watch_; // a child of the grid
};

// One cell of the grid, by its row and column on screen.
class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    GridCellAccessible(TDBGrid* grid, int row, int column);

    void* interface_cast(QAccessible::InterfaceType type) override;

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override;

    // ---- QAccessibleTableCellInterface ----
    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    GridAccessible* grid() const;

    QPointer<TDBGrid> grid_;
    int row_;
    int column_;
};

} // namespace velkaro
