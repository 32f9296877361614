// The grid's scroll bars: the vertical bar follows the table's record count and current
// sequence number, and its commands move the table; the horizontal bar scrolls whole columns.
#include "db_grid_fixture.h"
#include "scroll_bar_part.h"

#include <QMouseEvent>
#include <QStyle>

namespace velkaro::test {
namespace {

// Checks the link between a grid's scroll bars and its table in both directions: changing the
// table must update the vertical bar's range and value, and operating that bar must move the
// table. The tables are built with codes that equal the records' sequence numbers, so a bar value
// can be compared directly with currentCode(). The bar is driven by triggerAction(), by slider
// positions and by mouse events. The horizontal bar is checked through leftColumn() and the cell
// rectangles.
class GridScrollBarVisibility : public GridTest, public ::testing::WithParamInterface<int> {};

TEST_P(GridScrollBarVisibility, ShownFromTwoRecordsOn)
{
    const int records = GetParam();
    build(NumberedGoods(records));
    const VerticalScrollRange range = grid_->verticalScrollRange();
    EXPECT_EQ(range.minimum, 1);
    EXPECT_EQ(range.page, grid_->visibleRowCount());
    // The range's maximum counts the page that starts at the last record: with 60 records and a
    // page of 10 it is 69, so the thumb's top can reach 69 - 10 + 1 = 60. With one record the
    // range is exactly one page and leaves nothing to scroll.
    EXPECT_EQ(range.maximum, records + range.page - 1);
    EXPECT_EQ(range.position, 1);
    // The bar depends on the record count alone, so it also shows when two records fit easily in
    // the rows.
    const bool shown = records >= 2;
    EXPECT_EQ(range.visible(), shown);
    EXPECT_EQ(grid_->verticalScrollBar()->isVisible(), shown);
    // Empty table: one blank row; otherwise one row per record while they fit.
    EXPECT_EQ(grid_->shownRowCount(), std::max(1, std::min(records, grid_->visibleRowCount())));
}

// 1 and 2 lie on either side of the threshold, 0 is the empty table, and 60 records do not fit in
// the rows.
INSTANTIATE_TEST_SUITE_P(Records, GridScrollBarVisibility, ::testing::Values(0, 1, 2, 3, 60),
                         [](const auto& info) { return std::to_string(info.param) + "records"; });

TEST_F(GridTest, ScrollBarAppearsWhenASecondRecordArrives)
{
    build(NumberedGoods(1));
    EXPECT_FALSE(grid_->verticalScrollBar()->isVisible());
    // Taken while the bar is hidden, because the bar takes its width from the viewport once it
    // shows.
    const int widthWithout = grid_->viewport()->width();
    goods_->table.append();
    goods_->sifra.setAsInteger(7);
    goods_->table.post();
    EXPECT_TRUE(grid_->verticalScrollBar()->isVisible());
    // The grid's own geometry must have been recomputed for the narrower viewport, or columns
    // would be laid out under the bar.
    EXPECT_EQ(grid_->gridGeometry().clientWidth, grid_->viewport()->width());
    EXPECT_LT(grid_->viewport()->width(), widthWithout);
    // The record just posted is the current one, so this leaves a single record and crosses the
    // threshold downwards.
    goods_->table.deleteRecord();
    EXPECT_FALSE(grid_->verticalScrollBar()->isVisible());
}

TEST_F(GridTest, ThumbIsAPageLongAndSitsAtTheCurrentRecord)
{
    build(NumberedGoods(60));
    const int page = grid_->visibleRowCount();
    QScrollBar* bar = grid_->verticalScrollBar();
    // QScrollBar's maximum is the largest value the thumb can take, unlike VerticalScrollRange's
    // maximum, which lies page - 1 higher.
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->pageStep(), page);
    // The thumb's last place is where the last page ends on the maximum.
    EXPECT_EQ(bar->maximum(), 60);
    EXPECT_EQ(bar->value(), 1);
    // From record 1, moving by 17 arrives at sequence number 18.
    goods_->table.moveBy(17);
    EXPECT_EQ(bar->value(), 18);
    EXPECT_EQ(grid_->verticalScrollRange().position, 18);
    goods_->table.last();
    EXPECT_EQ(bar->value(), 60);
    // Rows count from 0, so the last record sits in the bottom row of a full page.
    EXPECT_EQ(grid_->currentRow(), page - 1);
}

// A move within the held records keeps the rows' layout but not the bar: it follows the
// record count as the table then sees it, also after another program added records.
TEST_F(GridTest, ScrollBarFollowsRecordsAddedElsewhereAtTheNextMove)
{
    build(NumberedGoods(60));
    QScrollBar* bar = grid_->verticalScrollBar();
    ASSERT_EQ(bar->maximum(), 60);
    std::vector<GoodsRecord> added;
    for (int code = 61; code <= 70; ++code)
        added.push_back({code, "Added elsewhere", "kg", 1.0, 1.0});
    // The new codes sort after the existing 60, so they lengthen the range without changing the
    // current record's sequence number.
    InsertGoods(folder_.path(), "Robe.db", added);
    goods_->table.moveBy(1);
    EXPECT_EQ(bar->maximum(), 70);
    EXPECT_EQ(bar->value(), 2);
}

TEST_F(GridTest, PositionStaysWhileInserting)
{
    build(NumberedGoods(30));
    // Four records on from the first is sequence number 5, which the position must keep through
    // insert, cancel and append.
    goods_->table.moveBy(4);
    ASSERT_EQ(grid_->verticalScrollRange().position, 5);
    goods_->table.insert();
    ASSERT_EQ(goods_->table.state(), dsInsert);
    EXPECT_EQ(grid_->verticalScrollRange().position, 5);
    EXPECT_EQ(grid_->verticalScrollBar()->value(), 5);
    goods_->table.cancel();
    EXPECT_EQ(grid_->verticalScrollRange().position, 5);
    goods_->table.append();
    EXPECT_EQ(grid_->verticalScrollRange().position, 5);
    // The appended row is the last one held, although the bar's position still names record 5.
    EXPECT_EQ(grid_->currentRow(), goods_->table.heldCount() - 1);
}

struct CommandCase {
    const char* name;
    int startMove;   // moveBy from the first record before the command
    // A function rather than a number, because the page and the shown codes depend on how many
    // rows fit in the grid.
    QAbstractSlider::SliderAction action;
    // Expected current Sifra, from the first and last shown code and the page.
    std::function<int(int firstShown, int lastShown, int current, int page)> expected;
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class GridScrollCommand : public GridTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(GridScrollCommand, MovesTheTable)
{
    const CommandCase& c = GetParam();
    build(NumberedGoods(60));
    // The focus must start elsewhere, otherwise the final hasFocus() check would pass even if the
    // command took no focus.
    focusOther();
    goods_->table.moveBy(c.startMove);
    const int page = grid_->visibleRowCount();
    const int current = currentCode();
    // Read after the starting move, since that move may itself scroll the rows.
    std::vector<int> shown = goods_->heldCodes();
    const int expected = c.expected(shown.front(), shown.back(), current, page);
    grid_->verticalScrollBar()->triggerAction(c.action);
    EXPECT_EQ(currentCode(), expected);
    EXPECT_EQ(grid_->verticalScrollBar()->value(), expected);
    EXPECT_TRUE(grid_->hasFocus()) << "a scroll bar command gives the grid the focus";
}

// Line commands go past the rows shown, not one record from the current one: with codes 1 to 10
// shown and record 3 current, LineDown gives 11, not 4. Page commands count from the current
// record: PageDown from record 4 with a page of 10 gives 14. Moves that would pass the first
// record stop at 1.
INSTANTIATE_TEST_SUITE_P(
    Commands, GridScrollCommand,
    ::testing::Values(
        CommandCase{"LineDown", 2, QAbstractSlider::SliderSingleStepAdd,
                    [](int, int last, int, int) { return last + 1; }},
        CommandCase{"LineUpInTheMiddle", 30, QAbstractSlider::SliderSingleStepSub,
                    [](int first, int, int, int) { return first - 1; }},
        CommandCase{"LineUpAtTheTop", 2, QAbstractSlider::SliderSingleStepSub,
                    [](int, int, int, int) { return 1; }},
        CommandCase{"PageDown", 3, QAbstractSlider::SliderPageStepAdd,
                    [](int, int, int current, int page) { return current + page; }},
        CommandCase{"PageUp", 40, QAbstractSlider::SliderPageStepSub,
                    [](int, int, int current, int page) { return current - page; }},
        CommandCase{"PageUpStopsAtTheFirst", 2, QAbstractSlider::SliderPageStepSub,
                    [](int, int, int, int) { return 1; }},
        CommandCase{"Top", 25, QAbstractSlider::SliderToMinimum, [](int, int, int, int) { return 1; }},
        CommandCase{"Bottom", 5, QAbstractSlider::SliderToMaximum, [](int, int, int, int) { return 60; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridTest, ThumbMovesTheTableOnlyWhenReleased)
{
    build(NumberedGoods(60));
    QScrollBar* bar = grid_->verticalScrollBar();
    // The cases run on one table, each starting where the one before ended. Position 0 is below
    // the bar's minimum of 1, and QAbstractSlider bounds it, so it ends at record 1. With a
    // bufferCount() of 11 the middle place is (11 - 1) / 2 = 5.
    struct Case {
        int position;
        int expectedCode;
        int expectedPlace; // -1: do not check
    } cases[] = {
        {20, 20, (goods_->table.bufferCount() - 1) / 2}, // go to sequence number: placed in the middle
        {1, 1, 0},                                      // first record
        {0, 1, 0},
        {60, 60, goods_->table.bufferCount() - 1},       // last record
        {35, 35, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const int before = currentCode();
        // Marks the slider as held, so the position set next counts as a drag and not as a
        // finished move.
        bar->setSliderDown(true);
        bar->setSliderPosition(c.position);
        EXPECT_EQ(currentCode(), before) << "dragging the thumb moves nothing";
        // Letting go is what hands the dragged position to the table.
        bar->setSliderDown(false);
        EXPECT_EQ(currentCode(), c.expectedCode);
        if (c.expectedPlace >= 0) {
            EXPECT_EQ(goods_->table.activePlace(), c.expectedPlace);
        }
        // After the release the bar's value must agree with the record reached, not merely with
        // the position asked for.
        EXPECT_EQ(bar->value(), c.expectedCode);
    }
}

TEST_F(GridTest, ScrollCommandPostsTheRecordBeingEdited)
{
    build(NumberedGoods(40));
    goods_->table.edit();
    goods_->naziv.setAsString(QStringLiteral("Changed"));
    grid_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    // Read from the stored file, so the check shows that leaving record 1 wrote the change and did
    // not just keep it in the field.
    EXPECT_EQ(StoredGoods(folder_.path()).front().naziv.value_or(""), "Changed");
}

TEST_F(GridTest, CommandIsIgnoredWhenTheGridCannotTakeTheFocus)
{
    build(NumberedGoods(40));
    // Without a focus policy the grid cannot take the focus that a scroll command first needs.
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(currentCode(), 1);
    // The bar must fall back to 1 as well; otherwise its thumb would show a record the table never
    // went to.
    EXPECT_EQ(grid_->verticalScrollBar()->value(), 1);
}

TEST_F(GridTest, HorizontalBarScrollsWholeColumns)
{
    // The width of 260 is too narrow for the six columns, so the horizontal bar shows.
    build(NumberedGoods(3), QSize(260, 225));
    QScrollBar* bar = grid_->horizontalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(grid_->leftColumn(), 0);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(grid_->leftColumn(), 1);
    // A column scrolled out to the left has an empty rectangle, which is how the test tells it
    // from a visible one.
    EXPECT_TRUE(grid_->cellRect(0, 0).isEmpty());
    // The indicator column stays; the next column starts right after it.
    EXPECT_EQ(grid_->cellRect(-1, 0).left(), 0);
    EXPECT_EQ(grid_->cellRect(1, 0).left(), 12);
    // The bar ends where the last columns fit.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    const GridGeometry& g = grid_->gridGeometry();
    const QRect last = grid_->cellRect(5, 0);
    EXPECT_LE(last.right(), g.clientWidth - 1);
    ASSERT_GT(g.leftColumn, 0);
    // Computes where the columns would end if the bar stopped one column earlier: 12 pixels up to
    // the first data column, then each column's width plus one. If leftColumn is 3, the loop adds
    // columns 2 to 5. The sum must not fit, which proves the bar goes no further than needed. The
    // assertion above keeps the starting index from being -1.
    int fromOneMore = 12;
    for (int c = g.leftColumn - 1; c < 6; ++c)
        fromOneMore += grid_->columnWidth(c) + 1;
    EXPECT_GT(fromOneMore - 1, g.clientWidth) << "the bar would stop one column earlier";
    // Selecting a column scrolled out brings it back.
    grid_->setSelectedIndex(0);
    EXPECT_EQ(grid_->leftColumn(), 0);
    grid_->setSelectedIndex(5);
    EXPECT_LE(grid_->cellRect(5, 0).right(), g.clientWidth - 1);
    EXPECT_FALSE(grid_->cellRect(5, 0).isEmpty());

    // Wide enough for every column: no bar.
    grid_->resize(grid_->gridGeometry().totalWidth() + 4 + grid_->verticalScrollBar()->sizeHint().width() + 10,
                 grid_->height());
    EXPECT_FALSE(bar->isVisible());
    // Selecting column 5 had scrolled the grid; once the bar is gone the user could not scroll
    // back, so the left column must return to 0.
    EXPECT_EQ(grid_->leftColumn(), 0);
}

} // namespace
} // namespace velkaro::test

namespace velkaro::test {
namespace {

TEST_F(GridTest, MouseOnTheScrollBarMovesTheTable)
{
    build(NumberedGoods(60));
    QScrollBar* bar = grid_->verticalScrollBar();
    const int lastShown = goods_->heldCodes().back();
    const QPoint down = ScrollBarPart(bar, QStyle::SC_ScrollBarAddLine).center();
    QTest::mousePress(bar, Qt::LeftButton, {}, down);
    // Released at once, so that the bar's automatic repeat does not add a second step.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, down);
    EXPECT_EQ(currentCode(), lastShown + 1);

    // Drag the thumb to the middle of the track: nothing moves until the button comes up.
    const QRect thumb = ScrollBarPart(bar, QStyle::SC_ScrollBarSlider);
    // Thumb and groove are measured after the click, because the click has moved the thumb.
    const QRect groove = ScrollBarPart(bar, QStyle::SC_ScrollBarGroove);
    const QPoint from = thumb.center();
    const QPoint to(from.x(), groove.center().y());
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    // The event lists the left button as held; QScrollBar ignores a move without it, and the thumb
    // would stay put.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), bar->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    // The value under a pixel depends on the style's layout, so the test reads it here and
    // requires only that it is well away from the start. The release must then take the table to
    // exactly this record.
    const int dragged = bar->sliderPosition();
    EXPECT_GT(dragged, 20);
    EXPECT_EQ(currentCode(), lastShown + 1);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    EXPECT_EQ(currentCode(), dragged);
    EXPECT_EQ(bar->value(), dragged);
}

} // namespace
} // namespace velkaro::test
