// What an assistive tool reads of the main window through QAccessible, as a screen reader
// would probe it: the navigator buttons named and described by their hint texts with a press
// action that acts like a click, the grid as a table of the cells' display texts with the
// current cell, the heading as a label; and that none of it shows (no tooltip, no hint).
#include "form1_fixture.h"

#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/label.h"
#include "ui/navigator_button.h"

#include <QAccessible>
#include <QAccessibleActionInterface>

#include <optional>
#include <vector>

namespace velkaro::test {
namespace {

// Three articles; the second has no price, so its Cena cell shows nothing.
std::vector<GoodsRecord> ThreeArticles()
{
    return {{10, "Čokolada", "kom", 3.0, 145.5}, {20, "Šećer", "kg", 2.0, std::nullopt}, {30, "Mleko", "l", 1.0, 1.25}};
}

QAccessibleInterface* Accessible(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(iface, nullptr);
    return iface;
}

TEST_F(Form1Test, NavigatorButtonsAreNamedByTheirHintsAndPressLikeAClickWithoutShowingAHint)
{
    TForm1& w = buildAndShow(ThreeArticles());
    EXPECT_FALSE(w.DBNavigator1->showHint());
    for (TNavigateBtn kind : NavigatorButtons) {
        SCOPED_TRACE(NavigatorButtonHint(kind).toStdString());
        NavigatorButton* button = w.DBNavigator1->button(kind);
        QAccessibleInterface* iface = Accessible(button);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Button);
        EXPECT_FALSE(button->hint().isEmpty());
        EXPECT_EQ(iface->text(QAccessible::Name), button->hint());
        EXPECT_EQ(iface->text(QAccessible::Description), button->hint());
        EXPECT_EQ(iface->state().disabled, !button->isEnabled());
        ASSERT_NE(iface->actionInterface(), nullptr);
        EXPECT_EQ(iface->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        EXPECT_TRUE(button->toolTip().isEmpty()) << "no hint is shown";
    }
    EXPECT_EQ(Accessible(w.DBNavigator1->button(nbNext))->text(QAccessible::Name), "Next record");

    // Press: Next and Last move the current record; First, disabled at the first record, does nothing.
    QAccessibleActionInterface* first = Accessible(w.DBNavigator1->button(nbFirst))->actionInterface();
    first->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.Table1->findField(QStringLiteral("Sifra"))->asInteger(), 10);
    Accessible(w.DBNavigator1->button(nbNext))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.Table1->findField(QStringLiteral("Sifra"))->asInteger(), 20);
    Accessible(w.DBNavigator1->button(nbLast))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.Table1->findField(QStringLiteral("Sifra"))->asInteger(), 30);
    EXPECT_TRUE(Accessible(w.DBNavigator1->button(nbLast))->state().disabled);
    Accessible(w.DBNavigator1->button(nbFirst))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.Table1->findField(QStringLiteral("Sifra"))->asInteger(), 10);
    // Edit, then Cancel: the table follows the state the press asked for.
    Accessible(w.DBNavigator1->button(nbEdit))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.Table1->state(), dsEdit);
    Accessible(w.DBNavigator1->button(nbCancel))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(w.Table1->state(), dsBrowse);
}

TEST_F(Form1Test, TheGridIsATableOfTheCellsDisplayTextsWithTheCurrentCell)
{
    TForm1& w = buildAndShow(ThreeArticles());
    QAccessibleInterface* grid = Accessible(w.DBGrid1);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::Table);
    QAccessibleTableInterface* table = grid->tableInterface();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columnCount(), 6);
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(grid->childCount(), 18);
    const QStringList titles{"Sifra", "Naziv", "Jed_mere", "Kolicina", "Cena", "Vrednost"};
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(table->columnDescription(column), titles.at(column));

    const QStringList texts[] = {{"10", "Čokolada", "kom"}, {"20", "Šećer", "kg"}, {"30", "Mleko", "l"}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            ASSERT_NE(cell, nullptr) << row << "," << column;
            EXPECT_EQ(cell->role(), QAccessible::Cell);
            EXPECT_EQ(cell->text(QAccessible::Name), texts[row].at(column)) << row << "," << column;
            EXPECT_EQ(cell->parent(), grid);
            EXPECT_EQ(grid->indexOfChild(cell), row * 6 + column);
            EXPECT_EQ(grid->child(row * 6 + column), cell);
            EXPECT_EQ(cell->tableCellInterface()->rowIndex(), row);
            EXPECT_EQ(cell->tableCellInterface()->columnIndex(), column);
        }
    }
    EXPECT_TRUE(table->cellAt(1, 4)->text(QAccessible::Name).isEmpty()) << "a blank price shows nothing";
    EXPECT_FALSE(table->cellAt(0, 5)->text(QAccessible::Name).isEmpty()) << "the value is computed and shown";
    EXPECT_EQ(table->cellAt(3, 0), nullptr);
    EXPECT_EQ(table->cellAt(0, 6), nullptr);

    // The current cell: selected, focused while the grid has the focus, the focus child.
    ASSERT_TRUE(w.DBGrid1->hasFocus());
    QAccessibleInterface* current = grid->focusChild();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current, table->cellAt(0, 0));
    EXPECT_TRUE(current->state().focused);
    EXPECT_TRUE(current->state().selected);
    EXPECT_FALSE(table->cellAt(1, 0)->state().selected);
    ASSERT_EQ(table->selectedCells().size(), 1);
    EXPECT_EQ(table->selectedCells().front(), current);
    // A cell's place on the screen is the painted cell's.
    const QRect painted = w.DBGrid1->cellRect(1, 2);
    EXPECT_EQ(table->cellAt(2, 1)->rect(),
              QRect(w.DBGrid1->viewport()->mapToGlobal(painted.topLeft()), painted.size()));
    EXPECT_EQ(grid->childAt(table->cellAt(2, 1)->rect().center().x(), table->cellAt(2, 1)->rect().center().y()),
              table->cellAt(2, 1));

    // Real keys move the current cell.
    QTest::keyClick(w.DBGrid1, Qt::Key_Down);
    QTest::keyClick(w.DBGrid1, Qt::Key_Right);
    EXPECT_EQ(grid->focusChild(), table->cellAt(1, 1));
    EXPECT_TRUE(table->cellAt(1, 1)->state().focused);
    EXPECT_FALSE(table->cellAt(0, 0)->state().selected);

    // The focus elsewhere: the cell stays selected, no longer focused.
    w.DBGrid1->clearFocus();
    EXPECT_EQ(grid->focusChild(), nullptr);
    EXPECT_TRUE(table->cellAt(1, 1)->state().selected);
    EXPECT_FALSE(table->cellAt(1, 1)->state().focused);
}

TEST_F(Form1Test, TheGridOfAnEmptyTableHasOneBlankRowAndTheHeadingIsALabel)
{
    TForm1& w = buildAndShow({});
    QAccessibleTableInterface* table = Accessible(w.DBGrid1)->tableInterface();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 1);
    for (int column = 0; column < table->columnCount(); ++column)
        EXPECT_TRUE(table->cellAt(0, column)->text(QAccessible::Name).isEmpty());

    QAccessibleInterface* heading = Accessible(w.Label1);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::StaticText);
    EXPECT_EQ(heading->text(QAccessible::Name), "POPIS ROBE U MAGACINU");
    EXPECT_TRUE(w.Label1->toolTip().isEmpty());
}

TEST_F(Form1Test, AfterAScrollTheCellsShowTheRowsNowShown)
{
    TForm1& w = buildAndShow(NumberedGoods(40));
    QAccessibleTableInterface* table = Accessible(w.DBGrid1)->tableInterface();
    ASSERT_NE(table, nullptr);
    QAccessibleInterface* top = table->cellAt(0, 0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->text(QAccessible::Name), "1");
    QTest::keyClick(w.DBGrid1, Qt::Key_PageDown);
    QTest::keyClick(w.DBGrid1, Qt::Key_PageDown);
    ASSERT_GT(w.Table1->findField(QStringLiteral("Sifra"))->asInteger(), table->rowCount()) << "the grid scrolled";
    // The same cell, by its place on screen, now shows the row there; the current cell moved along.
    EXPECT_EQ(table->cellAt(0, 0), top);
    const auto [row, column] = std::pair(w.DBGrid1->currentRow(), w.DBGrid1->selectedIndex());
    EXPECT_EQ(Accessible(w.DBGrid1)->focusChild(), table->cellAt(row, column));
    EXPECT_EQ(table->cellAt(row, 0)->text(QAccessible::Name),
              QString::number(w.Table1->findField(QStringLiteral("Sifra"))->asInteger()));
    EXPECT_NE(top->text(QAccessible::Name), "1");
}

TEST_F(Form1Test, ACellOfARowThatIsGoneIsInvalid)
{
    TForm1& w = buildAndShow(ThreeArticles());
    QAccessibleTableInterface* table = Accessible(w.DBGrid1)->tableInterface();
    ASSERT_NE(table, nullptr);
    QAccessibleInterface* last = table->cellAt(2, 0);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isValid());
    w.Table1->last();
    w.Table1->deleteRecord();
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_FALSE(last->isValid());
    EXPECT_TRUE(last->state().invalid);
    EXPECT_TRUE(last->text(QAccessible::Name).isEmpty());
}

} // namespace
} // namespace velkaro::test
