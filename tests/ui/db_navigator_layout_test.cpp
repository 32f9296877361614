// The navigator's buttons, their places and sizes, how they are drawn, the hints they carry,
// and how a window definition sets the navigator up.
#include "db_navigator_fixture.h"

#include "ui/form_definition.h"
#include "ui/form_loader.h"

#include <QPalette>

namespace velkaro::test {
namespace {

// The places of the buttons not hidden, in navigator order and in the bar's coordinates.
// isVisibleTo asks whether a button would show if the bar did, so this also works for a bar whose
// window was never shown.
std::vector<QRect> ButtonRects(const TDBNavigator& bar)
{
    std::vector<QRect> rects;
    for (TNavigateBtn kind : NavigatorButtons)
        if (bar.button(kind)->isVisibleTo(&bar))
            rects.push_back(bar.button(kind)->geometry());
    return rects;
}

// The expected places: equal buttons side by side from the left edge without gaps. Row(3, 83, 25)
// starts its buttons at x = 0, 83 and 166.
std::vector<QRect> Row(int count, int width, int height)
{
    std::vector<QRect> rects;
    for (int i = 0; i < count; ++i)
        rects.emplace_back(i * width, 0, width, height);
    return rects;
}

class NavigatorLayoutTest : public NavigatorTest {};

TEST_F(NavigatorLayoutTest, TenButtonsFillTheBarInOrder)
{
    TDBNavigator& bar = showNavigator(NumberedGoods(3));
    // Ten buttons of 25 pixels fill the 250 exactly, so the bar keeps the size it was given.
    EXPECT_EQ(bar.geometry(), QRect(20, 40, 250, 25));
    EXPECT_EQ(ButtonRects(bar), Row(10, 25, 25));
    // Both lists run parallel to NavigatorButtons; a change in the order of the buttons must be
    // made in all three.
    const char* names[] = {"DBN_FIRST", "DBN_PRIOR", "DBN_NEXT", "DBN_LAST", "DBN_INSERT",
                           "DBN_DELETE", "DBN_EDIT", "DBN_POST", "DBN_CANCEL", "DBN_REFRESH"};
    const char* hints[] = {"First record", "Prior record", "Next record", "Last record", "Insert record",
                           "Delete record", "Edit record", "Post edit", "Cancel edit", "Refresh data"};
    for (int i = 0; i < NavigatorButtonCount; ++i) {
        NavigatorButton* b = button(NavigatorButtons[i]);
        EXPECT_EQ(b->objectName(), QLatin1String(names[i]));
        EXPECT_EQ(b->hint(), QLatin1String(hints[i]));
        EXPECT_TRUE(b->toolTip().isEmpty()) << "hints are carried, not shown";
        // Positions 1 and 2 are Prior and Next, the two that repeat while held.
        EXPECT_EQ(b->repeats(), i == 1 || i == 2);
    }
    EXPECT_FALSE(bar.showHint());
    EXPECT_TRUE(bar.confirmDelete());
}

TEST_F(NavigatorLayoutTest, TheBarKeepsAnAllowedSizeAndTheButtonsFollowIt)
{
    // The width is cut to a whole number of pixels per button: 312 / 10 gives 31, so the bar
    // becomes 310 wide. Below the minimum it grows instead: 100 x 10 becomes ten buttons of 20 x
    // 18, a bar of 200 x 18.
    struct SizeCase {
        const char* name;
        QSize asked;
        QSize bar;
        int buttonWidth;
    };
    const SizeCase cases[] = {
        {"as stored", {250, 25}, {250, 25}, 25},
        {"scaled up", {312, 31}, {310, 31}, 31},
        {"scaled down", {231, 23}, {230, 23}, 23},
        {"too small", {100, 10}, {200, 18}, 20},
    };
    TDBNavigator& bar = showNavigator(NumberedGoods(3));
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Through the settings, as the definition gives them, and by a plain resize of the shown
        // widget, as rescaling the window does.
        bar.setWidth(c.asked.width());
        bar.setHeight(c.asked.height());
        EXPECT_EQ(bar.size(), c.bar);
        EXPECT_EQ(ButtonRects(bar), Row(10, c.buttonWidth, c.bar.height()));
        // Goes through another size first, because Qt sends no resize event for a size the widget
        // already has; in the "as stored" case the next call would otherwise test nothing.
        bar.resize(100, 100);
        bar.resize(c.asked);
        EXPECT_EQ(bar.size(), c.bar);
        EXPECT_EQ(ButtonRects(bar), Row(10, c.buttonWidth, c.bar.height()));
    }
}

TEST_F(NavigatorLayoutTest, OnlyTheVisibleButtonsShareTheWidth)
{
    TDBNavigator& bar = showNavigator(NumberedGoods(3));
    bar.setVisibleButtons(nbPrior | nbNext | nbPost);
    // 250 / 3 gives 83 pixels a button, and 3 x 83 = 249, so the bar gives up the odd pixel.
    EXPECT_EQ(bar.size(), QSize(249, 25));
    EXPECT_EQ(ButtonRects(bar), Row(3, 83, 25));
    EXPECT_EQ(button(nbPrior)->x(), 0);
    EXPECT_EQ(button(nbNext)->x(), 83);
    EXPECT_EQ(button(nbPost)->x(), 166);
    EXPECT_FALSE(button(nbFirst)->isVisible());
}

TEST_F(NavigatorLayoutTest, ButtonsAreRaisedAndDrawnPressedWhileHeld)
{
    showNavigator(NumberedGoods(3));
    NavigatorButton* next = button(nbNext);
    // The edge colours are read from the button's own palette, so the checks do not depend on the
    // desktop's colours.
    const QPalette palette = next->palette();
    const QImage up = next->grab().toImage();
    // The raised edge is light at the top left and dark at the bottom right; pixel 24 is the last
    // of a 25-pixel button. Pressing swaps the two.
    EXPECT_EQ(up.pixel(0, 0), palette.color(QPalette::Light).rgb());
    EXPECT_EQ(up.pixel(24, 24), palette.color(QPalette::Shadow).rgb());

    press(nbNext);
    const QImage down = next->grab().toImage();
    EXPECT_EQ(down.pixel(0, 0), palette.color(QPalette::Shadow).rgb());
    EXPECT_EQ(down.pixel(24, 24), palette.color(QPalette::Light).rgb());
    // The image sinks by one pixel with the button.
    const QImage glyph = next->currentImage().toImage();
    // The image is centred with whole-number division: a 10 x 13 image in a 25 x 25 button starts
    // at (7, 6), and at (8, 7) when pressed.
    const QPoint at((25 - glyph.width()) / 2, (25 - glyph.height()) / 2);
    EXPECT_EQ(up.copy(QRect(at, glyph.size())), down.copy(QRect(at + QPoint(1, 1), glyph.size())));
    moveOff(nbNext);
    EXPECT_EQ(next->grab().toImage(), up) << "drawn up while the pointer is off it";
    // Ends the hold without a click, so the test does not leave the button pressed.
    releaseOff(nbNext);
}

TEST_F(NavigatorLayoutTest, HintsShowOnlyWithShowHint)
{
    TDBNavigator& bar = showNavigator(NumberedGoods(3));
    // An empty entry keeps the button's own hint, and so do the buttons past the end of a shorter
    // list, such as Refresh below.
    bar.setHints({QStringLiteral("Go to the top"), QString()});
    EXPECT_EQ(button(nbFirst)->hint(), QStringLiteral("Go to the top"));
    EXPECT_EQ(button(nbPrior)->hint(), QStringLiteral("Prior record"));
    EXPECT_TRUE(button(nbFirst)->toolTip().isEmpty());
    // Switching hints on must fill the tooltips of buttons that already exist, with the replaced
    // texts where there are any.
    bar.setShowHint(true);
    EXPECT_EQ(button(nbFirst)->toolTip(), QStringLiteral("Go to the top"));
    EXPECT_EQ(button(nbRefresh)->toolTip(), QStringLiteral("Refresh data"));
}

// The loader creates the navigator by its class name and sets it up from the stored settings.
TEST_F(NavigatorLayoutTest, AWindowDefinitionSetsItUp)
{
    // The standard registry must know the class too; the load below uses a small registry holding
    // just the two classes that the definition names.
    EXPECT_NE(FormClassRegistry::standard().find(QStringLiteral("TDBNavigator")), nullptr);
    FormClassRegistry registry;
    registry.add<TDBNavigator>(QStringLiteral("TDBNavigator"));
    registry.add<TDataSource>(QStringLiteral("TDataSource"));
    // DBNavigator1 names DataSource1 before that object appears, so the loader has to resolve the
    // link after it has read past the navigator. The second navigator has no position and no data
    // source, and sets the properties whose defaults the first one shows.
    const DefinitionObject definition = ReadFormDefinition(QStringLiteral(R"(
object Form: QWidget
  object DBNavigator1: TDBNavigator
    Left = 168
    Top = 304
    Width = 250
    Height = 25
    DataSource = DataSource1
    TabOrder = 0
  end
  object DBNavigator2: TDBNavigator
    Width = 100
    Height = 30
    VisibleButtons = [nbFirst, nbLast]
    ConfirmDelete = False
    ShowHint = True
  end
  object DataSource1: TDataSource
  end
end
)"),
                                                           QStringLiteral("TEST"));
    // The window is never shown; sizes and places have to be right from loading alone.
    QWidget root;
    LoadForm(&root, definition, registry);
    auto* first = root.findChild<TDBNavigator*>(QStringLiteral("DBNavigator1"));
    auto* source = root.findChild<TDataSource*>(QStringLiteral("DataSource1"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->geometry(), QRect(168, 304, 250, 25));
    EXPECT_EQ(ButtonRects(*first), Row(10, 25, 25));
    EXPECT_EQ(first->dataSource(), source);
    EXPECT_EQ(first->tabOrder(), 0);
    // A stored TabOrder does not make the bar a tab stop: it takes no focus, so a click on it
    // leaves the focus where it was.
    EXPECT_FALSE(first->tabStop());
    EXPECT_EQ(first->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(first->confirmDelete());
    EXPECT_FALSE(first->showHint());
    EXPECT_EQ(ButtonSetText(first->enabledButtons()), "[]") << "no table behind the data source";

    auto* second = root.findChild<TDBNavigator*>(QStringLiteral("DBNavigator2"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ButtonSetText(second->visibleButtons()), ButtonSetText(nbFirst | nbLast));
    // A width of 100 is too small for ten buttons but enough for two of 50, so the minimum has to
    // follow the visible buttons.
    EXPECT_EQ(second->size(), QSize(100, 30));
    EXPECT_EQ(ButtonRects(*second), Row(2, 50, 30));
    EXPECT_FALSE(second->confirmDelete());
    // Prior is hidden in this bar, yet ShowHint gives it its tooltip as well.
    EXPECT_EQ(second->button(nbPrior)->toolTip(), QStringLiteral("Prior record"));
}

} // namespace
} // namespace velkaro::test
