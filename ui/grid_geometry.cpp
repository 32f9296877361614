/*
 * Turns font measures and column widths into cell positions, and answers which cell lies where.
 * LayOutGrid copies the wanted measures, settles the client size, then clamps the left column and
 * counts the rows that fit, so its result can be read without further steps. The position
 * functions share one walk: start at dataLeft, then add each column's width and its line from
 * leftColumn on. cellRect and cellAt are two directions of that walk, so a change to the spacing
 * must reach both.
 */
#include "ui/grid_geometry.h"

#include <QFontMetrics>

#include <algorithm>

namespace velkaro {

namespace GridMetrics {

int Overhang(const QFont&)
{
    return 0;
}

int ColumnWidth(const QFont& cellFont, int displayWidth, const QFont& titleFont, const QString& title,
                bool titlesShown)
{
    const QFontMetrics metrics(cellFont);
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    const int overhang = Overhang(cellFont);
    // With a digit 7 pixels wide, no overhang and 10 characters, this gives 7 x 10 + 4 = 74
    // pixels.
    int width = (digit - overhang) * displayWidth + overhang + 4;
    if (titlesShown) {
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(title) + 4;
        width = std::max(width, titleWidth);
    }
    return width;
}

// The text height of a line, as the system measures the extent of a string: the font's
// height, whatever the characters.
static int TextHeight(const QFont& font)
{
    return QFontMetrics(font).height();
}

int DataRowHeight(const QFont& cellFont, int rowLineWidth)
{
    return TextHeight(cellFont) + 3 + rowLineWidth;
}

int TitleRowHeight(const QFont& titleFont)
{
    return TextHeight(titleFont) + 4;
}

} // namespace GridMetrics

int GridGeometry::visibleRowCount() const
{
    const int pitch = rowHeight + rowLineWidth;
    if (pitch <= 0)
        return 0;
    // Row r fits when rowTop(r) + rowHeight <= clientHeight.
    const int room = clientHeight - dataTop() - rowHeight;
    // With clientHeight 100, dataTop 18, rowHeight 16 and a line of 1, room is 66 and 66 / 17 + 1
    // = 4 rows. The sign test is needed because division truncates toward zero: a room of -5 would
    // otherwise count one row.
    return room < 0 ? 0 : room / pitch + 1;
}

int GridGeometry::columnLeft(int column) const
{
    int x = dataLeft();
    // A column before leftColumn simply yields dataLeft, which is why cellRect checks the column
    // first.
    for (int c = leftColumn; c < column && c < columnCount(); ++c)
        x += columnWidths[c] + colLineWidth;
    return x;
}

int GridGeometry::totalWidth() const
{
    int width = dataLeft();
    for (int w : columnWidths)
        width += w + colLineWidth;
    return columnWidths.empty() ? width : width - colLineWidth;
}

int GridGeometry::maxLeftColumn() const
{
    if (columnWidths.empty())
        return 0;
    // Walk back from the last column while the columns still fit.
    int left = columnCount() - 1;
    int width = dataLeft() + columnWidths[left];
    // With dataLeft 12, widths 50, 60, 40, lines of 1 and clientWidth 120, the width grows from 52
    // to 113, then 164 would not fit, so the result is 1.
    while (left > 0 && width + colLineWidth + columnWidths[left - 1] <= clientWidth) {
        --left;
        width += colLineWidth + columnWidths[left];
    }
    return left;
}

int GridGeometry::fullyVisibleColumnCount() const
{
    int count = 0;
    int x = dataLeft();
    for (int c = leftColumn; c < columnCount(); ++c) {
        if (x + columnWidths[c] > clientWidth)
            break;
        x += columnWidths[c] + colLineWidth;
        ++count;
    }
    return count;
}

QRect GridGeometry::cellRect(int column, int row) const
{
    int top = 0;
    int height = 0;
    if (row < 0) {
        height = titleHeight;
    } else {
        top = rowTop(row);
        height = rowHeight;
    }
    int left = 0;
    int width = 0;
    if (column < 0) {
        width = indicatorWidth;
    } else if (column >= leftColumn && column < columnCount()) {
        left = columnLeft(column);
        width = columnWidths[column];
    }
    if (width <= 0 || height <= 0)
        return {};
    return QRect(left, top, width, height);
}

GridGeometry::Hit GridGeometry::cellAt(const QPoint& point) const
{
    // A miss may still carry a column already filled in, so callers must test hit before reading
    // the others.
    Hit result;
    if (point.x() < 0 || point.y() < 0 || point.x() >= clientWidth || point.y() >= clientHeight)
        return result;
    if (point.x() < indicatorWidth) {
        result.column = -1;
    } else {
        int x = dataLeft();
        if (point.x() < x)
            return result; // the line after the indicator column
        int c = leftColumn;
        for (; c < columnCount(); ++c) {
            if (point.x() < x + columnWidths[c])
                break;
            x += columnWidths[c] + colLineWidth;
            // x is now the next column's left edge, so a point before it lies on the line just
            // passed.
            if (point.x() < x)
                return result; // a column line
        }
        if (c >= columnCount())
            return result;
        result.column = c;
    }
    if (point.y() < titleHeight) {
        result.row = -1;
    } else {
        const int y = point.y() - dataTop();
        const int pitch = rowHeight + rowLineWidth;
        // With rowHeight 16 and pitch 17, y = 33 leaves 16 and is on a line, while y = 34 is row
        // 2. Negative y, the line under the titles, needs its own test because its remainder is
        // not positive.
        if (y < 0 || pitch <= 0 || y % pitch >= rowHeight)
            return result; // a row line
        result.row = y / pitch;
    }
    result.hit = true;
    return result;
}

GridLayout LayOutGrid(const GridLayoutInput& input)
{
    GridLayout layout;
    layout.geometry = input.cells;
    GridGeometry& g = layout.geometry;
    layout.verticalBar = input.recordCount > 1;
    const int clientWidth = input.inner.width() - (layout.verticalBar ? input.verticalBarWidth : 0);
    g.clientWidth = clientWidth;
    layout.horizontalBar = g.totalWidth() > clientWidth;
    const int clientHeight = input.inner.height() - (layout.horizontalBar ? input.horizontalBarHeight : 0);
    g.clientWidth = std::max(0, clientWidth);
    g.clientHeight = std::max(0, clientHeight);
    // maxLeftColumn reads clientWidth, so the clamp has to follow its assignment.
    g.leftColumn = std::clamp(g.leftColumn, 0, g.maxLeftColumn());
    layout.visibleRows = g.visibleRowCount();
    return layout;
}

} // namespace velkaro
