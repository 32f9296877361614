// The grid's layout: column titles and widths from the font metrics, row heights, the visible
// row count (and the records the grid asks the table for), relayout on a font change.
#include "db_grid_fixture.h"

namespace velkaro::test {
namespace {

struct ColumnCase {
    const char* field;
    int displayWidth;
    TField::TAlignment alignment;
};

const ColumnCase Columns[] = {
    {"Sifra", 10, TField::taRightJustify},    {"Naziv", 30, TField::taLeftJustify},
    {"Jed_mere", 3, TField::taLeftJustify},   {"Kolicina", 10, TField::taRightJustify},
    {"Cena", 10, TField::taRightJustify},     {"Vrednost", 10, TField::taRightJustify},
};

TEST_F(GridTest, ColumnsTakeTitlesAlignmentAndWidthsFromTheirFields)
{
    build(NumberedGoods(3));
    const QFont font = grid_->font();
    EXPECT_EQ(font.pixelSize(), 11);
    ASSERT_EQ(grid_->columnCount(), 6);
    for (int c = 0; c < 6; ++c) {
        const ColumnCase& expected = Columns[c];
        SCOPED_TRACE(expected.field);
        const TColumn* column = grid_->column(c);
        EXPECT_EQ(column->titleText(), QLatin1String(expected.field));
        EXPECT_EQ(column->alignment(), expected.alignment);
        EXPECT_EQ(column->displayWidth(), expected.displayWidth);
        EXPECT_EQ(grid_->columnWidth(c),
                  ExpectedColumnWidth(font, expected.displayWidth, QLatin1String(expected.field)));
    }
}

TEST_F(GridTest, JedMereIsAsWideAsItsTitle)
{
    build(NumberedGoods(1));
    const QFontMetrics metrics(grid_->titleFont());
    const int byTitle = metrics.horizontalAdvance(QStringLiteral("Jed_mere")) + 4;
    const int byDigits = QFontMetrics(grid_->font()).horizontalAdvance(QLatin1Char('0')) * 3 + 4;
    ASSERT_GT(byTitle, byDigits);
    EXPECT_EQ(grid_->columnWidth(2), byTitle);
}

TEST_F(GridTest, RowHeightsAndVisibleRowsFollowTheFont)
{
    build(NumberedGoods(40));
    const int textHeight = QFontMetrics(grid_->font()).height();
    EXPECT_EQ(grid_->rowHeight(), textHeight + 3 + 1);
    EXPECT_EQ(grid_->titleRowHeight(), QFontMetrics(grid_->titleFont()).height() + 4);

    // The layout's client area is the viewport Qt gives the grid beside its scroll bars.
    const QSize client = grid_->viewport()->size();
    EXPECT_EQ(grid_->gridGeometry().clientWidth, client.width());
    EXPECT_EQ(grid_->gridGeometry().clientHeight, client.height());

    // Every row whose cell fits completely under the title row (and its line) counts.
    const int pitch = grid_->rowHeight() + 1;
    const int dataTop = grid_->titleRowHeight() + 1;
    const int expectedRows = (client.height() - dataTop + 1) / pitch;
    EXPECT_EQ(grid_->visibleRowCount(), expectedRows);
    EXPECT_LE(dataTop + expectedRows * pitch - 1, client.height());
    EXPECT_GT(dataTop + (expectedRows + 1) * pitch - 1, client.height());
    // The table holds exactly as many records as rows are visible.
    EXPECT_EQ(goods_->table.bufferCount(), expectedRows);
    EXPECT_EQ(goods_->table.heldCount(), expectedRows);
    EXPECT_EQ(grid_->shownRowCount(), expectedRows);
}

TEST_F(GridTest, CellsLieSideBySideWithOnePixelLines)
{
    build(NumberedGoods(5));
    EXPECT_EQ(grid_->cellRect(-1, -1), QRect(0, 0, 11, grid_->titleRowHeight()));
    int x = 12;
    for (int c = 0; c < grid_->columnCount(); ++c) {
        SCOPED_TRACE(c);
        const QRect cell = grid_->cellRect(c, 2);
        EXPECT_EQ(cell.left(), x);
        EXPECT_EQ(cell.width(), grid_->columnWidth(c));
        EXPECT_EQ(cell.top(), grid_->titleRowHeight() + 1 + 2 * (grid_->rowHeight() + 1));
        EXPECT_EQ(cell.height(), grid_->rowHeight());
        x += cell.width() + 1;
    }
    // Hit-testing finds each cell by its corners and misses the lines between them.
    const GridGeometry& g = grid_->gridGeometry();
    for (int row = -1; row < 3; ++row)
        for (int c = -1; c < 2; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << c);
            const QRect cell = grid_->cellRect(c, row);
            for (const QPoint& corner : {cell.topLeft(), cell.bottomRight()}) {
                const GridGeometry::Hit hit = g.cellAt(corner);
                EXPECT_TRUE(hit.hit);
                EXPECT_EQ(hit.column, c);
                EXPECT_EQ(hit.row, row);
            }
            EXPECT_FALSE(g.cellAt(cell.topRight() + QPoint(1, 0)).hit);
            EXPECT_FALSE(g.cellAt(cell.bottomLeft() + QPoint(0, 1)).hit);
        }
}

TEST_F(GridTest, ResizingAndFontChangesLayTheGridOutAgain)
{
    build(NumberedGoods(40));
    const int rows = grid_->visibleRowCount();
    grid_->resize(grid_->width(), grid_->height() + 3 * (grid_->rowHeight() + 1));
    EXPECT_EQ(grid_->visibleRowCount(), rows + 3);
    EXPECT_EQ(goods_->table.heldCount(), rows + 3);

    QFont larger = WindowFont();
    larger.setPixelSize(16);
    window_->setFont(larger);
    EXPECT_EQ(grid_->rowHeight(), QFontMetrics(larger).height() + 4);
    EXPECT_EQ(grid_->columnWidth(0), ExpectedColumnWidth(larger, 10, QStringLiteral("Sifra")));
    EXPECT_EQ(goods_->table.heldCount(), grid_->visibleRowCount());
}

TEST_F(GridTest, AUserWidthReplacesTheComputedOne)
{
    build(NumberedGoods(2));
    grid_->column(1)->setWidth(40);
    EXPECT_EQ(grid_->columnWidth(1), 40);
    EXPECT_EQ(grid_->cellRect(2, 0).left(), 12 + grid_->columnWidth(0) + 1 + 40 + 1);
}

TEST_F(GridTest, OptionsDefaultsAndDefinitionProperties)
{
    build(NumberedGoods(1));
    const auto options = grid_->options();
    for (auto option : {TDBGrid::dgEditing, TDBGrid::dgTitles, TDBGrid::dgIndicator, TDBGrid::dgColumnResize,
                        TDBGrid::dgColLines, TDBGrid::dgRowLines, TDBGrid::dgTabs, TDBGrid::dgConfirmDelete,
                        TDBGrid::dgCancelOnExit})
        EXPECT_TRUE(options.testFlag(option)) << option;
    for (auto option : {TDBGrid::dgRowSelect, TDBGrid::dgAlwaysShowSelection, TDBGrid::dgMultiSelect})
        EXPECT_FALSE(options.testFlag(option)) << option;
    EXPECT_TRUE(grid_->parentFont());
    EXPECT_EQ(grid_->titleFont(), grid_->font());
    EXPECT_EQ(grid_->frameWidth(), 2);

    // What a window definition sets goes through the meta-object properties.
    EXPECT_TRUE(grid_->setProperty("TabOrder", 1));
    EXPECT_EQ(grid_->tabOrder(), 1);
    EXPECT_TRUE(grid_->setProperty("DataSource", QVariant::fromValue(&goods_->source)));
    QObject* column = nullptr;
    ASSERT_TRUE(QMetaObject::invokeMethod(grid_, "addColumn", Q_RETURN_ARG(QObject*, column)));
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(column->setProperty("FieldName", QStringLiteral("Cena")));
    EXPECT_EQ(grid_->columnCount(), 7);
    EXPECT_EQ(grid_->column(6)->field(), &goods_->cena);
    const int value = grid_->metaObject()->property(grid_->metaObject()->indexOfProperty("Options"))
                          .enumerator()
                          .keysToValue("dgTitles|dgIndicator");
    EXPECT_TRUE(grid_->setProperty("Options", value));
    EXPECT_EQ(grid_->options(), TDBGrid::TDBGridOptions(TDBGrid::dgTitles | TDBGrid::dgIndicator));
    // Without row lines the data rows lose their extra pixel and the lines between them.
    EXPECT_EQ(grid_->rowHeight(), QFontMetrics(grid_->font()).height() + 3);
    EXPECT_EQ(grid_->cellRect(0, 1).top(), grid_->titleRowHeight() + grid_->rowHeight());
}

// The layout as one computation from its inputs: the bars from the record count and the room
// beside the vertical bar, the rows from the height left above the horizontal bar.
TEST(GridLayoutTest, BarsAndRowsFollowFromTheInputsAlone)
{
    GridLayoutInput base;
    base.cells.titleHeight = 17;
    base.cells.rowHeight = 16; // with the row line: a pitch of 17, data from 18 on
    base.cells.columnWidths = {100, 100, 100};
    base.cells.leftColumn = 2;
    base.inner = QSize(345, 200);
    base.verticalBarWidth = 20;
    base.horizontalBarHeight = 20;
    struct Case {
        const char* name;
        int records;
        int innerWidth;
        bool vertical;
        bool horizontal;
        int clientWidth;
        int clientHeight;
        int leftColumn;
    } cases[] = {
        // All columns (12 + 3 x 101 - 1 = 314 pixels) fit beside no bar, and beside the bar.
        {"closed", 0, 345, false, false, 345, 200, 0},
        {"one record", 1, 345, false, false, 345, 200, 0},
        {"two records", 2, 345, true, false, 325, 200, 0},
        {"cannot tell", -1, 345, false, false, 345, 200, 0},
        // Fit without the vertical bar only: its arrival brings the horizontal bar.
        {"narrow, one record", 1, 320, false, false, 320, 200, 0},
        {"narrow, two records", 2, 320, true, true, 300, 180, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridLayoutInput input = base;
        input.recordCount = c.records;
        input.inner.setWidth(c.innerWidth);
        const GridLayout layout = LayOutGrid(input);
        EXPECT_EQ(layout.verticalBar, c.vertical);
        EXPECT_EQ(layout.horizontalBar, c.horizontal);
        EXPECT_EQ(layout.geometry.clientWidth, c.clientWidth);
        EXPECT_EQ(layout.geometry.clientHeight, c.clientHeight);
        EXPECT_EQ(layout.geometry.leftColumn, c.leftColumn) << "the left column wanted is kept as far as it fits";
        // Row r fits when 18 + 17r + 16 <= the client height.
        EXPECT_EQ(layout.visibleRows, (c.clientHeight - 18 - 16) / 17 + 1);
    }
}

} // namespace
} // namespace velkaro::test
