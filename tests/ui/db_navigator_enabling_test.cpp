// Which navigator buttons are enabled as the goods table opens, moves and changes state. The
// buttons follow the table's notices only: no case calls updateButtons itself.
#include "db_navigator_fixture.h"

#include "resources/program_resources.h"

#include <cctype>
#include <functional>

namespace velkaro::test {
namespace {

// One row of the enabling table. The rows fill the table file and readOnly is set before the table
// opens; action then runs on the open, bound pair. The expected set is compared whole, so a button
// left out of it must be off, not merely unchecked.
struct EnablingCase {
    const char* name;
    std::vector<GoodsRecord> rows;
    bool readOnly;
    std::function<void(ViewedGoodsTable&, TDBNavigator&)> action;
    TButtonSet expected;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be reported
// as the raw bytes of the struct.
void PrintTo(const EnablingCase& c, std::ostream* os)
{
    *os << c.name;
}

// In a case's expected set this means that the table regards itself as neither at its beginning
// nor at its end.
const TButtonSet Moves = nbFirst | nbPrior | nbNext | nbLast;
// What a writable table with a record offers in browse state; Post and Cancel join once an edit or
// insert begins.
const TButtonSet Browsing = nbInsert | nbDelete | nbEdit | nbRefresh;

std::vector<EnablingCase> EnablingCases()
{
    // For cases that check the state left by opening alone.
    auto none = [](ViewedGoodsTable&, TDBNavigator&) {};
    return {
        {"just opened", NumberedGoods(5), false, none, nbNext | nbLast | Browsing},
        {"empty table", {}, false, none, nbInsert | nbEdit | nbRefresh},
        {"read-only table", NumberedGoods(5), true, none, nbNext | nbLast},
        {"read-only table at its last record", NumberedGoods(5), true,
         [](ViewedGoodsTable& g, TDBNavigator&) { g.table.last(); }, nbFirst | nbPrior},
        {"after a post on the first record", NumberedGoods(5), false,
         [](ViewedGoodsTable& g, TDBNavigator&) {
             // The cursor stays on record 1, yet First and Prior come on: posting clears the
             // at-the-beginning state that opening had set. Compare "just opened", where both are
             // off.
             g.table.edit();
             g.naziv.setAsString(QStringLiteral("Changed"));
             g.table.post();
         },
         Moves | Browsing},
        {"after a cancel on the first record", NumberedGoods(5), false,
         [](ViewedGoodsTable& g, TDBNavigator&) {
             // Cancelling has the same effect as posting, even though no field was changed.
             g.table.edit();
             g.table.cancel();
         },
         Moves | Browsing},
        {"editing the first record", NumberedGoods(5), false,
         [](ViewedGoodsTable& g, TDBNavigator&) { g.table.edit(); },
         nbNext | nbLast | nbInsert | nbDelete | nbPost | nbCancel | nbRefresh},
        {"inserting before the third record", NumberedGoods(5), false,
         [](ViewedGoodsTable& g, TDBNavigator&) {
             // From record 1 a move by 2 lands on record 3, so the new record has neighbours on
             // both sides and the four moves stay on.
             g.table.moveBy(2);
             g.table.insert();
         },
         Moves | nbInsert | nbDelete | nbPost | nbCancel | nbRefresh},
        {"edit on an empty table inserts", {}, false,
         [](ViewedGoodsTable& g, TDBNavigator&) { g.table.edit(); },
         nbInsert | nbPost | nbCancel | nbRefresh},
        {"at the last record", NumberedGoods(5), false,
         [](ViewedGoodsTable& g, TDBNavigator&) { g.table.last(); }, nbFirst | nbPrior | Browsing},
        {"one record, next runs past it", NumberedGoods(1), false,
         [](ViewedGoodsTable& g, TDBNavigator&) { g.table.moveBy(1); }, nbFirst | nbPrior | Browsing},
        {"in the middle", NumberedGoods(5), false,
         [](ViewedGoodsTable& g, TDBNavigator&) { g.table.moveBy(2); }, Moves | Browsing},
        {"navigator disabled", NumberedGoods(5), false,
         [](ViewedGoodsTable&, TDBNavigator& n) { n.setEnabled(false); }, {}},
        {"navigator enabled again", NumberedGoods(5), false,
         [](ViewedGoodsTable&, TDBNavigator& n) {
             // Enabling must work the set out again from the table, giving the same buttons as
             // "just opened".
             n.setEnabled(false);
             n.setEnabled(true);
         },
         nbNext | nbLast | Browsing},
        {"table closed", NumberedGoods(5), false, [](ViewedGoodsTable& g, TDBNavigator&) { g.table.close(); }, {}},
    };
}

class NavigatorEnablingTest : public NavigatorTest, public ::testing::WithParamInterface<EnablingCase> {};

TEST_P(NavigatorEnablingTest, ButtonsFollowTheTable)
{
    const EnablingCase& c = GetParam();
    // The fixture binds the navigator before it opens the table, so even the cases without an
    // action depend on the notice that opening sends.
    showNavigator(c.rows, c.readOnly);
    c.action(*goods_, *navigator_);
    // Compared as text so that a failure lists button names instead of a bit mask.
    EXPECT_EQ(ButtonSetText(navigator_->enabledButtons()), ButtonSetText(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, NavigatorEnablingTest, ::testing::ValuesIn(EnablingCases()),
                         [](const ::testing::TestParamInfo<EnablingCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "read-only table" becomes "read_only_table". Two case names that
                             // differ only in punctuation would collide.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

class NavigatorLinkTest : public NavigatorTest {};

// Without an open table behind it every button is off, whichever way the link is lost.
TEST_F(NavigatorLinkTest, NoOpenTableDisablesEveryButton)
{
    TDBNavigator& bar = showNavigator(NumberedGoods(3));
    // Made without a parent, so the test can delete it while the bar is still bound to it.
    auto* second = new TDataSource;
    second->setDataSet(&goods_->table);
    bar.setDataSource(second);
    // Rebinding to a second source on the same open table gives the buttons of a table at its
    // first record.
    EXPECT_EQ(ButtonSetText(bar.enabledButtons()), ButtonSetText(nbNext | nbLast | Browsing));
    delete second;
    // The bar must have dropped its pointer by itself when the source was destroyed.
    EXPECT_EQ(bar.dataSource(), nullptr);
    EXPECT_EQ(ButtonSetText(bar.enabledButtons()), "[]");
    // A click without a table does nothing and raises nothing.
    clickButton(nbNext);
    // The goods table is still open behind its own source, so a click that got through would show
    // here as record 2.
    EXPECT_EQ(current(), 1);

    // A local child of the window: it is destroyed first and leaves its parent's child list, so
    // the window does not delete it again.
    TDBNavigator unbound(window_.get());
    EXPECT_EQ(ButtonSetText(unbound.enabledButtons()), "[]");
}

// The disabled image shows on a disabled button, the normal one on an enabled button.
TEST_F(NavigatorLinkTest, ButtonsShowTheImageOfTheirState)
{
    showNavigator(NumberedGoods(3));
    // At the first record in browse state First, Prior, Post and Cancel are off and the other six
    // on, so the loop meets both kinds of image.
    for (TNavigateBtn kind : NavigatorButtons) {
        NavigatorButton* b = button(kind);
        const QString name = NavigatorButtonImageName(kind);
        SCOPED_TRACE(name.toStdString());
        const QImage expected = resources::NavigatorImage(name, b->isEnabled()).toImage();
        // Two null images compare equal, so a missing resource would otherwise pass the next
        // check.
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(b->currentImage().toImage(), expected);
        // If both states shared one picture, the comparison above could not tell which of them the
        // button shows.
        EXPECT_NE(resources::NavigatorImage(name, true).toImage(), resources::NavigatorImage(name, false).toImage());
        const QSize size = NavigatorButtonRepeats(kind) ? QSize(10, 13) : QSize(14, 13);
        EXPECT_EQ(b->currentImage().size(), size);
    }
}

} // namespace
} // namespace velkaro::test
