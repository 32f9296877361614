// TDBGrid: the data-aware grid. A view of one table (through its DataSource): it shows the
// records the table holds, one per data row, with a title row above and an indicator column
// at the left, the current record's row being the grid's current row. It asks the table to
// hold as many records as it has visible data rows, repaints on the table's notices, keeps
// its vertical scroll bar in step with the table's record count and current sequence number,
// and turns the bar's commands into table moves. The horizontal bar scrolls whole columns.
//
// Painting reads only what the table holds (each row inside a HeldRecordScope) and the
// fields' display texts; it never reads the file or runs a calculation.
//
// Contract: the data source, the table and the field objects may go away before the grid;
// the grid then shows nothing of them. The grid detaches from its data source when it is
// destroyed. Exceptions raised by the table (a refused post while leaving editing, an engine
// error) pass out of the scroll bar commands unchanged, for the application to show.
#pragma once

#include "data/data_source.h"
#include "data/dataset_state.h"
#include "data/dataset_view.h"
#include "ui/form_loader_values.h"
#include "ui/grid_column.h"
#include "ui/grid_geometry.h"
#include "ui/grid_scroll.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace velkaro {

class TDataSource;
class TTable;
class GridPainter;

class TDBGrid : public QAbstractScrollArea, public DataSetView {
    Q_OBJECT
    Q_PROPERTY(int Left READ x WRITE setLeft)
    Q_PROPERTY(int Top READ y WRITE setTop)
    Q_PROPERTY(int Width READ width WRITE setWidth)
    Q_PROPERTY(int Height READ height WRITE setHeight)
    Q_PROPERTY(velkaro::TDataSource* DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(int TabOrder READ tabOrder WRITE setTabOrder)
    Q_PROPERTY(bool TabStop READ tabStop WRITE setTabStop)
    Q_PROPERTY(QColor Color READ color WRITE setColor)
    Q_PROPERTY(TDBGridOptions Options READ options WRITE setOptions)
    Q_PROPERTY(velkaro::StoredFont Font READ storedFont WRITE setStoredFont)
    Q_PROPERTY(velkaro::StoredFont TitleFont READ storedTitleFont WRITE setStoredTitleFont)
    Q_PROPERTY(bool ParentFont READ parentFont WRITE setParentFont)
    Q_PROPERTY(QVariantList Columns READ columnItems WRITE setColumnItems)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)

public:
    enum TDBGridOption {
        dgEditing = 0x0001,
        dgAlwaysShowEditor = 0x0002,
        dgTitles = 0x0004,
        dgIndicator = 0x0008,
        dgColumnResize = 0x0010,
        dgColLines = 0x0020,
        dgRowLines = 0x0040,
        dgTabs = 0x0080,
        dgRowSelect = 0x0100,
        dgAlwaysShowSelection = 0x0200,
        dgConfirmDelete = 0x0400,
        dgCancelOnExit = 0x0800,
        dgMultiSelect = 0x1000,
    };
    Q_DECLARE_FLAGS(TDBGridOptions, TDBGridOption)
    Q_FLAG(TDBGridOptions)

    // The options a new grid has.
    static TDBGridOptions defaultOptions();

    Q_INVOKABLE explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    // ---- settings ----
    TDataSource* dataSource() const { return dataSource_.data(); }
    void setDataSource(TDataSource* source);
    // The table behind the data source, or null.
    TTable* table() const;

    void setLeft(int left) { move(left, y()); }
    void setTop(int top) { move(x(), top); }
    void setWidth(int width) { resize(width, height()); }
    void setHeight(int height) { resize(width(), height); }

    int tabOrder() const { return tabOrder_; }
    void setTabOrder(int order) { tabOrder_ = order; }
    // A tab stop takes the focus with Tab and with clicks; otherwise only with clicks.
    bool tabStop() const { return tabStop_; }
    void setTabStop(bool value);
    // The colour of the data cells and of the empty area (the window colour unless set).
    QColor color() const;
    void setColor(const QColor& color);
    TDBGridOptions options() const { return options_; }
    void setOptions(TDBGridOptions options);
    bool hasOption(TDBGridOption option) const { return options_.testFlag(option); }
    // The cells' font and text colour; setting them ends ParentFont.
    StoredFont storedFont() const;
    void setStoredFont(const StoredFont& font);
    // The title row's font: the grid's font (and text colour) until one is set.
    QFont titleFont() const;
    void setTitleFont(const QFont& font);
    QColor titleTextColor() const;
    StoredFont storedTitleFont() const;
    void setStoredTitleFont(const StoredFont& font);
    // Whether the grid uses its parent's font (true unless a font of its own is set).
    bool parentFont() const;
    void setParentFont(bool value);
    bool readOnly() const { return readOnly_; }
    void setReadOnly(bool value) { readOnly_ = value; }

    // ---- columns ----
    // A new column at the end; the definition loader sets its properties.
    Q_INVOKABLE QObject* addColumn();
    Q_INVOKABLE void clearColumns();
    // The columns as a definition lists them: one map per column from a TColumn property name
    // (FieldName, Title or Title.Caption, Width, ReadOnly, Visible) to its value. Setting them
    // replaces every column; an unknown name or a value that does not fit raises Exception.
    QVariantList columnItems() const;
    void setColumnItems(const QVariantList& items);
    TColumn* addColumn(const QString& fieldName);
    // The columns the grid shows (the visible ones), in order.
    int columnCount() const { return static_cast<int>(shownColumns_.size()); }
    TColumn* column(int index) const;

    // ---- layout, as last computed ----
    const GridGeometry& gridGeometry() const { return geometry_; }
    int visibleRowCount() const { return visibleRows_; }
    int columnWidth(int column) const;
    int rowHeight() const { return geometry_.rowHeight; }
    int titleRowHeight() const { return geometry_.titleHeight; }
    // The rectangle of a cell on the viewport; column -1 is the indicator, row -1 the titles.
    QRect cellRect(int column, int row) const { return geometry_.cellRect(column, row); }
    // Data rows that show a record (or the one blank row of an open, empty table).
    int shownRowCount() const;
    // The held record shown in the first data row.
    int firstShownPlace() const;

    // ---- the current cell ----
    // The current record's row, -1 while no row shows it.
    int currentRow() const;
    // The current column (among the shown columns).
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int column);
    int leftColumn() const { return geometry_.leftColumn; }
    void setLeftColumn(int column);
    // Scrolls horizontally just far enough to show `column` whole (as far as it fits).
    void makeColumnVisible(int column);
    // Whether the current cell is painted highlighted (the grid has the focus).
    bool showsHighlight() const;

    // ---- vertical scroll bar ----
    VerticalScrollRange verticalScrollRange() const { return verticalRange_; }
    // Carries out a scroll bar command; `thumbPosition` is used by ThumbPosition.
    void scrollCommand(VerticalScrollCommand command, int thumbPosition = 0);

    // ---- DataSetView ----
    int recordsWanted() const override { return std::max(1, visibleRows_); }
    void stateChanged() override;
    void dataChanged() override;
    void scrolled(int distance) override;
    void recordChanged() override;
    void fieldChanged(TField* field) override;

    // Recomputes columns, widths, rows, scroll bars and the records asked for, and repaints.
    void updateLayout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class GridPainter;

    void bindColumns();
    void computeGeometry();
    void updateVerticalScrollBar();
    void onVerticalAction(int action);
    void onVerticalReleased();
    void onHorizontalValue(int value);
    // Gives the grid the focus for a scroll bar command; false when it cannot take it.
    bool takeFocusForCommand();
    // The indicator image for the table's state (may be null when the image is missing).
    const QPixmap& indicatorImage() const;

    QPointer<TDataSource> dataSource_;
    int tabOrder_ = -1;
    bool tabStop_ = true;
    QColor color_;
    TDBGridOptions options_;
    QFont titleFont_;
    QColor titleColor_;
    int charset_ = 1;
    int titleCharset_ = 1;
    bool titleFontSet_ = false;
    bool readOnly_ = false;

    std::vector<TColumn*> columns_;      // every column, in order
    std::vector<TColumn*> shownColumns_; // the visible ones
    GridGeometry geometry_;
    int visibleRows_ = 0;
    int selectedIndex_ = 0;
    VerticalScrollRange verticalRange_;
    bool layingOut_ = false;
    bool layoutAgain_ = false;
    bool syncingBars_ = false;

    QPixmap arrowImage_;
    QPixmap editImage_;
    QPixmap insertImage_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGrid::TDBGridOptions)

} // namespace velkaro
