// GridPainter: paints a TDBGrid's viewport from the grid's geometry and the records its table
// holds: the title row and the indicator column as raised fixed cells, the data cells with the
// fields' display texts, the current cell highlighted while the grid has the focus, the grid
// lines, and the grid's colour wherever no cell lies (after the last record, right of the last
// column). Each row's texts are read inside a HeldRecordScope, so nothing is read from the file.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <optional>

class QPainter;
class QPixmap;

namespace velkaro {

class TDBGrid;
class ViewedDataSet;

class GridPainter {
public:
    GridPainter(const TDBGrid& grid, QPainter& painter);
    void paint(const QRect& area);

private:
    void paintTitleRow();
    void paintRow(int row, ViewedDataSet* table, int place);
    // A title or indicator cell: filled, raised when both kinds of lines are on, lined black.
    // Returns the rectangle its contents may use.
    QRect paintFixedCell(const QRect& cell);
    void paintLines(const QRect& cell, const QColor& color);
    enum class TextFont { None, Cell, Title };
    void paintText(const QRect& cell, const QRect& clip, const QString& text, TextFont font, int alignment,
                   const QColor& color);
    void paintIndicator(const QRect& cell, const QPixmap& image);
    void paintFocusRect(const QRect& cell, const QColor& color);

    const TDBGrid& grid_;
    QPainter& painter_;
    QColor gridColor_;
    QColor fixedColor_;
    QColor fixedLineColor_;
    QColor lineColor_;
    QColor lightEdge_;
    QColor darkEdge_;
    QColor textColor_;
    QColor titleTextColor_;
    QColor highlight_;
    QColor highlightText_;
    // The fonts and their metrics, taken once per paint.
    QFont cellFont_;
    QFont titleFont_;
    QFontMetrics cellMetrics_;
    QFontMetrics titleMetrics_;
    // What the painter was last given for text.
    TextFont currentFont_ = TextFont::None;
    std::optional<QColor> penColor_;
};

} // namespace velkaro
