// The password prompt driven by real key and mouse events: enabling of its buttons, Add,
// Remove, Remove all, OK, Cancel and Esc.
#include "ui/password_dialog.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkaro::test {
namespace {

// Drives the password dialog with simulated input and checks three things: which buttons are
// enabled, how the dialog ends, and which calls reach the password list. RecordingPasswords stands
// in for the list and writes each call as a line of text, so a test can compare the whole
// sequence, order included, with one vector. The fixture shows the dialog without blocking, so its
// tests act on it step by step. The last test goes through PasswordDialogPrompt instead, which
// blocks until the dialog is answered, and therefore answers from a timer.
class RecordingPasswords : public PasswordList {
public:
    void add(const QString& password) override { log_.push_back("add " + password.toStdString()); }
    void remove(const QString& password) override { log_.push_back("remove " + password.toStdString()); }
    void removeAll() override { log_.push_back("remove all"); }
    std::vector<std::string> log_;
};

// The enabled state of four buttons at one moment, in the order add, remove, remove all, OK;
// {false, false, true, false} means that of these only Remove all can be pressed. Cancel is not
// covered.
struct Buttons {
    bool add, remove, removeAll, ok;
    bool operator==(const Buttons&) const = default;
};

// Found by GoogleTest when a comparison fails, so the message reads "add 0, remove 0, remove all
// 1, ok 0" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Buttons& b)
{
    return out << "add " << b.add << ", remove " << b.remove << ", remove all " << b.removeAll << ", ok " << b.ok;
}

// Gives each test a new dialog, already on the screen, and an empty log.
class PasswordDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog_ = std::make_unique<TPasswordDialog>(passwords_);
        dialog_->show();
        // A fatal failure in SetUp keeps the test body from running against a window that never
        // appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        dialog_->activateWindow();
        dialog_->passwordEdit()->setFocus();
    }
    Buttons buttons() const
    {
        return {dialog_->addButton()->isEnabled(), dialog_->removeButton()->isEnabled(),
                dialog_->removeAllButton()->isEnabled(), dialog_->okButton()->isEnabled()};
    }
    void type(const QString& text) { QTest::keyClicks(dialog_->passwordEdit(), text); }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Declared before dialog_, so it is destroyed after it: the dialog calls into this list while
    // it is in use.
    RecordingPasswords passwords_;
    std::unique_ptr<TPasswordDialog> dialog_;
};

TEST_F(PasswordDialogTest, LooksAsThePromptShould)
{
    EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Enter password"));
    auto* group = dialog_->findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("Password"));
    for (QPushButton* inGroup : {dialog_->addButton(), dialog_->removeButton(), dialog_->removeAllButton()})
        EXPECT_EQ(inGroup->parentWidget(), group) << inGroup->text().toStdString();
    EXPECT_EQ(dialog_->passwordEdit()->parentWidget(), group);
    EXPECT_EQ(dialog_->addButton()->text(), QStringLiteral("&Add"));
    EXPECT_EQ(dialog_->removeButton()->text(), QStringLiteral("&Remove"));
    // The shortcut letter is M because R belongs to Remove; with A and O for the other two, no
    // letter is shared.
    EXPECT_EQ(dialog_->removeAllButton()->text(), QStringLiteral("Re&move all"));
    EXPECT_EQ(dialog_->okButton()->text(), QStringLiteral("&OK"));
    EXPECT_EQ(dialog_->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(dialog_->okButton()->isDefault());
    EXPECT_EQ(dialog_->passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog_->passwordEdit()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                         dialog_->passwordEdit()),
              '*');
    EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize()); // a fixed border
    const QPoint centre = dialog_->frameGeometry().center();
    const QPoint screenCentre = dialog_->screen()->availableGeometry().center();
    // Allows for centres rounded to whole pixels.
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2);
}

TEST_F(PasswordDialogTest, ButtonsFollowTheTypedText)
{
    // With the field empty, Remove all is still offered, since it needs no typed password.
    EXPECT_EQ(buttons(), (Buttons{false, false, true, false}));
    type(QStringLiteral("t"));
    EXPECT_EQ(buttons(), (Buttons{true, true, true, true}));
    QTest::keyClick(dialog_->passwordEdit(), Qt::Key_Backspace);
    EXPECT_EQ(buttons(), (Buttons{false, false, true, false}));
    QTest::keyClick(dialog_->passwordEdit(), Qt::Key_Return); // the default button is disabled
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(passwords_.log_.empty());
}

TEST_F(PasswordDialogTest, AddKeepsTheDialogOpenAndOkStaysEnabled)
{
    type(QStringLiteral("prva"));
    click(dialog_->addButton());
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(dialog_->passwordEdit()->text().isEmpty());
    // The field is empty again as at the start, but OK is now enabled: after an Add the user can
    // confirm without typing more.
    EXPECT_EQ(buttons(), (Buttons{false, false, true, true}));
    type(QStringLiteral("kriva"));
    click(dialog_->removeButton());
    EXPECT_TRUE(dialog_->passwordEdit()->text().isEmpty());
    click(dialog_->removeAllButton());
    EXPECT_EQ(passwords_.log_, (std::vector<std::string>{"add prva", "remove kriva", "remove all"}));
    click(dialog_->okButton()); // nothing typed: nothing more handed over
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    // Still the three calls checked above; OK with an empty field did not add an empty password.
    EXPECT_EQ(passwords_.log_.size(), 3u);
}

TEST_F(PasswordDialogTest, OkAndEnterHandOverTheTypedPassword)
{
    type(QStringLiteral("tajna"));
    // Enter in the field presses the default button, OK, which adds the typed text without a click
    // on Add.
    QTest::keyClick(dialog_->passwordEdit(), Qt::Key_Return);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(passwords_.log_, std::vector<std::string>{"add tajna"});
    EXPECT_TRUE(dialog_->passwordEdit()->text().isEmpty()); // nothing typed outlives the dialog
}

TEST_F(PasswordDialogTest, CancelAndEscapeHandOverNothing)
{
    type(QStringLiteral("tajna"));
    click(dialog_->cancelButton());
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    // The same dialog object is shown a second time, so the empty log at the end covers both ways
    // of cancelling.
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    type(QStringLiteral("druga"));
    QTest::keyClick(dialog_->passwordEdit(), Qt::Key_Escape);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_TRUE(passwords_.log_.empty());
}

TEST(PasswordDialogPrompt, AsksModallyAndTellsWhetherTheUserConfirmed)
{
    for (bool confirm : {true, false}) {
        // New in each round, so the password added when confirming cannot show up in the log of
        // the cancelled round.
        RecordingPasswords passwords;
        PasswordDialogPrompt prompt;
        bool answered = false;
        // Queued before askPassword, which returns only after the dialog is closed; the lambda
        // runs in the dialog's event loop.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TPasswordDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            answered = true;
            QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("tajna"));
            QTest::mouseClick(confirm ? dialog->okButton() : dialog->cancelButton(), Qt::LeftButton);
        });
        EXPECT_EQ(prompt.askPassword(passwords), confirm);
        // Shows that the result came from a dialog that really was the active modal window, not
        // from a call that returned without asking.
        EXPECT_TRUE(answered);
        // The same text is typed in both rounds, so the button alone decides: OK leaves "add
        // tajna" in the log, Cancel leaves it empty.
        EXPECT_EQ(passwords.log_, confirm ? std::vector<std::string>{"add tajna"} : std::vector<std::string>{});
    }
}

} // namespace
} // namespace velkaro::test
