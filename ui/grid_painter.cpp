#include "ui/grid_painter.h"

#include "data/field.h"
#include "data/viewed_dataset.h"
#include "ui/db_grid.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

#include <optional>

namespace velkaro {

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);
const QColor Gray(0x80, 0x80, 0x80);

// Rounds down also for negative numbers (a row lower than its image).
int HalfDown(int value)
{
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

} // namespace

GridPainter::GridPainter(const TDBGrid& grid, QPainter& painter)
    : grid_(grid), painter_(painter), cellFont_(grid.font()), titleFont_(grid.titleFont()), cellMetrics_(cellFont_),
      titleMetrics_(titleFont_)
{
    const QPalette& palette = grid.palette();
    gridColor_ = grid.color();
    fixedColor_ = palette.color(QPalette::Button);
    fixedLineColor_ = Qt::black;
    // Silver lines, unless the cells are silver themselves.
    lineColor_ = gridColor_.rgb() == Silver.rgb() ? Gray : Silver;
    lightEdge_ = palette.color(QPalette::Light);
    darkEdge_ = palette.color(QPalette::Dark);
    textColor_ = palette.color(QPalette::Text);
    titleTextColor_ = grid.titleTextColor();
    highlight_ = palette.color(QPalette::Highlight);
    highlightText_ = palette.color(QPalette::HighlightedText);
}

void GridPainter::paint(const QRect& area)
{
    painter_.fillRect(area, gridColor_);
    if (grid_.hasOption(TDBGrid::dgTitles))
        paintTitleRow();
    ViewedDataSet* table = grid_.table();
    const int rows = grid_.shownRowCount();
    const int first = grid_.firstShownPlace();
    for (int row = 0; row < rows; ++row)
        paintRow(row, table, first + row);
}

void GridPainter::paintTitleRow()
{
    const GridGeometry& g = grid_.gridGeometry();
    if (g.indicatorWidth > 0)
        paintFixedCell(g.cellRect(-1, -1)); // the empty corner
    for (int c = g.leftColumn; c < g.columnCount(); ++c) {
        const QRect cell = g.cellRect(c, -1);
        if (cell.left() >= g.clientWidth)
            break;
        const QRect inside = paintFixedCell(cell);
        paintText(cell, inside, grid_.column(c)->titleText(), TextFont::Title, Qt::AlignLeft, titleTextColor_);
    }
}

void GridPainter::paintRow(int row, ViewedDataSet* table, int place)
{
    const GridGeometry& g = grid_.gridGeometry();
    const bool current = row == grid_.currentRow();
    if (g.indicatorWidth > 0) {
        const QRect cell = g.cellRect(-1, row);
        paintFixedCell(cell);
        if (current)
            paintIndicator(cell, grid_.indicatorImage());
    }
    // A blank row (an empty table) has no record to read.
    const bool hasRecord = table && place >= 0 && place < table->heldCount();
    std::optional<HeldRecordScope> scope;
    if (hasRecord)
        scope.emplace(*table, place);
    const bool highlight = current && grid_.showsHighlight();
    for (int c = g.leftColumn; c < g.columnCount(); ++c) {
        const QRect cell = g.cellRect(c, row);
        if (cell.left() >= g.clientWidth)
            break;
        const bool selected = highlight && c == grid_.selectedIndex();
        painter_.fillRect(cell, selected ? highlight_ : gridColor_);
        paintLines(cell, lineColor_);
        const TColumn* column = grid_.column(c);
        const TField* field = column->field();
        if (hasRecord && field) {
            int alignment = Qt::AlignLeft;
            if (column->alignment() == TField::taRightJustify)
                alignment = Qt::AlignRight;
            else if (column->alignment() == TField::taCenter)
                alignment = Qt::AlignHCenter;
            paintText(cell, cell, field->displayText(), TextFont::Cell, alignment,
                      selected ? highlightText_ : textColor_);
        }
        if (selected && grid_.hasFocus())
            paintFocusRect(cell, highlightText_);
    }
}

QRect GridPainter::paintFixedCell(const QRect& cell)
{
    painter_.fillRect(cell, fixedColor_);
    paintLines(cell, fixedLineColor_);
    if (!grid_.hasOption(TDBGrid::dgColLines) || !grid_.hasOption(TDBGrid::dgRowLines))
        return cell;
    // A raised one-pixel edge inside the cell: light above and left, dark below and right.
    painter_.fillRect(QRect(cell.left(), cell.top(), cell.width(), 1), lightEdge_);
    painter_.fillRect(QRect(cell.left(), cell.top(), 1, cell.height()), lightEdge_);
    painter_.fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), darkEdge_);
    painter_.fillRect(QRect(cell.right(), cell.top(), 1, cell.height()), darkEdge_);
    return cell.adjusted(1, 1, -1, -1);
}

void GridPainter::paintLines(const QRect& cell, const QColor& color)
{
    const GridGeometry& g = grid_.gridGeometry();
    if (g.colLineWidth > 0)
        painter_.fillRect(QRect(cell.right() + 1, cell.top(), g.colLineWidth, cell.height() + g.rowLineWidth), color);
    if (g.rowLineWidth > 0)
        painter_.fillRect(QRect(cell.left(), cell.bottom() + 1, cell.width() + g.colLineWidth, g.rowLineWidth), color);
}

void GridPainter::paintText(const QRect& cell, const QRect& clip, const QString& text, TextFont which, int alignment,
                            const QColor& color)
{
    if (text.isEmpty() || clip.isEmpty())
        return;
    const QFontMetrics& metrics = which == TextFont::Title ? titleMetrics_ : cellMetrics_;
    // Left-aligned text starts 2 pixels into the cell, right-aligned text ends 3 pixels before
    // its right edge; every text starts 2 pixels below the cell's top. Only text placed by its
    // end or its middle needs its width, which costs a second shaping of the text.
    int x = cell.left() + 2;
    if (alignment == Qt::AlignRight)
        x = cell.left() + cell.width() - 3 - metrics.horizontalAdvance(text);
    else if (alignment == Qt::AlignHCenter)
        x = cell.left() + (cell.width() - metrics.horizontalAdvance(text)) / 2;
    const int baseline = cell.top() + 2 + metrics.ascent();
    // The font and pen stay set from one text to the next (every other fill and line is drawn
    // without them); the clip is the one thing that must not outlive the text.
    if (which != currentFont_) {
        painter_.setFont(which == TextFont::Title ? titleFont_ : cellFont_);
        currentFont_ = which;
    }
    if (!penColor_ || *penColor_ != color) {
        painter_.setPen(color);
        penColor_ = color;
    }
    painter_.setClipRect(clip);
    painter_.drawText(QPoint(x, baseline), text);
    painter_.setClipping(false);
}

void GridPainter::paintIndicator(const QRect& cell, const QPixmap& image)
{
    if (image.isNull())
        return;
    const QSize size = image.deviceIndependentSize().toSize();
    // Right edge 2 pixels inside the cell's right edge, centred vertically (rounded down).
    const int x = cell.left() + cell.width() - 2 - size.width();
    const int y = cell.top() + HalfDown(cell.height() - size.height());
    painter_.save();
    painter_.setClipRect(cell);
    painter_.drawPixmap(x, y, image);
    painter_.restore();
}

void GridPainter::paintFocusRect(const QRect& cell, const QColor& color)
{
    // A dotted rectangle along the cell's border: every other pixel.
    painter_.save();
    painter_.setPen(color);
    const int left = cell.left();
    const int top = cell.top();
    const int right = cell.right();
    const int bottom = cell.bottom();
    for (int x = left; x <= right; ++x) {
        if ((x - left) % 2 == 0) {
            painter_.drawPoint(x, top);
            painter_.drawPoint(x, bottom);
        }
    }
    for (int y = top; y <= bottom; ++y) {
        if ((y - top) % 2 == 0) {
            painter_.drawPoint(left, y);
            painter_.drawPoint(right, y);
        }
    }
    painter_.restore();
}

} // namespace velkaro
