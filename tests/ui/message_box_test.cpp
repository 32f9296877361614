// The message box wrapper: the real boxes answer keys and closing as the program expects, and
// an installed responder answers instead of a box.
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace velkaro {
namespace {

// Opens the program's real modal message boxes, answers them with simulated keys, clicks or
// closing, and compares what stood on the screen with what is expected. A box blocks its caller,
// so WithOpenBox queues a timer first; the timer runs in the box's own event loop, copies the
// box's properties into a SeenBox and then gives the answer that lets the call return. The tests
// check the returned decision and that copy, not the box, which is closed by then. The last test
// puts scoped responders in place of the box, reads the requests they recorded and ends with a
// real box again.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    QRect frame; // where the box stands on the screen
    QRect screen; // the usable area of the screen it is on
};

// Runs `show` while a timer inspects the box that opens and then does `answer` to it.
SeenBox WithOpenBox(const std::function<void()>& show, const std::function<void(QMessageBox&)>& answer)
{
    SeenBox seen;
    bool answered = false;
    // Declared before it is assigned, because the lambda hands itself to the next timer and needs
    // a name to capture.
    std::function<void()> poll;
    poll = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Null while no window is modal yet, and also when the modal one is not a message box; the
        // poll then runs again 10 ms later.
        if (!box) {
            QTimer::singleShot(10, poll);
            return;
        }
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text().remove('&');
        // Sorted so that the comparison does not depend on the order in which the box lists its
        // buttons; with the shortcut mark removed, "&OK" compares as "OK".
        seen.buttons.sort();
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->text().remove('&');
        seen.modality = box->windowModality();
        seen.parent = box->parentWidget();
        seen.frame = box->frameGeometry();
        seen.screen = box->screen()->availableGeometry();
        answered = true;
        // Comes last because the answer closes the box, and everything the tests compare has to be
        // read while it is open.
        answer(*box);
    };
    // Queued before show(), which does not return until the box is answered; a timer started
    // afterwards would come too late.
    QTimer::singleShot(0, poll);
    show();
    // Fails when show() came back without a box having been seen, for instance because a responder
    // took the request.
    EXPECT_TRUE(answered);
    return seen;
}

TEST(MessageBoxTest, DeleteConfirmationAcceptsOkAndTakesEscAndClosingAsCancel)
{
    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> answer;
        bool confirmed;
    };
    const Case cases[] = {
        {"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, true},
        {"click OK", [](QMessageBox& box) { box.button(QMessageBox::Ok)->click(); }, true},
        {"Esc", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
        {"click Cancel", [](QMessageBox& box) { box.button(QMessageBox::Cancel)->click(); }, false},
        {"close", [](QMessageBox& box) { box.close(); }, false},
    };
    QWidget owner;
    owner.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so that the check can pass only through
        // the call's result: for Esc it starts true and must become false.
        bool confirmed = !c.confirmed;
        const SeenBox seen = WithOpenBox([&] { confirmed = ConfirmDeleteRecord(&owner); }, c.answer);
        EXPECT_EQ(confirmed, c.confirmed);
        EXPECT_EQ(seen.title, "Confirm");
        EXPECT_EQ(seen.text, "Delete record?");
        EXPECT_EQ(seen.icon, QMessageBox::Question);
        EXPECT_EQ(seen.buttons, (QStringList{"Cancel", "OK"}));
        EXPECT_EQ(seen.defaultButton, "OK");
        EXPECT_EQ(seen.modality, Qt::ApplicationModal);
        EXPECT_EQ(seen.parent, &owner);
    }
}

// The confirmation stands in the middle of the screen wherever its owner is, and still
// belongs to the owner.
TEST(MessageBoxTest, DeleteConfirmationIsCentredOnTheScreenNotOnItsOwner)
{
    QWidget owner;
    owner.resize(240, 160);
    for (const QPoint ownerPlace : {QPoint(0, 0), QPoint(420, 300)}) {
        owner.move(ownerPlace);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        const SeenBox seen = WithOpenBox([&] { ConfirmDeleteRecord(&owner); },
                                         [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
        SCOPED_TRACE(testing::Message() << "owner at " << ownerPlace.x() << "," << ownerPlace.y());
        // If no box was seen, both rectangles are default ones with the same centre, and the
        // distance check below would pass on nothing.
        ASSERT_FALSE(seen.frame.isEmpty());
        // The sum of the horizontal and vertical offsets; 2 pixels allow for centres rounded to
        // whole numbers.
        EXPECT_LE((seen.frame.center() - seen.screen.center()).manhattanLength(), 2)
            << "box centre " << seen.frame.center().x() << "," << seen.frame.center().y();
        // Tells centring on the screen from centring on the owner. Leaving the window frame aside,
        // an owner of 240 by 160 at 420,300 has its centre at 539,379, and the box must stand more
        // than 50 away from that.
        EXPECT_GT((seen.frame.center() - owner.frameGeometry().center()).manhattanLength(), 50);
        EXPECT_EQ(seen.parent, &owner);
        EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    }
}

TEST(MessageBoxTest, ErrorBoxesHaveTheStopIconAndOneOk)
{
    QWidget active;
    active.show();
    active.activateWindow();
    // ShowErrorBox is given no owner and is expected to take the active window, so this one has to
    // be active before the box opens.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&active));
    SeenBox seen = WithOpenBox([] { ShowErrorBox("Lager", "Table1: Field 'Cena' not found."); },
                               [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_EQ(seen.title, "Lager");
    EXPECT_EQ(seen.text, "Table1: Field 'Cena' not found.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, (QStringList{"OK"}));
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    EXPECT_EQ(seen.parent, &active); // placed on the screen of the active window

    seen = WithOpenBox([] { ShowFatalErrorBox("Exception EDBEngineError in module velkaro at 0001A2B3.\nGone."); },
                       [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); });
    EXPECT_EQ(seen.title, "Application Error");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, (QStringList{"OK"}));
    // The fatal box has no parent, although the window above is still open.
    EXPECT_EQ(seen.parent, nullptr);
    // Text that looks like markup is shown as it is.
    seen = WithOpenBox([] { ShowErrorBox("Lager", "<b>not bold</b>"); },
                       [](QMessageBox& box) { box.close(); });
    EXPECT_EQ(seen.text, "<b>not bold</b>");
}

TEST(MessageBoxTest, AResponderAnswersInsteadOfABoxAndIsRemovedAfterwards)
{
    {
        ScopedMessageResponder outer; // answers with each request's default button
        {
            ScopedMessageResponder inner([](const MessageRequest&) { return MessageButton::Cancel; });
            EXPECT_FALSE(ConfirmDeleteRecord(nullptr));
            ASSERT_EQ(inner.requests().size(), 1);
            const MessageRequest& request = inner.requests().front();
            EXPECT_EQ(request.title, "Confirm");
            EXPECT_EQ(request.icon, MessageIcon::Question);
            EXPECT_EQ(request.buttons, (QList<MessageButton>{MessageButton::Ok, MessageButton::Cancel}));
            EXPECT_EQ(request.defaultButton, MessageButton::Ok);
            EXPECT_EQ(request.escapeButton, MessageButton::Cancel);
        }
        // The inner responder is gone, so the outer one answers with the default button, OK, which
        // counts as a confirmation.
        EXPECT_TRUE(ConfirmDeleteRecord(nullptr));
        ShowFatalErrorBox("text");
        // The two are the confirmation and the error just above; the request the inner responder
        // answered was not passed on to the outer one.
        ASSERT_EQ(outer.requests().size(), 2);
        EXPECT_EQ(outer.requests()[1].title, "Application Error");
        EXPECT_EQ(outer.requests()[1].buttons, QList<MessageButton>{MessageButton::Ok});
        EXPECT_TRUE(outer.requests()[1].owner.isNull());
    }
    // With the responders gone the real box is shown again.
    bool confirmed = true;
    // The check inside WithOpenBox matters here too: a responder left behind would answer without
    // a box, and that check would fail.
    WithOpenBox([&] { confirmed = ConfirmDeleteRecord(nullptr); },
                [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_FALSE(confirmed);
}

} // namespace
} // namespace velkaro
