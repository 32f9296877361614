// Grid editing and the keyboard focus: leaving the grid drops an untouched new record or
// writes the pending text (a refusal takes the focus back and is raised from the event loop);
// and the variant with dgAlwaysShowEditor, where the editor is open while the grid has the focus.
#include "db_grid_editing_fixture.h"

#include <QCoreApplication>

namespace velkaro::test {
namespace {

TEST_F(GridEditingTest, LeavingTheGridDropsAnUntouchedNewRecord)
{
    buildEditing(NumberedGoods(3));
    run("Down Ins");
    ASSERT_EQ(goods_->table.state(), dsInsert);
    focusOther();
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(goods_->heldCodes(), (std::vector<int>{1, 2, 3}));
}

TEST_F(GridEditingTest, WithoutCancelOnExitTheNewRecordStays)
{
    buildEditing(NumberedGoods(3));
    grid_->setOptions(TDBGrid::defaultOptions() & ~TDBGrid::TDBGridOptions(TDBGrid::dgCancelOnExit));
    focusGrid();
    run("C-End Down");
    focusOther();
    EXPECT_EQ(goods_->table.state(), dsInsert);
}

TEST_F(GridEditingTest, LeavingTheGridWritesThePendingText)
{
    buildEditing(NumberedGoods(3));
    run("Right*4 '7'");
    ASSERT_TRUE(grid_->cellEditor()->hasFocus());
    focusOther();
    EXPECT_FALSE(grid_->hasPendingText());
    EXPECT_FALSE(grid_->editorOpen());
    EXPECT_EQ(goods_->table.state(), dsEdit); // written into the field, not posted
    EXPECT_EQ(goods_->cena.asFloat(), 7.0);
    EXPECT_EQ(goods_->vrednost.asFloat(), 7.0);
    EXPECT_EQ(StoredGoods(folder_.path())[0].cena, 2.0);
    // Coming back and moving on posts it.
    focusGrid();
    run("Down");
    EXPECT_EQ(StoredGoods(folder_.path())[0].cena, 7.0);
    expectValidFile();
}

TEST_F(GridEditingTest, RefusedTextWhenLeavingTakesTheFocusBack)
{
    buildEditing(NumberedGoods(3));
    run("Right*3 '1x2+'"); // x beeps
    EXPECT_EQ(beeps_, 1);
    focusOther();
    // The failure is reported from a queued call, once the focus change is over.
    EXPECT_TRUE(errorBoxes().isEmpty());
    QCoreApplication::sendPostedEvents(grid_, QEvent::MetaCall);
    EXPECT_EQ(errorBoxes(), QStringList{"'12+' is not a valid floating point value for field 'Kolicina'"});
    EXPECT_TRUE(grid_->cellEditor()->hasFocus());
    EXPECT_TRUE(grid_->editorOpen());
    EXPECT_TRUE(grid_->hasPendingText());
    EXPECT_EQ(editorText(), "12+");
    EXPECT_EQ(goods_->table.state(), dsEdit);
    EXPECT_EQ(goods_->kolicina.asFloat(), 1.0);
    run("BS Enter");
    EXPECT_EQ(goods_->kolicina.asFloat(), 12.0);
}

class GridAlwaysShowEditorTest : public GridEditingTest {
protected:
    void buildAlwaysShown(const std::vector<GoodsRecord>& rows)
    {
        buildEditing(rows);
        grid_->setOptions(TDBGrid::defaultOptions() | TDBGrid::dgAlwaysShowEditor);
        focusOther();
        grid_->setFocus();
        ASSERT_TRUE(grid_->editorOpen());
        ASSERT_TRUE(grid_->cellEditor()->hasFocus());
    }
    QString selected() const { return grid_->cellEditor()->selectedText(); }
};

TEST_F(GridAlwaysShowEditorTest, TheEditorStaysOpenWhileMoving)
{
    buildAlwaysShown(NumberedGoods(3));
    EXPECT_EQ(editorText(), "1");
    EXPECT_EQ(selected(), "1");
    run("Down");
    EXPECT_EQ(current(), 2);
    EXPECT_TRUE(grid_->editorOpen());
    EXPECT_EQ(editorText(), "2");
    EXPECT_EQ(grid_->cellEditor()->geometry(), grid_->cellRect(0, 1));
    run("Tab*3");
    EXPECT_EQ(grid_->selectedIndex(), 3);
    EXPECT_EQ(editorText(), "2.00");
    EXPECT_EQ(selected(), "2.00");
    // A click on any data cell opens the editor there.
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {}, grid_->cellRect(1, 2).center());
    EXPECT_EQ(current(), 3);
    EXPECT_TRUE(grid_->editorOpen());
    EXPECT_EQ(editorText(), "Article 3");
    // Leaving the grid closes it, coming back opens it.
    focusOther();
    EXPECT_FALSE(grid_->editorOpen());
    grid_->setFocus();
    EXPECT_TRUE(grid_->editorOpen());
}

TEST_F(GridAlwaysShowEditorTest, EnterTogglesTheSelectionAndWritesNothing)
{
    buildAlwaysShown(NumberedGoods(3));
    run("Right*3 '5'");
    EXPECT_EQ(selected(), "");
    run("Enter");
    EXPECT_EQ(selected(), "5");
    EXPECT_TRUE(grid_->hasPendingText());
    run("Enter");
    EXPECT_EQ(selected(), "");
    EXPECT_TRUE(grid_->editorOpen());
    EXPECT_EQ(goods_->kolicina.asFloat(), 1.0);
    // Esc undoes the cell, then the record, and the editor stays open.
    run("Esc");
    EXPECT_FALSE(grid_->hasPendingText());
    EXPECT_EQ(editorText(), "1.00");
    EXPECT_TRUE(grid_->editorOpen());
    EXPECT_EQ(goods_->table.state(), dsEdit);
    run("Esc");
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    EXPECT_TRUE(grid_->editorOpen());
    // A column move writes the text.
    run("'4' Tab");
    EXPECT_EQ(goods_->kolicina.asFloat(), 4.0);
    EXPECT_EQ(grid_->selectedIndex(), 4);
    run("Up");
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    EXPECT_EQ(StoredGoods(folder_.path())[0].kolicina, 4.0);
    expectValidFile();
}

TEST_F(GridAlwaysShowEditorTest, CaretKeysLeaveTheEditorOnlyAtTheTextsEnds)
{
    buildAlwaysShown(NumberedGoods(3));
    run("Right*2"); // whole text selected: the grid moves
    EXPECT_EQ(grid_->selectedIndex(), 2);
    EXPECT_EQ(editorText(), "kom");
    run("F2 Left"); // caret at the end: Left moves it
    EXPECT_EQ(grid_->selectedIndex(), 2);
    EXPECT_EQ(grid_->cellEditor()->cursorPosition(), 2);
    run("Right Right"); // at the end: the grid moves
    EXPECT_EQ(grid_->selectedIndex(), 3);
    run("F2 Home");
    EXPECT_EQ(grid_->selectedIndex(), 3);
    EXPECT_EQ(grid_->cellEditor()->cursorPosition(), 0);
    run("Left"); // at the start: the grid moves
    EXPECT_EQ(grid_->selectedIndex(), 2);
    run("F2 C-Home"); // Ctrl: the grid, first record
    EXPECT_EQ(current(), 1);
    run("F2 C-Left");
    EXPECT_EQ(grid_->selectedIndex(), 0);
}

} // namespace
} // namespace velkaro::test
