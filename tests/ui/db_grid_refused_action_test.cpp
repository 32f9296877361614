// Actions of the grid's mouse and keys that the table refuses: one action shows one error box,
// and nothing the action started goes on behind the box or after it. The box's responder keeps
// each box open for a while and runs the event loop meanwhile, as the real modal box does, so
// that timers (the scroll bar's repeat) fire while it is open.
#include "db_grid_editing_fixture.h"
#include "scroll_bar_part.h"
#include "db_navigator_fixture.h"

#include <QSignalSpy>
#include <QStyle>

namespace velkaro::test {
namespace {

class GridRefusedActionTest : public GridEditingTest {
protected:
    // Another program gives the record `code` a quantity and a price whose product overflows.
    void makeOverflowing(int code)
    {
        storage::NativeEngine otherEngine;
        velkaro::GoodsTable other(otherEngine, QString::fromStdString(folder_.path()));
        other.table.setOnCalcFields({});
        other.table.open();
        other.table.moveBy(code - 1);
        ASSERT_EQ(other.sifra.asInteger(), code);
        other.table.edit();
        other.kolicina.setAsFloat(1e200);
        other.cena.setAsFloat(1e200);
        other.table.post();
        other.table.close();
        otherEngine.stop();
    }

    // Every box stays open `openMs`, the event loop running; a box that opens while another is
    // open is counted and answered at once (without that the boxes would nest without end).
    void holdBoxesOpen(int openMs)
    {
        responder_.reset();
        responder_ = std::make_unique<ScopedMessageResponder>([this, openMs](const MessageRequest&) {
            if (++boxesOpen_ == 1)
                QTest::qWait(openMs);
            --boxesOpen_;
            return MessageButton::Ok;
        });
    }

    int boxesOpen_ = 0;
};

struct ArrowCase {
    const char* name;
    bool overflowBelow;    // the record below the last row shown overflows when it is read
    std::string script;    // typed before the click
    const char* boxText;   // the start of the box's text
    TDataSetState state;   // afterwards
    int current;           // Sifra of the current record afterwards; 0: the record below the
                           // last row shown
    const char* editorText; // afterwards, when the editor stays open
    bool pending;           // the editor's text is still to be written (the field refused it)
};

void PrintTo(const ArrowCase& c, std::ostream* os)
{
    *os << c.name;
}

class GridArrowOverRefusal : public GridRefusedActionTest, public ::testing::WithParamInterface<ArrowCase> {};

// One click on the down arrow, the button released only after the box was answered (the
// release does not come through the box): one box, the bar's repeat stopped before the box
// showed, and nothing moves afterwards.
TEST_P(GridArrowOverRefusal, OneClickGivesOneBoxAndNoRepeat)
{
    const ArrowCase& c = GetParam();
    buildEditing(NumberedGoods(30));
    const int below = goods_->heldCodes().back() + 1;
    if (c.overflowBelow)
        makeOverflowing(below);
    const int expectedCurrent = c.current == 0 ? below : c.current;
    run(c.script);
    ASSERT_TRUE(errorBoxes().isEmpty());
    holdBoxesOpen(900); // longer than the bar's delay before it repeats
    QScrollBar* bar = grid_->verticalScrollBar();
    QSignalSpy actions(bar, &QAbstractSlider::actionTriggered);
    const QPoint arrow = ScrollBarPart(bar, QStyle::SC_ScrollBarAddLine).center();
    QTest::mousePress(bar, Qt::LeftButton, {}, arrow);
    QTest::qWait(700);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, arrow);
    QTest::qWait(200);

    const QStringList boxes = errorBoxes();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
    EXPECT_TRUE(boxes.front().startsWith(QLatin1String(c.boxText))) << boxes.front().toStdString();
    EXPECT_EQ(actions.count(), 1) << "the bar repeated its command behind the box or after it";
    EXPECT_EQ(goods_->table.state(), c.state);
    EXPECT_EQ(current(), expectedCurrent);
    if (c.editorText) {
        EXPECT_TRUE(grid_->editorOpen());
        EXPECT_EQ(editorText(), QLatin1String(c.editorText));
    }
    EXPECT_EQ(grid_->hasPendingText(), c.pending);
    EXPECT_EQ(bar->value(), c.state == dsInsert ? 3 : expectedCurrent) << "inserting keeps the position";

    // A second click behaves the same: one more box, no more.
    QTest::mouseClick(bar, Qt::LeftButton, {}, arrow);
    QTest::qWait(700);
    EXPECT_EQ(errorBoxes().size(), c.state == dsBrowse ? 1 : 2);
    expectValidFile();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, GridArrowOverRefusal,
    ::testing::Values(
        ArrowCase{"KeyViolation", false, "Down Down Ins '4'", "Key violation", dsInsert, 4, "4", false},
        ArrowCase{"InvalidNumberText", false, "Down Down Ins '40' Tab*3 '1-5'",
                  "'1-5' is not a valid floating point value", dsInsert, 40, "1-5", true},
        // The arrow reads the record below the rows, whose value overflows: it becomes current
        // (the move is done; its value stays empty) and the grid stays there.
        ArrowCase{"OverflowOfTheRecordRead", true, "", "Floating point overflow", dsBrowse, 0, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A record whose value overflows when an edit begins (here: changed so by another program after
// it was read): typing into it shows the overflow once, and the table stays in browse, with
// the browse indicator and the navigator's browse buttons, the record lock released.
TEST_F(GridRefusedActionTest, TypingIntoARecordWhoseEditCannotBeginStaysInBrowse)
{
    buildEditing(NumberedGoods(5));
    auto* navigator = new TDBNavigator(window_.get());
    navigator->setGeometry(16, 300, 240, 25);
    navigator->setDataSource(&goods_->source);
    navigator->show();
    run("Down Right");
    const QRect indicator = grid_->cellRect(-1, grid_->currentRow());
    const QImage browseIndicator = paint().copy(indicator);
    const TButtonSet browseButtons = navigator->enabledButtons();
    makeOverflowing(2);
    expectFailure([&] { typeText("x"); });
    EXPECT_EQ(failures_, QStringList{"Floating point overflow"});
    EXPECT_EQ(errorBoxes().size(), 1);
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    EXPECT_FALSE(grid_->hasPendingText());
    EXPECT_EQ(current(), 2);
    EXPECT_DOUBLE_EQ(goods_->kolicina.asFloat(), 1e200) << "the record as read at the edit's start";
    EXPECT_TRUE(goods_->vrednost.isNull());
    EXPECT_EQ(paint().copy(indicator), browseIndicator);
    EXPECT_EQ(navigator->enabledButtons(), browseButtons)
        << ButtonSetText(navigator->enabledButtons()) << " " << ButtonSetText(browseButtons);
    EXPECT_TRUE(navigator->enabledButtons().testFlag(nbEdit));
    EXPECT_FALSE(navigator->enabledButtons().testFlag(nbPost));

    // Nobody holds the record now: another program can lock it.
    storage::NativeEngine otherEngine;
    velkaro::GoodsTable other(otherEngine, QString::fromStdString(folder_.path()));
    other.table.setOnCalcFields({});
    other.table.open();
    other.table.next();
    EXPECT_NO_THROW(other.table.edit());
    other.table.close();
    otherEngine.stop();
}

} // namespace
} // namespace velkaro::test
