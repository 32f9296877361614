// Clicking the navigator's buttons with the mouse: each calls its table operation (seen in the
// table's state, its current record and the file), Delete asks first, the keyboard focus
// stays where it was, and refusals pass out of the click with the navigator left usable.
#include "db_navigator_fixture.h"

#include "data/table.h"
#include "ui/message_box.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimerEvent>

#include <cctype>
#include <functional>

namespace velkaro::test {
namespace {

// Drives a navigator over a small goods table with mouse presses and releases, then compares the
// table's state, its current code and the codes stored in the file. One parameterised test covers
// a plain click per operation; the others cover the delete question, an editor whose text is still
// pending, and posts the table refuses. ScopedMessageResponder answers message boxes and keeps the
// requests, so it must exist before a click that can open one. After a refusal the entered record
// must survive and the button must not stay held.
class NavigatorClickTest : public NavigatorTest {};

struct ClickCase {
    const char* name;
    // Runs once the navigator is showing, so the buttons must follow the change before the click
    // is made.
    std::function<void(ViewedGoodsTable&)> before; // puts the table where the click starts
    TNavigateBtn button;
    int current;              // Sifra of the current record afterwards (-1: a new record)
    TDataSetState state;
    // Compared with the file and not with the held rows, so a new record that is not yet posted
    // does not appear here.
    std::vector<int> stored;  // the codes in the file afterwards
};

void PrintTo(const ClickCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each case starts on the first of five records, so moveBy(2) stands on code 3 and Prior gives 2.
// Delete is left to tests of its own, since it asks a question first.
std::vector<ClickCase> ClickCases()
{
    const std::vector<int> all{1, 2, 3, 4, 5};
    return {
        {"First from the last record", [](ViewedGoodsTable& g) { g.table.last(); }, nbFirst, 1, dsBrowse, all},
        {"Prior from the third record", [](ViewedGoodsTable& g) { g.table.moveBy(2); }, nbPrior, 2, dsBrowse, all},
        {"Next from the first record", [](ViewedGoodsTable&) {}, nbNext, 2, dsBrowse, all},
        {"Last from the first record", [](ViewedGoodsTable&) {}, nbLast, 5, dsBrowse, all},
        {"Insert before the second record", [](ViewedGoodsTable& g) { g.table.moveBy(1); }, nbInsert, -1, dsInsert, all},
        {"Edit the first record", [](ViewedGoodsTable&) {}, nbEdit, 1, dsEdit, all},
        {"Refresh while browsing", [](ViewedGoodsTable& g) { g.table.moveBy(3); }, nbRefresh, 4, dsBrowse, all},
        {"Post a new record", [](ViewedGoodsTable& g) {
             g.table.insert();
             // The new record is inserted at record 1, but once posted it is stored in key order,
             // after 5, and stays current.
             g.sifra.setAsInteger(9);
         }, nbPost, 9, dsBrowse, {1, 2, 3, 4, 5, 9}},
        {"Cancel a new record", [](ViewedGoodsTable& g) {
             g.table.moveBy(1);
             // The new record goes in before record 2, so cancelling must return to 2 and drop the
             // 9.
             g.table.insert();
             g.sifra.setAsInteger(9);
         }, nbCancel, 2, dsBrowse, all},
    };
}

class NavigatorOperationTest : public NavigatorTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(NavigatorOperationTest, ClickCallsTheOperation)
{
    const ClickCase& c = GetParam();
    showNavigator(NumberedGoods(5));
    c.before(*goods_);
    // A disabled button ignores clicks, so a wrong enabled state is reported here and not as a
    // failed operation.
    ASSERT_TRUE(button(c.button)->isEnabled());
    clickButton(c.button);
    EXPECT_EQ(current(), c.current);
    EXPECT_EQ(goods_->table.state(), c.state);
    EXPECT_EQ(StoredCodes(folder_.path()), c.stored);
    EXPECT_FALSE(button(c.button)->isDrawnDown());
}

INSTANTIATE_TEST_SUITE_P(Buttons, NavigatorOperationTest, ::testing::ValuesIn(ClickCases()),
                         [](const ::testing::TestParamInfo<ClickCase>& info) {
                             std::string name;
                             // GoogleTest does not accept spaces in parameter names, so "Edit the
                             // first record" becomes "Edit_the_first_record". The cast matters
                             // because isalnum is undefined for negative char values.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(NavigatorClickTest, PostWritesTheEditedValuesAndCancelRestoresThem)
{
    showNavigator(NumberedGoods(3));
    clickButton(nbEdit);
    goods_->cena.setAsFloat(7.5);
    clickButton(nbCancel);
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    // 2.0 is the first record's stored price; Cancel must bring it back in the field, and the file
    // must never have received 7.5.
    EXPECT_EQ(goods_->cena.asFloat(), 2.0);
    EXPECT_EQ(StoredGoods(folder_.path()).at(0).cena, 2.0);

    clickButton(nbEdit);
    goods_->cena.setAsFloat(7.5);
    clickButton(nbPost);
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(StoredGoods(folder_.path()).at(0).cena, 7.5);
    EXPECT_EQ(goods_->vrednost.asFloat(), 7.5); // Kolicina 1 times the new Cena
}

TEST_F(NavigatorClickTest, RefreshShowsRecordsAddedByAnotherProgram)
{
    showNavigator(NumberedGoods(3));
    // Code 0 sorts before the others, so after the refresh it must turn up at the front of the
    // held rows. Until then the table keeps showing what it had read.
    InsertGoods(folder_.path(), "Robe.db", {{0, "Added elsewhere", "kg", 1.0, 1.0}});
    EXPECT_EQ(goods_->heldCodes(), (std::vector<int>{1, 2, 3}));
    clickButton(nbRefresh);
    EXPECT_EQ(goods_->heldCodes(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(NavigatorClickTest, DisabledButtonsDoNothing)
{
    showNavigator(NumberedGoods(3));
    // Discards what the view recorded during the setup, so anything taken in the loop comes from a
    // click.
    goods_->view.take();
    // These four are disabled on the first record while browsing: nothing lies before it, and
    // there is no edit to post or cancel.
    for (TNavigateBtn kind : {nbFirst, nbPrior, nbPost, nbCancel}) {
        SCOPED_TRACE(NavigatorButtonHint(kind).toStdString());
        ASSERT_FALSE(button(kind)->isEnabled());
        clickButton(kind);
        EXPECT_EQ(current(), 1);
        EXPECT_EQ(goods_->table.state(), dsBrowse);
        EXPECT_TRUE(goods_->view.take().empty());
    }
}

// ---- Delete and its confirmation ----

TEST_F(NavigatorClickTest, DeleteAsksAndDeletesOnlyOnOk)
{
    showNavigator(NumberedGoods(3));
    goods_->table.moveBy(1);
    {
        // Each responder lives only in its own block, so the second answer replaces the first and
        // its request count starts from nothing.
        ScopedMessageResponder responder([](const MessageRequest&) { return MessageButton::Cancel; });
        clickButton(nbDelete);
        ASSERT_EQ(responder.requests().size(), 1);
        const MessageRequest& asked = responder.requests().front();
        EXPECT_EQ(asked.title, QStringLiteral("Confirm"));
        EXPECT_EQ(asked.text, QStringLiteral("Delete record?"));
        EXPECT_EQ(asked.icon, MessageIcon::Question);
        EXPECT_EQ(asked.buttons, (QList<MessageButton>{MessageButton::Ok, MessageButton::Cancel}));
        // Enter would confirm the deletion and Escape would refuse it, so the two buttons have to
        // differ.
        EXPECT_EQ(asked.defaultButton, MessageButton::Ok);
        EXPECT_EQ(asked.escapeButton, MessageButton::Cancel);
        EXPECT_EQ(asked.owner.data(), window_.get());
        EXPECT_EQ(asked.place, MessagePlace::ScreenCentre);
    }
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(StoredCodes(folder_.path()), (std::vector<int>{1, 2, 3}));
    {
        ScopedMessageResponder responder([](const MessageRequest&) { return MessageButton::Ok; });
        clickButton(nbDelete);
        EXPECT_EQ(responder.requests().size(), 1);
    }
    // After record 2 is deleted the record that followed it becomes current, not the one before.
    EXPECT_EQ(current(), 3);
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    EXPECT_EQ(StoredCodes(folder_.path()), (std::vector<int>{1, 3}));
}

TEST_F(NavigatorClickTest, DeleteWithoutConfirmationAsksNothing)
{
    TDBNavigator& bar = showNavigator(NumberedGoods(3));
    bar.setConfirmDelete(false);
    // Present only to catch a question that should not come; any box would show up in requests().
    ScopedMessageResponder responder;
    clickButton(nbDelete);
    EXPECT_TRUE(responder.requests().isEmpty());
    EXPECT_EQ(StoredCodes(folder_.path()), (std::vector<int>{2, 3}));
}

TEST_F(NavigatorClickTest, DeleteOnANewRecordOnlyDropsIt)
{
    showNavigator(NumberedGoods(3));
    goods_->table.moveBy(1);
    // Inserts before record 2, so that a deletion reaching the table's stored records would be
    // seen as a missing code.
    clickButton(nbInsert);
    goods_->sifra.setAsInteger(9);
    ScopedMessageResponder responder([](const MessageRequest&) { return MessageButton::Ok; });
    clickButton(nbDelete);
    // The question is asked for an unposted record too, although answering Ok only discards it and
    // returns to record 2.
    EXPECT_EQ(responder.requests().size(), 1);
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(StoredCodes(folder_.path()), (std::vector<int>{1, 2, 3}));
}

TEST_F(NavigatorClickTest, DeletingTheLastRecordsDisablesWhatNeedsRecords)
{
    showNavigator(NumberedGoods(1));
    ScopedMessageResponder responder([](const MessageRequest&) { return MessageButton::Ok; });
    clickButton(nbDelete);
    EXPECT_TRUE(goods_->table.isEmpty());
    EXPECT_TRUE(StoredCodes(folder_.path()).empty());
    // Edit stays enabled on the empty table, while the moves and Delete do not. Comparing the sets
    // as text makes a failure name the buttons.
    EXPECT_EQ(ButtonSetText(navigator_->enabledButtons()), ButtonSetText(nbInsert | nbEdit | nbRefresh));
}

// ---- keyboard focus ----

// A one-line editor over Cena of the current record that keeps what is typed until the table
// flushes, the way a grid's cell editor keeps its pending text.
class CenaEditor : public QLineEdit, public DataSetView {
public:
    // The editor keeps a reference to the goods table and registers itself as a view, so the table
    // must outlive it; the destructor takes the view off again.
    CenaEditor(ViewedGoodsTable& goods, QWidget* parent) : QLineEdit(parent), goods_(goods)
    {
        goods_.source.addView(this);
        // QLineEdit sends textEdited for the user's typing but not for setText(), so only typing
        // begins an edit. The text is marked as pending after source.edit() has returned, so no
        // text waits for an edit that did not begin.
        connect(this, &QLineEdit::textEdited, this, [this] {
            goods_.source.edit();
            pending_ = true;
        });
    }
    ~CenaEditor() override { goods_.source.removeView(this); }
    void flush() override
    {
        // The editor never loads the field's value, so writing without this check would put old
        // text into whichever record is current. The mark is cleared after setText(), so text the
        // field refuses by throwing stays pending.
        if (pending_)
            goods_.cena.setText(text());
        pending_ = false;
    }

private:
    ViewedGoodsTable& goods_;
    bool pending_ = false;
};

TEST_F(NavigatorClickTest, ClicksLeaveTheFocusWithTheEditorAndFlushItsText)
{
    TDBNavigator& bar = showNavigator(NumberedGoods(3));
    EXPECT_EQ(bar.focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(bar.tabStop());
    for (TNavigateBtn kind : NavigatorButtons)
        EXPECT_EQ(button(kind)->focusPolicy(), Qt::NoFocus);

    // The window owns the editor as its parent, so the test does not delete it.
    auto* editor = new CenaEditor(*goods_, window_.get());
    editor->setGeometry(20, 5, 100, 20);
    editor->show();
    window_->activateWindow();
    // QApplication::focusWidget() reports a widget only in the active window, so the focus checks
    // need the activation to be finished.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    editor->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), editor);

    // With the text selected, the typed digit replaces it instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("7"));
    EXPECT_EQ(goods_->table.state(), dsEdit);
    // Next flushes the typed text through leaving the edit, posts it and moves on.
    clickButton(nbNext);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(current(), 2);
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    // Record 1 got the 7 before the move, which shows that the flush came ahead of the post and
    // the post ahead of the move.
    EXPECT_EQ(StoredGoods(folder_.path()).at(0).cena, 7.0);

    // The editor still shows 7 from the previous record; without selecting it, typing 8 would give
    // 78.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("8"));
    clickButton(nbPost); // Post flushes as well
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(StoredGoods(folder_.path()).at(1).cena, 8.0);

    // Pressing and holding takes no focus either.
    press(nbPrior);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    // The release over the button completes the click, which moves from record 2 back to record 1.
    releaseOver(nbPrior);
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(QApplication::focusWidget(), editor);
}

// ---- failures ----

TEST_F(NavigatorClickTest, ARefusedPostIsReportedAndLeavesTheRecordAsEntered)
{
    showNavigator(NumberedGoods(3));
    ScopedMessageResponder boxes;
    // Inserting at the first record puts the new one before it, which is why First and Prior are
    // missing from the enabled set checked below.
    clickButton(nbInsert);
    goods_->sifra.setAsInteger(2); // another record has it
    goods_->naziv.setAsString(QStringLiteral("Duplicate"));
    press(nbPost);
    releaseOver(nbPost);
    ASSERT_EQ(boxes.requests().size(), 1);
    EXPECT_EQ(boxes.requests().at(0).icon, MessageIcon::Error);
    EXPECT_TRUE(boxes.requests().at(0).text.contains(QStringLiteral("Sifra")));
    // The refused record stays open with its values, so the user can correct the code instead of
    // entering everything again.
    EXPECT_EQ(goods_->table.state(), dsInsert);
    EXPECT_EQ(goods_->naziv.asString(), QStringLiteral("Duplicate"));
    EXPECT_FALSE(button(nbPost)->isHeld());
    EXPECT_FALSE(button(nbPost)->isDrawnDown());
    EXPECT_EQ(ButtonSetText(navigator_->enabledButtons()),
              ButtonSetText(nbNext | nbLast | nbInsert | nbDelete | nbPost | nbCancel | nbRefresh));

    // A move whose leaving post is refused does not move either.
    press(nbNext);
    releaseOver(nbNext);
    // The count covers both refusals: one box from Post and one from Next, which has to post
    // before it can move.
    EXPECT_EQ(boxes.requests().size(), 2);
    EXPECT_FALSE(button(nbNext)->isHeld());
    EXPECT_EQ(goods_->table.state(), dsInsert);
    // This 2 is the code typed into the new record, not the stored record 2; the dsInsert state
    // checked just above tells them apart.
    EXPECT_EQ(current(), 2);

    // The navigator still works: the user cancels.
    clickButton(nbCancel);
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    // Cancelling drops the new record and returns to the record it was inserted before.
    EXPECT_EQ(current(), 1);
    EXPECT_EQ(StoredCodes(folder_.path()), (std::vector<int>{1, 2, 3}));
}

// A repeat whose move is refused lets the button go: no further repeats, and the release that
// follows does not click. The test hands the timer's tick to the button itself, so the
// refused repeat happens at once rather than after the hold delay.
TEST_F(NavigatorClickTest, ARefusedRepeatStopsTheRepeat)
{
    showNavigator(NumberedGoods(3));
    ScopedMessageResponder boxes;
    goods_->table.edit();
    // Record 1 now carries the code of record 2, so the post that any move needs is refused.
    goods_->sifra.setAsInteger(2);
    press(nbNext);
    NavigatorButton* next = button(nbNext);
    // The tick below needs a running timer, because repeatTimerId() supplies the id that the event
    // must carry.
    ASSERT_TRUE(next->isRepeating());
    QTimerEvent tick(next->repeatTimerId());
    // QWidget declares event() protected while QObject has it public, so the call goes through the
    // base class and still reaches the button's override.
    static_cast<QObject*>(next)->event(&tick);
    EXPECT_EQ(boxes.requests().size(), 1);
    // The timer and the held state must both end: a running timer would open box after box, and a
    // held button would turn the later release into a click.
    EXPECT_FALSE(next->isRepeating());
    EXPECT_FALSE(next->isHeld());
    EXPECT_EQ(goods_->table.state(), dsEdit);
    EXPECT_EQ(goods_->sifra.asInteger(), 2);

    // Gives a timer that had wrongly kept running the time to tick before the release is tried.
    QTest::qWait(300);
    releaseOver(nbNext); // no click: the button was let go
    EXPECT_EQ(goods_->table.state(), dsEdit);
    EXPECT_EQ(goods_->sifra.asInteger(), 2);
    clickButton(nbCancel);
    // Cancel restores the code that was overwritten with 2, so the current record is 1 again and
    // never moved.
    EXPECT_EQ(current(), 1);
}

} // namespace
} // namespace velkaro::test
