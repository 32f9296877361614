// The grid's geometry: how wide each column is and how high each row, where every cell lies
// on the viewport, and how many data rows fit. Computed in one place, LayOutGrid, from the
// cells' measures (the fonts and the columns), the room inside the grid's frame and the
// table's record count; painting and hit-testing only read it.
//
// Coordinates are the viewport's. Cells are laid out left to right and top to bottom, each
// cell followed by its grid line (when that kind of line is on): the indicator column, then
// the data columns from the left column on; the title row, then the data rows.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

namespace velkaro {

// The width measures of the formulas, taken from a font.
namespace GridMetrics {

// Width of a column for `displayWidth` characters: (W - O) x display width + O + 4, with W
// the width of "0" and O the font's overhang; never narrower than the title + 4 when a
// title is shown.
int ColumnWidth(const QFont& cellFont, int displayWidth, const QFont& titleFont, const QString& title,
                bool titlesShown);
// Data rows: text height of "Wg" + 3, plus the line width when row lines are on.
int DataRowHeight(const QFont& cellFont, int rowLineWidth);
// Title row: text height of "Wg" in the title font + 4.
int TitleRowHeight(const QFont& titleFont);
// The extra width that synthesized bold or italic adds to every character. Bold and italic
// text is drawn in scalable faces whose bold and italic styles carry their own advances (a
// bitmap face draws only its regular style: FitFontFace, font_faces.h), so there is none.
int Overhang(const QFont& font);

} // namespace GridMetrics

struct GridGeometry {
    static constexpr int IndicatorWidth = 11;

    int indicatorWidth = IndicatorWidth; // 0 without the indicator column
    int colLineWidth = 1;                 // 0 without column lines
    int rowLineWidth = 1;                 // 0 without row lines
    int titleHeight = 0;                  // 0 without titles
    int rowHeight = 0;
    std::vector<int> columnWidths;        // the shown data columns, in order
    int leftColumn = 0;                   // first data column shown (scrolled horizontally)
    int clientWidth = 0;
    int clientHeight = 0;

    int columnCount() const { return static_cast<int>(columnWidths.size()); }
    // Top of the first data row.
    int dataTop() const { return titleHeight > 0 ? titleHeight + rowLineWidth : 0; }
    // Left edge of the first scrolling column.
    int dataLeft() const { return indicatorWidth > 0 ? indicatorWidth + colLineWidth : 0; }
    int rowTop(int row) const { return dataTop() + row * (rowHeight + rowLineWidth); }
    // Data rows whose cells fit completely into the client area.
    int visibleRowCount() const;
    // Left edge of data column `column`; only meaningful for column >= leftColumn.
    int columnLeft(int column) const;
    // Whole width the data columns need (without the line after the last one).
    int totalWidth() const;
    // The first left column from which the remaining columns fit; the last column when none.
    int maxLeftColumn() const;
    // Columns from the left column on that fit completely.
    int fullyVisibleColumnCount() const;

    // column -1 is the indicator column, row -1 the title row; an empty rectangle for a
    // column scrolled out to the left or a part that is switched off.
    QRect cellRect(int column, int row) const;

    // The cell under a viewport point: column -1 is the indicator column, row -1 the title
    // row; `hit` false on a grid line, past the last column or outside the client area. Rows
    // are counted without regard to how many records there are.
    struct Hit {
        bool hit = false;
        int column = 0;
        int row = 0;
    };
    Hit cellAt(const QPoint& point) const;
};

// What the grid lays itself out from, all of it taken before the computation: the cells'
// measures, the room inside the frame, the thickness of the scroll bars, and the one fact of the
// table that the layout depends on, its record count (0 for a closed table, -1 when the table
// cannot tell).
struct GridLayoutInput {
    GridGeometry cells; // widths, heights, lines and the left column wanted; its client size is not read
    QSize inner;
    int verticalBarWidth = 0;
    int horizontalBarHeight = 0;
    int recordCount = 0;
};

struct GridLayout {
    GridGeometry geometry;      // with the client area and a left column that fits
    bool verticalBar = false;   // shown from two records on
    bool horizontalBar = false; // while the data columns are wider than the room beside the vertical bar
    int visibleRows = 0;        // the data rows that fit completely
};

// The layout: the vertical bar from the record count alone, the horizontal bar from the width
// left beside it, the rows from the height left above that. Asks nothing of a table or widget.
GridLayout LayOutGrid(const GridLayoutInput& input);

} // namespace velkaro
