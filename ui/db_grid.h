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
// Editing: keys and the mouse move the current record and column, open the cell editor (a
// GridCellEditor over the current cell), type into it, insert, append and delete records.
// Typed text is pending until it is written into its field (setText): on a column move, on
// Enter, on a click, when the focus leaves the grid, and whenever the table flushes (so every
// post and every move, insert, append and refresh of the table, from wherever it comes). The
// key and mouse rules are in db_grid_keyboard.cpp and db_grid_mouse.cpp, the editor and the
// pending text in db_grid_editing.cpp, the scroll bars in grid_scroll.cpp; the layout is
// computed by LayOutGrid (grid_geometry.h).
//
// Contract: the data source, the table and the field objects may go away before the grid;
// the grid then shows nothing of them. The grid detaches from its data source when it is
// destroyed. A failure raised by the table or a field (a refused text, a refused post, an
// engine error) ends the action that raised it, with the grid's own state consistent (the
// editor keeps a refused text, pending, and the current cell has not moved). Keys, clicks,
// the wheel and the scroll bar stop it at their handlers and report it there, in the
// application's error box (ui/event_failures.h); scrollCommand itself lets it pass. A failure
// when the focus leaves the grid cannot stop the focus change: the grid takes the focus back
// and reports the failure from a queued call.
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
#include <functional>
#include <vector>

class QKeyEvent;
class QMouseEvent;

namespace velkaro {

class TDataSource;
class ViewedDataSet;
class GridPainter;
class GridCellEditor;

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
    ViewedDataSet* table() const;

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
    // The current column (among the shown columns). Changing it writes the pending text first
    // (a refusal raises and changes nothing) and closes the cell editor.
    int selectedIndex() const { return selectedIndex_; }
    void setSelectedIndex(int column);
    // The field of the current column, or null.
    TField* selectedField() const;
    // Moves the shown column `from` to the place of the shown column `to`; the current column
    // stays on the same column.
    void moveColumn(int from, int to);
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

    // ---- editing ----
    // Whether the cell editor lies over the current cell.
    bool editorOpen() const;
    GridCellEditor* cellEditor() const { return editor_; }
    // Whether the editor holds text not yet written into its field.
    bool hasPendingText() const { return pending_; }
    // Writes the pending text into the current column's field; a refusal raises and keeps it.
    void writePendingText();
    // Whether typing may change the current cell now (the grid, its column, the table and the
    // field allow it, and the table edits or may start editing through AutoEdit).
    bool canChangeCell() const;
    // The sound of a refused character; QApplication::beep unless set.
    void setBeepHandler(std::function<void()> beep);

    // Called by the cell editor.
    void editorKeyPress(QKeyEvent* event);
    void editorLostFocus(Qt::FocusReason reason);
    bool editorAdmitsComposedText(const QString& text);
    // A press in the open editor: true when it is the second press of a double click, which
    // the editor then ignores (the whole text stays selected).
    bool editorMousePress(const QMouseEvent& event);

    // ---- DataSetView ----
    int recordsWanted() const override { return std::max(1, visibleRows_); }
    void stateChanged() override;
    void dataChanged() override;
    void scrolled(int distance) override;
    void recordChanged() override;
    void fieldChanged(TField* field) override;
    void flush() override;

    // Recomputes columns, widths, rows, scroll bars and the records asked for, and repaints.
    void updateLayout();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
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
    // The cells' measures from the fonts, the options and the shown columns.
    GridGeometry cellMeasures() const;
    // Takes a computed layout: the geometry, the bars, and the rows (asking the table for
    // another number of records when they changed).
    void applyLayout(const GridLayout& layout);
    void updateVerticalScrollBar();
    void onVerticalAction(int action);
    void onVerticalReleased();
    // Ends a press on the vertical bar (its arrow's or page area's repeat) after a failed command.
    void endVerticalBarPress() noexcept;
    void onHorizontalValue(int value);
    // Gives the grid the focus for a scroll bar command; false when it cannot take it.
    bool takeFocusForCommand();
    // The indicator image for the table's state (may be null when the image is missing).
    const QPixmap& indicatorImage() const;

    // ---- editing (db_grid_editing.cpp) ----
    enum class Caret { SelectAll, End };
    bool alwaysShowEditor() const { return hasOption(dgAlwaysShowEditor); }
    // dgEditing on and the grid not read-only.
    bool editingAllowed() const;
    bool tableCanModify() const;
    bool canShowEditor() const;
    // A new record with no field written and no pending text.
    bool untouchedNewRecord() const;
    // Puts a browsing table into edit state (AutoEdit), before a key changes the cell.
    void beginCellChange();
    // Sets the editor up for the current cell: length limit, alignment, place, and the
    // field's edit text unless text is pending.
    void loadEditor();
    void openEditor(Caret caret);
    void closeEditor();
    void placeEditor();
    // Loads the field's edit text into the editor unless text is pending.
    void refreshEditorText();
    // After the table's records changed: the editor follows the current cell.
    void syncEditor();
    // The focus went from the grid or its editor to another control of the window.
    void leaveGrid();
    void focusLeft(Qt::FocusReason reason);
    void beep();

    // ---- keys (db_grid_keyboard.cpp) ----
    void handleKey(QKeyEvent* event, bool inEditor);
    void typeKey(QKeyEvent* event, bool inEditor);
    // Whether, with the editor always shown, the grid takes Left/Home (Right/End) from it.
    bool caretLeavesEditor(int key, bool ctrl) const;
    void enterKey(bool inEditor);
    void f2Key(bool inEditor);
    void escapeKey();
    // Record moves that the grid starts. Each returns whether another record is current
    // afterwards (a posted record is the same record; a dropped new record is not).
    bool movingDown();
    bool movingUp();
    void tabStep(bool forward);
    bool tabReaches(int column) const;
    void insertKey();
    void deleteKey();
    // Runs a record move (one of those below): the editor closes once the move made another
    // record current, and stays open when the record stays.
    template <typename Move> void moveRecord(Move move);
    // The table's leave editing; true when it dropped an untouched new record.
    bool leaveRecord();
    // Moves the current record by `distance`, leave editing first.
    bool moveRecordBy(int distance);
    // Leave editing, then `jump` (first, last, a sequence number).
    bool jumpRecord(const std::function<void()>& jump);
    // Makes the record in `row` of the grid current (leave editing first, then the move).
    bool moveToRow(int row);

    // ---- mouse (db_grid_mouse.cpp) ----
    // The column whose right edge is within reach for resizing at `x`, or -1.
    int sizingColumnAt(int x) const;
    // The shown column at `x`: -1 for the indicator column, -2 for none.
    int columnAtX(int x) const;
    // Records a press at `at` (viewport coordinates); true when it is the second press of a
    // double click.
    bool secondPressOfDoubleClick(const QMouseEvent& event, QPoint at);
    void mousePress(QMouseEvent* event);
    void mouseRelease(QMouseEvent* event);
    void titlePress(const QPoint& point, Qt::MouseButton button);
    void updateCursor(const QPoint& point);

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

    GridCellEditor* editor_ = nullptr; // a child of the viewport
    bool pending_ = false;
    std::function<void()> beep_;
    int wheelRemainder_ = 0;

    // A drag in the title row, started by a left press.
    enum class Drag { None, Resize, Move };
    Drag drag_ = Drag::None;
    int dragColumn_ = -1;
    // The last press, to know the second press of a double click.
    quint64 lastPressTime_ = 0;
    QPoint lastPressPoint_;
    Qt::MouseButton lastPressButton_ = Qt::NoButton;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TDBGrid::TDBGridOptions)

template <typename Move> void TDBGrid::moveRecord(Move move)
{
    // A refusal raises here and leaves the editor open, with its text pending.
    if (move() && !alwaysShowEditor())
        closeEditor();
}

} // namespace velkaro
