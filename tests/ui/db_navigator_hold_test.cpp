// Pressing and holding Prior and Next: nothing at the press, a move 400 ms later, then one every
// 100 ms while the pointer is over the button, paused while it is off and resumed (on the
// running beat, without a new delay) when it comes back, and one more move at a release over
// the button. Timing runs on the event loop's timers; the counts are checked in ranges wide
// enough for a loaded machine, and narrow enough to tell the behaviour apart from a repeat
// that restarts its delay on return.
#include "db_navigator_fixture.h"
#include "ui/message_box.h"

namespace velkaro::test {
namespace {

class NavigatorHoldTest : public NavigatorTest {};

TEST_F(NavigatorHoldTest, AQuickClickMovesOnce)
{
    showNavigator(NumberedGoods(30));
    press(nbNext);
    EXPECT_TRUE(button(nbNext)->isDrawnDown());
    EXPECT_EQ(current(), 1); // nothing happens at the press
    releaseOver(nbNext);
    EXPECT_EQ(current(), 2);
    EXPECT_FALSE(button(nbNext)->isDrawnDown());
    EXPECT_FALSE(button(nbNext)->isRepeating());
}

TEST_F(NavigatorHoldTest, HoldingNextRepeatsAndTheReleaseAddsOne)
{
    showNavigator(NumberedGoods(30));
    press(nbNext);
    QTest::qWait(250);
    EXPECT_EQ(current(), 1) << "no move before the initial delay";
    QTest::qWait(750); // about 1 s held: moves due at 400, 500, ..., 1000 ms
    const int moved = current() - 1;
    EXPECT_GE(moved, 4);
    EXPECT_LE(moved, 7);
    EXPECT_TRUE(button(nbNext)->isDrawnDown());
    releaseOver(nbNext);
    EXPECT_EQ(current() - 1, moved + 1);
    EXPECT_FALSE(button(nbNext)->isRepeating());
    QTest::qWait(250);
    EXPECT_EQ(current() - 1, moved + 1) << "no repeat after the release";
}

TEST_F(NavigatorHoldTest, HoldingPriorRepeatsBackwards)
{
    showNavigator(NumberedGoods(30));
    goods_->table.last();
    press(nbPrior);
    QTest::qWait(750); // moves due at 400, 500, 600, 700 ms
    const int moved = 30 - current();
    EXPECT_GE(moved, 2);
    EXPECT_LE(moved, 4);
    releaseOver(nbPrior);
    EXPECT_EQ(30 - current(), moved + 1);
}

TEST_F(NavigatorHoldTest, LeavingPausesAndReturningResumesOnTheBeat)
{
    showNavigator(NumberedGoods(30));
    press(nbNext);
    QTest::qWait(650); // moves due at 400, 500, 600 ms
    moveOff(nbNext);
    const int beforeLeaving = current();
    EXPECT_GE(beforeLeaving - 1, 1);
    EXPECT_FALSE(button(nbNext)->isDrawnDown());
    EXPECT_TRUE(button(nbNext)->isHeld());

    QTest::qWait(500);
    EXPECT_EQ(current(), beforeLeaving) << "no moves while the pointer is off the button";

    moveOver(nbNext);
    EXPECT_TRUE(button(nbNext)->isDrawnDown());
    QTest::qWait(350); // the beat goes on: moves about every 100 ms, not after a new 400 ms delay
    const int afterReturning = current() - beforeLeaving;
    EXPECT_GE(afterReturning, 1);
    EXPECT_LE(afterReturning, 4);

    moveOff(nbNext);
    const int beforeRelease = current();
    releaseOff(nbNext);
    EXPECT_EQ(current(), beforeRelease) << "a release off the button does not click";
    EXPECT_FALSE(button(nbNext)->isHeld());
    EXPECT_FALSE(button(nbNext)->isRepeating());
    QTest::qWait(250);
    EXPECT_EQ(current(), beforeRelease);
}

TEST_F(NavigatorHoldTest, HoldingNextStopsAtTheLastRecord)
{
    showNavigator(NumberedGoods(4));
    press(nbNext);
    QTest::qWait(1000);
    EXPECT_EQ(current(), 4);
    EXPECT_TRUE(goods_->table.eof());
    EXPECT_FALSE(button(nbNext)->isEnabled());
    EXPECT_FALSE(button(nbLast)->isEnabled());
    EXPECT_FALSE(button(nbNext)->isHeld());
    EXPECT_FALSE(button(nbNext)->isRepeating());
    releaseOver(nbNext);
    EXPECT_EQ(current(), 4);
    EXPECT_TRUE(button(nbPrior)->isEnabled());
}

TEST_F(NavigatorHoldTest, OtherButtonsClickOnlyAtTheRelease)
{
    showNavigator(NumberedGoods(30));
    for (TNavigateBtn kind : {nbLast, nbFirst}) {
        SCOPED_TRACE(NavigatorButtonHint(kind).toStdString());
        const int before = current();
        press(kind);
        EXPECT_FALSE(button(kind)->isRepeating());
        QTest::qWait(600);
        EXPECT_EQ(current(), before);
        EXPECT_TRUE(button(kind)->isDrawnDown());
        releaseOver(kind);
        EXPECT_EQ(current(), kind == nbLast ? 30 : 1);
    }
    // Pressed, moved off and released there: no click.
    press(nbLast);
    moveOff(nbLast);
    releaseOff(nbLast);
    EXPECT_EQ(current(), 1);
}

// Held over a new record whose post the table refuses (its code exists): the first repeat's
// post fails, one box shows, and the hold ends with it; the box is kept open a while with the
// event loop running, as the real box does, so a repeat still going would click behind it.
class NavigatorHoldOverRefusal : public NavigatorTest, public ::testing::WithParamInterface<TNavigateBtn> {};

TEST_P(NavigatorHoldOverRefusal, GivesOneBoxAndEndsTheRepeat)
{
    const TNavigateBtn kind = GetParam();
    {
        showNavigator(NumberedGoods(30));
        if (kind == nbPrior)
            goods_->table.last();
        goods_->table.insert();
        goods_->sifra.setAsInteger(3);
        QStringList boxes;
        int open = 0;
        ScopedMessageResponder responder([&](const MessageRequest& request) {
            boxes << request.text;
            if (++open == 1) {
                EXPECT_FALSE(button(kind)->isHeld()) << "still held when the box showed";
                QTest::qWait(600);
            }
            --open;
            return MessageButton::Ok;
        });
        press(kind);
        QTest::qWait(900);
        ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
        EXPECT_TRUE(boxes.front().startsWith(QLatin1String("Key violation"))) << boxes.front().toStdString();
        EXPECT_FALSE(button(kind)->isHeld());
        EXPECT_FALSE(button(kind)->isRepeating());
        EXPECT_FALSE(button(kind)->isDrawnDown());
        // A release that still reaches the button after the box clicks nothing.
        releaseOver(kind);
        QTest::qWait(200);
        EXPECT_EQ(boxes.size(), 1);
        EXPECT_EQ(goods_->table.state(), dsInsert);
        EXPECT_EQ(current(), 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, NavigatorHoldOverRefusal, ::testing::Values(nbNext, nbPrior),
                         [](const auto& info) { return info.param == nbNext ? "Next" : "Prior"; });

TEST_F(NavigatorHoldTest, OtherMouseButtonsDoNothing)
{
    showNavigator(NumberedGoods(30));
    QTest::mousePress(button(nbNext), Qt::RightButton, {}, inside(button(nbNext)));
    EXPECT_FALSE(button(nbNext)->isHeld());
    QTest::qWait(500);
    QTest::mouseRelease(button(nbNext), Qt::RightButton, {}, inside(button(nbNext)));
    EXPECT_EQ(current(), 1);
}

} // namespace
} // namespace velkaro::test
