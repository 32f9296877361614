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

class RecordingPasswords : public PasswordList {
public:
    void add(const QString& password) override { log.push_back("add " + password.toStdString()); }
    void remove(const QString& password) override { log.push_back("remove " + password.toStdString()); }
    void removeAll() override { log.push_back("remove all"); }
    std::vector<std::string> log;
};

struct Buttons {
    bool add, remove, removeAll, ok;
    bool operator==(const Buttons&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Buttons& b)
{
    return out << "add " << b.add << ", remove " << b.remove << ", remove all " << b.removeAll << ", ok " << b.ok;
}

class PasswordDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog = std::make_unique<TPasswordDialog>(passwords);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        dialog->activateWindow();
        dialog->passwordEdit()->setFocus();
    }
    Buttons buttons() const
    {
        return {dialog->addButton()->isEnabled(), dialog->removeButton()->isEnabled(),
                dialog->removeAllButton()->isEnabled(), dialog->okButton()->isEnabled()};
    }
    void type(const QString& text) { QTest::keyClicks(dialog->passwordEdit(), text); }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    RecordingPasswords passwords;
    std::unique_ptr<TPasswordDialog> dialog;
};

TEST_F(PasswordDialogTest, LooksAsThePromptShould)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Enter password"));
    auto* group = dialog->findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("Password"));
    for (QPushButton* inGroup : {dialog->addButton(), dialog->removeButton(), dialog->removeAllButton()})
        EXPECT_EQ(inGroup->parentWidget(), group) << inGroup->text().toStdString();
    EXPECT_EQ(dialog->passwordEdit()->parentWidget(), group);
    EXPECT_EQ(dialog->addButton()->text(), QStringLiteral("&Add"));
    EXPECT_EQ(dialog->removeButton()->text(), QStringLiteral("&Remove"));
    EXPECT_EQ(dialog->removeAllButton()->text(), QStringLiteral("Re&move all"));
    EXPECT_EQ(dialog->okButton()->text(), QStringLiteral("&OK"));
    EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(dialog->okButton()->isDefault());
    EXPECT_EQ(dialog->passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->passwordEdit()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                         dialog->passwordEdit()),
              '*');
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()); // a fixed border
    const QPoint centre = dialog->frameGeometry().center();
    const QPoint screenCentre = dialog->screen()->availableGeometry().center();
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2);
}

TEST_F(PasswordDialogTest, ButtonsFollowTheTypedText)
{
    EXPECT_EQ(buttons(), (Buttons{false, false, true, false}));
    type(QStringLiteral("t"));
    EXPECT_EQ(buttons(), (Buttons{true, true, true, true}));
    QTest::keyClick(dialog->passwordEdit(), Qt::Key_Backspace);
    EXPECT_EQ(buttons(), (Buttons{false, false, true, false}));
    QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return); // the default button is disabled
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(passwords.log.empty());
}

TEST_F(PasswordDialogTest, AddKeepsTheDialogOpenAndOkStaysEnabled)
{
    type(QStringLiteral("prva"));
    click(dialog->addButton());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->passwordEdit()->text().isEmpty());
    EXPECT_EQ(buttons(), (Buttons{false, false, true, true}));
    type(QStringLiteral("kriva"));
    click(dialog->removeButton());
    EXPECT_TRUE(dialog->passwordEdit()->text().isEmpty());
    click(dialog->removeAllButton());
    EXPECT_EQ(passwords.log, (std::vector<std::string>{"add prva", "remove kriva", "remove all"}));
    click(dialog->okButton()); // nothing typed: nothing more handed over
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(passwords.log.size(), 3u);
}

TEST_F(PasswordDialogTest, OkAndEnterHandOverTheTypedPassword)
{
    type(QStringLiteral("tajna"));
    QTest::keyClick(dialog->passwordEdit(), Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(passwords.log, std::vector<std::string>{"add tajna"});
    EXPECT_TRUE(dialog->passwordEdit()->text().isEmpty()); // nothing typed outlives the dialog
}

TEST_F(PasswordDialogTest, CancelAndEscapeHandOverNothing)
{
    type(QStringLiteral("tajna"));
    click(dialog->cancelButton());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    type(QStringLiteral("druga"));
    QTest::keyClick(dialog->passwordEdit(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(passwords.log.empty());
}

TEST(PasswordDialogPrompt, AsksModallyAndTellsWhetherTheUserConfirmed)
{
    for (bool confirm : {true, false}) {
        RecordingPasswords passwords;
        PasswordDialogPrompt prompt;
        bool answered = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TPasswordDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            answered = true;
            QTest::keyClicks(dialog->passwordEdit(), QStringLiteral("tajna"));
            QTest::mouseClick(confirm ? dialog->okButton() : dialog->cancelButton(), Qt::LeftButton);
        });
        EXPECT_EQ(prompt.askPassword(passwords), confirm);
        EXPECT_TRUE(answered);
        EXPECT_EQ(passwords.log, confirm ? std::vector<std::string>{"add tajna"} : std::vector<std::string>{});
    }
}

} // namespace
} // namespace velkaro::test
