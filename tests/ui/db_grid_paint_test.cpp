// What the grid paints, read back from a grabbed image of its viewport: the highlight of the
// current cell only while the grid has the focus, the indicator image per table state, the
// empty area after the last record, fixed cells, lines and where cell texts lie.
#include "db_grid_fixture.h"

#include "resources/program_resources.h"

namespace velkaro::test {
namespace {

// Text pixels: dark, whether drawn solid or antialiased (lighter than black, darker than the
// window colours and the highlight).
bool IsInk(QRgb pixel)
{
    return qGray(pixel) < 100;
}

// The leftmost and rightmost column of `area` holding ink, or {-1, -1}.
std::pair<int, int> InkSpan(const QImage& image, const QRect& area)
{
    int left = -1;
    int right = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (IsInk(image.pixel(x, y))) {
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
    return {left, right};
}

TEST_F(GridTest, CurrentCellIsHighlightedOnlyWhileTheGridHasTheFocus)
{
    build(NumberedGoods(5));
    goods_->table.moveBy(2);
    grid_->setSelectedIndex(1);
    const QRgb highlight = grid_->palette().color(QPalette::Highlight).rgb();
    ASSERT_NE(highlight, gridColor());
    const int current = grid_->currentRow();
    ASSERT_EQ(current, 2);

    focusGrid();
    QImage image = paint();
    for (int row = 0; row < grid_->shownRowCount(); ++row) {
        for (int c = 0; c < grid_->columnCount(); ++c) {
            const QRect cell = grid_->cellRect(c, row);
            if (cell.isEmpty() || cell.right() >= image.width())
                continue;
            const bool isCurrent = row == current && c == 1;
            EXPECT_EQ(image.pixel(cell.left() + 1, cell.top() + 1), isCurrent ? highlight : gridColor())
                << "row " << row << " column " << c;
        }
    }
    // The dotted focus rectangle starts at the cell's corner.
    const QRect cell = grid_->cellRect(1, current);
    EXPECT_EQ(image.pixel(cell.topLeft()), grid_->palette().color(QPalette::HighlightedText).rgb());
    // The text is drawn in the highlight text colour: no dark ink in the highlighted cell, but
    // lighter pixels than the highlight where the text is.
    EXPECT_EQ(InkSpan(image, cell.adjusted(1, 1, -1, -1)).first, -1);
    bool lighter = false;
    for (int x = cell.left() + 1; x < cell.right(); ++x)
        for (int y = cell.top() + 1; y < cell.bottom(); ++y)
            lighter = lighter || qGray(image.pixel(x, y)) > qGray(highlight) + 40;
    EXPECT_TRUE(lighter) << "the current cell's text in the highlight text colour";

    focusOther();
    image = paint();
    EXPECT_EQ(image.pixel(cell.left() + 1, cell.top() + 1), gridColor());
    EXPECT_NE(InkSpan(image, cell).first, -1) << "unfocused, the current cell's text is ordinary";
}

TEST_F(GridTest, RowsAfterTheLastRecordAreLeftEmpty)
{
    build(NumberedGoods(3));
    ASSERT_GT(grid_->visibleRowCount(), 4);
    EXPECT_EQ(grid_->shownRowCount(), 3);
    const QImage image = paint();
    const QRgb fixed = grid_->palette().color(QPalette::Button).rgb();
    const QRect lastIndicator = grid_->cellRect(-1, 2);
    EXPECT_EQ(image.pixel(lastIndicator.center()), fixed);
    // Below the last row's line: the grid colour in the indicator column and across the cells.
    const int below = lastIndicator.bottom() + 2;
    for (int x = 0; x < image.width(); x += 7)
        for (int y = below; y < image.height(); y += 5)
            ASSERT_EQ(image.pixel(x, y), gridColor()) << x << "," << y;
}

TEST_F(GridTest, EmptyTableShowsOneBlankRowWithTheArrow)
{
    build({});
    focusOther();
    EXPECT_EQ(grid_->shownRowCount(), 1);
    EXPECT_EQ(grid_->currentRow(), 0);
    const QImage image = paint();
    const QRect indicator = grid_->cellRect(-1, 0);
    EXPECT_NE(InkSpan(image, indicator.adjusted(1, 1, -1, -1)).first, -1);
    const QRect cell = grid_->cellRect(0, 0);
    EXPECT_EQ(InkSpan(image, cell).first, -1);
    EXPECT_EQ(image.pixel(grid_->cellRect(-1, 1).center()), gridColor());
}

struct IndicatorCase {
    const char* name;
    TDataSetState state;
    const char* image;
};

void PrintTo(const IndicatorCase& c, std::ostream* os)
{
    *os << c.name;
}

class GridIndicator : public GridTest, public ::testing::WithParamInterface<IndicatorCase> {};

TEST_P(GridIndicator, ShowsTheImageOfTheStateOnTheCurrentRowOnly)
{
    const IndicatorCase& c = GetParam();
    build(NumberedGoods(6));
    goods_->table.moveBy(1);
    if (c.state == dsEdit)
        goods_->table.edit();
    else if (c.state == dsInsert)
        goods_->table.insert();
    ASSERT_EQ(goods_->table.state(), c.state);
    const QImage expected = resources::IndicatorImage(QLatin1String(c.image)).toImage();
    ASSERT_EQ(expected.size(), QSize(6, 11));

    const QImage image = paint();
    const int row = grid_->currentRow();
    ASSERT_EQ(row, 1);
    const QRect cell = grid_->cellRect(-1, row);
    // Right edge 2 pixels inside the cell, centred vertically, rounded down.
    const QPoint origin(cell.left() + cell.width() - 2 - 6, cell.top() + (cell.height() - 11) / 2);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool black = qAlpha(expected.pixel(x, y)) > 0;
            EXPECT_EQ(image.pixel(origin + QPoint(x, y)) == qRgb(0, 0, 0), black) << "pixel " << x << "," << y;
        }
    for (int other = 0; other < grid_->shownRowCount(); ++other) {
        if (other != row) {
            EXPECT_EQ(InkSpan(image, grid_->cellRect(-1, other).adjusted(1, 1, -1, -1)).first, -1) << "row " << other;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(States, GridIndicator,
                         ::testing::Values(IndicatorCase{"Browse", dsBrowse, "DBGARROW"},
                                           IndicatorCase{"Edit", dsEdit, "DBEDIT"},
                                           IndicatorCase{"Insert", dsInsert, "DBINSERT"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridTest, FixedCellsAreRaisedAndLinedBlackDataCellsSilver)
{
    build(NumberedGoods(4));
    QImage image = paint();
    const QPalette& palette = grid_->palette();
    const QRect title = grid_->cellRect(1, -1);
    EXPECT_EQ(image.pixel(title.left(), title.center().y()), palette.color(QPalette::Light).rgb());
    EXPECT_EQ(image.pixel(title.right(), title.center().y()), palette.color(QPalette::Dark).rgb());
    EXPECT_EQ(image.pixel(title.center().x(), title.bottom()), palette.color(QPalette::Dark).rgb());
    EXPECT_EQ(image.pixel(title.right() + 1, title.center().y()), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(title.center().x(), title.bottom() + 1), qRgb(0, 0, 0));
    const QRect indicator = grid_->cellRect(-1, 2);
    EXPECT_EQ(image.pixel(indicator.right() + 1, indicator.center().y()), qRgb(0, 0, 0));

    const QRect data = grid_->cellRect(1, 2);
    EXPECT_EQ(image.pixel(data.right() + 1, data.center().y()), qRgb(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(image.pixel(data.center().x(), data.bottom() + 1), qRgb(0xC0, 0xC0, 0xC0));

    // On silver cells the lines turn gray.
    grid_->setColor(QColor(0xC0, 0xC0, 0xC0));
    image = paint();
    EXPECT_EQ(image.pixel(data.right() + 1, data.center().y()), qRgb(0x80, 0x80, 0x80));
    EXPECT_EQ(image.pixel(data.left() + 1, data.top() + 1), qRgb(0xC0, 0xC0, 0xC0));
}

TEST_F(GridTest, TextsLieByTheirAlignmentWithTheirInsets)
{
    build({{12345, "Naziv artikla", "kg", 1234.5, 2.0}, {2, "B", "m", 1.0, 1.0}});
    focusOther();
    const QImage image = paint();
    const QFontMetrics metrics(grid_->font());
    for (int c = 0; c < grid_->columnCount(); ++c) {
        const QRect cell = grid_->cellRect(c, 0);
        if (cell.isEmpty() || cell.right() >= image.width())
            continue;
        SCOPED_TRACE(grid_->column(c)->fieldName().toStdString());
        const QString text = grid_->column(c)->field()->displayText();
        ASSERT_FALSE(text.isEmpty());
        const auto [left, right] = InkSpan(image, cell);
        ASSERT_GE(left, 0);
        // Glyphs may start or end a pixel or two inside their advance.
        if (grid_->column(c)->alignment() == TField::taRightJustify) {
            EXPECT_LE(right, cell.left() + cell.width() - 3 - 1);
            EXPECT_GE(right, cell.left() + cell.width() - 3 - 3);
        } else {
            EXPECT_GE(left, cell.left() + 2);
            EXPECT_LE(left, cell.left() + 4);
        }
        // Nothing above the text's top inset.
        EXPECT_EQ(InkSpan(image, QRect(cell.left(), cell.top(), cell.width(), 2)).first, -1);
    }
    const QRect title = grid_->cellRect(1, -1);
    const auto titleInk = InkSpan(image, title.adjusted(1, 1, -1, -1));
    EXPECT_GE(titleInk.first, title.left() + 2);
    EXPECT_LE(titleInk.first, title.left() + 4);
}

// A title font of its own: the titles are drawn in it and the cells still in the grid's font.
TEST_F(GridTest, TitlesAndCellsAreDrawnEachInTheirOwnFont)
{
    build({{1, "Naziv", "kg", 1.0, 1.0}});
    QFont titleFont = grid_->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    grid_->setTitleFont(titleFont);
    focusOther();
    const QImage image = paint();
    auto inkWidth = [&](const QRect& cell) {
        const auto [left, right] = InkSpan(image, cell.adjusted(1, 1, -1, -1));
        return left < 0 ? 0 : right - left + 1;
    };
    // The title's letters stand 4 pixels further apart: 16 pixels more between the first and
    // the last. Glyphs may start or end a pixel or two inside their advance.
    const int cellAdvance = QFontMetrics(grid_->font()).horizontalAdvance(QStringLiteral("Naziv"));
    const int titleInk = inkWidth(grid_->cellRect(1, -1));
    const int cellInk = inkWidth(grid_->cellRect(1, 0));
    EXPECT_NEAR(cellInk, cellAdvance, 3);
    EXPECT_GE(titleInk, cellInk + 12);
}

TEST_F(GridTest, PaintingReadsNothingAndCalculatesNothing)
{
    build(NumberedGoods(30));
    const int calculations = goods_->calculations;
    for (int i = 0; i < 3; ++i)
        paint();
    goods_->table.moveBy(3);
    const int afterMove = goods_->calculations;
    paint();
    EXPECT_EQ(goods_->calculations, afterMove);
    EXPECT_GE(afterMove, calculations);
}

} // namespace
} // namespace velkaro::test
