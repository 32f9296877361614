// Grid editing with the mouse: clicks on data cells, the current cell and the indicator
// column, the pending text written by a click, column resizing and moving in the title row,
// double clicks and the wheel; the file is checked after each.
#include "db_grid_editing_fixture.h"

#include <QMouseEvent>
#include <QWindow>

namespace velkaro::test {
namespace {

class GridMouseTest : public GridEditingTest {
protected:
    QWidget* viewport() const { return grid_->viewport(); }
    QPoint cell(int column, int row) const { return grid_->cellRect(column, row).center(); }
    // The x of a column's right edge in the title row (the first pixel after its cell).
    int rightEdge(int column) const
    {
        const QRect r = grid_->cellRect(column, -1);
        return r.left() + r.width();
    }
    QPoint title(int x) const { return QPoint(x, grid_->titleRowHeight() / 2); }
    void click(QPoint at, Qt::MouseButton button = Qt::LeftButton) { QTest::mouseClick(viewport(), button, {}, at); }

    QStringList columnOrder() const
    {
        QStringList names;
        for (int c = 0; c < grid_->columnCount(); ++c)
            names << grid_->column(c)->fieldName();
        return names;
    }
};

TEST_F(GridMouseTest, ClickOnACellMovesThereAndOnTheCurrentCellOpensTheEditor)
{
    buildEditing(NumberedGoods(5));
    focusOther();
    click(cell(3, 2));
    EXPECT_TRUE(grid_->hasFocus()); // the click gave the grid the focus
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(grid_->selectedIndex(), 3);
    EXPECT_FALSE(grid_->editorOpen());
    click(cell(3, 2));
    ASSERT_TRUE(grid_->editorOpen());
    EXPECT_EQ(editorText(), "3.00");
    EXPECT_EQ(grid_->cellEditor()->selectedText(), "3.00");
    EXPECT_EQ(grid_->cellEditor()->geometry(), grid_->cellRect(3, 2));
    // Any other button moves but opens nothing.
    click(cell(1, 0), Qt::RightButton);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(grid_->selectedIndex(), 1);
    EXPECT_FALSE(grid_->editorOpen());
    click(cell(1, 0), Qt::RightButton);
    EXPECT_FALSE(grid_->editorOpen());
    // Below the last record there is nothing to click.
    click(cell(2, 7));
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(grid_->selectedIndex(), 1);
    expectValidFile();
}

TEST_F(GridMouseTest, ClickOnTheIndicatorMovesTheRecordOnly)
{
    buildEditing(NumberedGoods(5));
    run("Right*2");
    click(cell(-1, 3));
    EXPECT_EQ(current(), 4);
    EXPECT_EQ(grid_->selectedIndex(), 2);
    EXPECT_EQ(goods_->table.state(), dsBrowse);
}

TEST_F(GridMouseTest, ClickWritesThePendingTextAndPostsOnARecordMove)
{
    buildEditing(NumberedGoods(5));
    run("Right*4 '3'");
    click(cell(3, 0)); // another column of the same record: written, still editing
    EXPECT_FALSE(grid_->hasPendingText());
    EXPECT_EQ(goods_->table.state(), dsEdit);
    EXPECT_EQ(goods_->vrednost.asFloat(), 3.0);
    click(cell(3, 1)); // another record: posted
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(StoredGoods(folder_.path())[0].cena, 3.0);
    expectValidFile();
}

TEST_F(GridMouseTest, ClickOnAnotherRowLeavesAnUntouchedAppendedRecord)
{
    buildEditing(NumberedGoods(3));
    run("C-End Down");
    ASSERT_EQ(goods_->table.state(), dsInsert);
    click(cell(1, 1)); // the appended record goes; the row clicked shows record 2
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(grid_->selectedIndex(), 1);
    EXPECT_EQ(StoredCodes(folder_.path()), (std::vector<int>{1, 2, 3}));
}

TEST_F(GridMouseTest, RefusedTextStopsTheClick)
{
    buildEditing(NumberedGoods(5));
    run("Right*3 '+'");
    for (const QPoint at : {cell(1, 3), cell(-1, 2), title(rightEdge(2) - 20)}) {
        expectFailure([&] { click(at); });
        EXPECT_EQ(failures_.back().toStdString(), "'+' is not a valid floating point value for field 'Kolicina'");
        EXPECT_EQ(current(), 1);
        EXPECT_EQ(grid_->selectedIndex(), 3);
        EXPECT_EQ(goods_->table.state(), dsEdit);
        EXPECT_TRUE(grid_->editorOpen());
        EXPECT_TRUE(grid_->hasPendingText());
        EXPECT_EQ(editorText(), "+");
    }
    expectValidFile();
}

TEST_F(GridMouseTest, DraggingATitlesRightEdgeResizesTheColumn)
{
    buildEditing(NumberedGoods(3));
    const int left = grid_->cellRect(1, -1).left();
    const int edge = rightEdge(1);
    // The sizing cursor shows from 3 pixels left to 4 pixels right of the edge.
    for (const int dx : {-3, 0, 4}) {
        QTest::mouseMove(viewport(), title(edge + dx));
        EXPECT_EQ(viewport()->cursor().shape(), Qt::SizeHorCursor) << dx;
    }
    for (const int dx : {-4, 5}) {
        QTest::mouseMove(viewport(), title(edge + dx));
        EXPECT_EQ(viewport()->cursor().shape(), Qt::ArrowCursor) << dx;
    }
    QTest::mousePress(viewport(), Qt::LeftButton, {}, title(edge - 1));
    QTest::mouseMove(viewport(), title(edge + 40));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, title(edge + 40));
    EXPECT_EQ(grid_->columnWidth(1), edge + 40 - left);
    EXPECT_EQ(grid_->cellRect(1, -1).width(), edge + 40 - left);
    // A width of 1 pixel or less is ignored.
    const int width = grid_->columnWidth(2);
    const int left2 = grid_->cellRect(2, -1).left();
    QTest::mousePress(viewport(), Qt::LeftButton, {}, title(rightEdge(2)));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, title(left2 + 1));
    EXPECT_EQ(grid_->columnWidth(2), width);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, title(rightEdge(2)));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, title(left2 + 2));
    EXPECT_EQ(grid_->columnWidth(2), 2);
    EXPECT_EQ(current(), 1);
}

TEST_F(GridMouseTest, DraggingATitleMovesTheColumn)
{
    buildEditing(NumberedGoods(3));
    run("Right*4"); // Cena is current and stays so
    const QStringList original = columnOrder();
    // Pressed and released on the same title: nothing.
    click(title(grid_->cellRect(1, -1).center().x()));
    EXPECT_EQ(columnOrder(), original);
    QTest::mousePress(viewport(), Qt::LeftButton, {}, title(grid_->cellRect(1, -1).center().x()));
    QTest::mouseMove(viewport(), title(grid_->cellRect(4, -1).center().x()));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, title(grid_->cellRect(4, -1).center().x()));
    EXPECT_EQ(columnOrder(), (QStringList{"Sifra", "Jed_mere", "Kolicina", "Cena", "Naziv", "Vrednost"}));
    EXPECT_EQ(grid_->column(grid_->selectedIndex())->fieldName(), "Cena");
    // Released over the indicator column: the first place; the indicator stays first.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, title(grid_->cellRect(1, -1).center().x()));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, title(3));
    EXPECT_EQ(columnOrder(), (QStringList{"Jed_mere", "Sifra", "Kolicina", "Cena", "Naziv", "Vrednost"}));
    EXPECT_EQ(grid_->cellRect(-1, -1).left(), 0);
    // Typing follows the moved column.
    run("'5' Enter");
    EXPECT_EQ(goods_->cena.asFloat(), 5.0);
}

TEST_F(GridMouseTest, DoubleClickDoesNoMoreThanItsFirstClick)
{
    buildEditing(NumberedGoods(5));
    // What the system delivers for a double click: press, release, press, double click, release.
    const QPoint at = cell(2, 3);
    quint64 time = 1000000;
    auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, viewport()->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(time += 20);
        QApplication::sendEvent(viewport(), &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(current(), 4);
    EXPECT_EQ(grid_->selectedIndex(), 2);
    EXPECT_FALSE(grid_->editorOpen());
    // A later click on the same cell is a click of its own: it opens the editor.
    time += 10000;
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_TRUE(grid_->editorOpen());
}

// Double clicks as the platform delivers them to the window: Qt routes each press to the
// widget under the pointer, so the second press of a double click on the current cell lands
// in the editor that the first press opened.
TEST_F(GridMouseTest, DoubleClickOnTheCurrentCellLeavesTheWholeTextSelected)
{
    buildEditing(NumberedGoods(5));
    QWindow* handle = window_->windowHandle();
    ASSERT_NE(handle, nullptr);
    // Over the word "Article" of "Article 1": a word of its own for a plain line editor.
    auto doubleClick = [&](int column, int row) {
        const QRect r = grid_->cellRect(column, row);
        const QPoint at = viewport()->mapTo(window_.get(), QPoint(r.left() + 8, r.center().y()));
        QTest::mouseDClick(handle, Qt::LeftButton, {}, at);
    };
    run("Right");
    doubleClick(1, 0);
    ASSERT_TRUE(grid_->editorOpen());
    EXPECT_EQ(grid_->cellEditor()->selectedText(), "Article 1");
    run("'5'");
    EXPECT_EQ(editorText(), "5");
    run("Esc Esc");

    // On another cell the first press makes it current and the second does nothing.
    doubleClick(1, 2);
    EXPECT_EQ(current(), 3);
    EXPECT_FALSE(grid_->editorOpen());

    // In an open editor the first press places the caret; the second selects no word.
    run("F2");
    doubleClick(1, 2);
    ASSERT_TRUE(grid_->editorOpen());
    EXPECT_EQ(grid_->cellEditor()->selectedText(), "");
    EXPECT_EQ(goods_->table.state(), dsBrowse);
}

TEST_F(GridMouseTest, WheelMovesOneRecordPerStepAndTheHighlightStaysOnIt)
{
    buildEditing(NumberedGoods(40));
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(cell(1, 1)), viewport()->mapToGlobal(QPointF(cell(1, 1))), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &event);
    };
    wheel(-120 * 3);
    EXPECT_EQ(current(), 4);
    EXPECT_EQ(grid_->currentRow(), 3);
    wheel(-60);
    EXPECT_EQ(current(), 4); // half a step
    wheel(-60);
    EXPECT_EQ(current(), 5);
    wheel(120);
    EXPECT_EQ(current(), 4);
    // With text typed, the wheel's move posts it and the editor closes.
    run("Right*3 '9'");
    wheel(-120);
    EXPECT_EQ(current(), 5);
    EXPECT_FALSE(grid_->editorOpen());
    EXPECT_EQ(StoredGoods(folder_.path())[3].kolicina, 9.0);
    expectValidFile();
}

} // namespace
} // namespace velkaro::test
