// A password-protected "Robe.db" opened by the window as the program opens it: the engine
// answers that the rights are not sufficient, the real prompt "Enter password" comes up
// (answered here with real key and mouse events), a wrong password brings it again, the right
// one opens the table, Cancel fails the open with the engine's message; Add, Remove and Remove
// all change the session's password list that later opens try.
#include "data/errors.h"
#include "data/storage/table_protection.h"
#include "data/table.h"
#include "ui/form1_fixture.h"
#include "ui/password_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velkaro::test {
namespace {

const QString Right = QStringLiteral("Magacin-šifra");

// Answers each showing of the prompt with the next step; counts the showings.
class PromptScript {
public:
    using Step = std::function<void(TPasswordDialog&)>;
    explicit PromptScript(std::vector<Step> steps) : steps_(std::move(steps))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<TPasswordDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            if (shown_ >= steps_.size()) {
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton); // more prompts than meant
                ++shown_;
                return;
            }
            steps_[shown_++](*dialog);
        });
        timer_.start();
    }
    std::size_t shown() const { return shown_; }

private:
    std::vector<Step> steps_;
    std::size_t shown_ = 0;
    QTimer timer_;
};

// Key events for each character, letters outside ASCII too.
void Type(TPasswordDialog& d, const QString& text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, d.passwordEdit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}
void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

PromptScript::Step TypeAndOk(const QString& text)
{
    return [text](TPasswordDialog& d) {
        Type(d, text);
        Click(d.okButton());
    };
}

class ProtectedTablePromptTest : public Form1Test {
protected:
    void SetUp() override
    {
        Form1Test::SetUp();
        MakeGoodsTable(folder_.path(), NumberedGoods(30));
        const std::string password = Right.toStdString();
        storage::SecretBytes bytes = storage::SecretBytes::copyOf(password);
        storage::ProtectionChange change;
        change.newPassword = &bytes;
        change.kdf = storage::SmallestKdfParameters;
        const storage::Status s = storage::ChangeTableProtection(storage::ThePosixFileSystem(),
                                                                 folder_.path() + "/Robe.db", change);
        ASSERT_TRUE(s.ok()) << s.context();
    }
    // Builds the window, which opens the table; the text of the failure, empty when it opened.
    std::string open()
    {
        try {
            form_ = std::make_unique<TForm1>(engine_);
        } catch (const EDBEngineError& e) {
            return e.message().toStdString() + "#" + std::to_string(e.errorCode());
        }
        return {};
    }
    TTable* table() { return form_ ? form_->findChild<TTable*>(QStringLiteral("Table1")) : nullptr; }
};

TEST_F(ProtectedTablePromptTest, WrongPasswordAsksAgainAndTheRightOneOpens)
{
    PromptScript script({TypeAndOk(QStringLiteral("kriva")), TypeAndOk(Right)});
    EXPECT_EQ(open(), "");
    EXPECT_EQ(script.shown(), 2u);
    ASSERT_NE(table(), nullptr);
    EXPECT_TRUE(table()->active());
    EXPECT_EQ(table()->recordCount(), 30);
    EXPECT_TRUE(table()->canModify());

    // The password stays in the session's list: another open asks nothing.
    form_.reset();
    PromptScript none({});
    EXPECT_EQ(open(), "");
    EXPECT_EQ(none.shown(), 0u);
}

TEST_F(ProtectedTablePromptTest, CancelFailsTheOpenWithTheEngineMessage)
{
    PromptScript script({TypeAndOk(QStringLiteral("kriva")), [](TPasswordDialog& d) {
                             Type(d, Right);
                             Click(d.cancelButton());
                         }});
    const std::string failure = open();
    EXPECT_EQ(script.shown(), 2u);
    EXPECT_EQ(failure, "Insufficient rights to open the table: a password is needed.\r\nTable: Robe.db#"
                           + std::to_string(storage::Result::RightsNotSufficient));
    EXPECT_EQ(form_, nullptr);
}

TEST_F(ProtectedTablePromptTest, AddRemoveAndRemoveAllChangeTheSessionsList)
{
    PromptScript script({// Added, then all removed: OK tries an empty list, and the prompt comes again.
                         [](TPasswordDialog& d) {
                             Type(d, Right);
                             Click(d.addButton());
                             Click(d.removeAllButton());
                             Click(d.okButton());
                         },
                         // Two added, the right one removed again: the list does not open it.
                         [](TPasswordDialog& d) {
                             Type(d, QStringLiteral("prva"));
                             Click(d.addButton());
                             Type(d, Right);
                             Click(d.addButton());
                             Type(d, Right);
                             Click(d.removeButton());
                             Click(d.okButton());
                         },
                         TypeAndOk(Right)});
    EXPECT_EQ(open(), "");
    EXPECT_EQ(script.shown(), 3u);
    form_.reset();

    // The list now holds it: the next open of the session asks nothing.
    PromptScript none({});
    EXPECT_EQ(open(), "");
    EXPECT_EQ(none.shown(), 0u);
}

} // namespace
} // namespace velkaro::test
