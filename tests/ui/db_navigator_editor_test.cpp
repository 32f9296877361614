// The navigator bar and the grid's cell editor together: text typed into the grid reaches the
// table through its flush when a navigator button moves or posts, and the navigator's Cancel
// shows the stored value in the open editor again.
#include "db_grid_editing_fixture.h"

#include "ui/db_navigator.h"
#include "ui/navigator_button.h"

namespace velkaro::test {
namespace {

class NavigatorEditorTest : public GridEditingTest {
protected:
    void buildWithNavigator(const std::vector<GoodsRecord>& rows)
    {
        buildEditing(rows);
        navigator_ = new TDBNavigator(window_.get());
        navigator_->setGeometry(QRect(168, 304, 250, 25));
        navigator_->setDataSource(&goods_->source);
        navigator_->show();
        focusGrid();
    }
    void clickButton(TNavigateBtn which)
    {
        NavigatorButton* b = navigator_->button(which);
        ASSERT_TRUE(b->isEnabled()) << "button " << which;
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
    }
    TDBNavigator* navigator_ = nullptr;
};

TEST_F(NavigatorEditorTest, TypingANewCenaThenNextPostsIt)
{
    buildWithNavigator(NumberedGoods(3));
    run("Right*4 '7'");
    ASSERT_TRUE(grid_->hasPendingText());
    ASSERT_TRUE(navigator_->enabledButtons().testFlag(nbPost));
    clickButton(nbNext);
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    EXPECT_EQ(current(), 2);
    const std::vector<GoodsRecord> stored = StoredGoods(folder_.path());
    EXPECT_EQ(stored[0].cena, 7.0);
    EXPECT_EQ(stored[1].cena, 2.0);
    // The focus stayed in the grid, whose editor now shows the new current record.
    EXPECT_TRUE(grid_->cellEditor()->hasFocus());
    EXPECT_EQ(editorText(), "2.00");
    EXPECT_FALSE(grid_->hasPendingText());
    expectValidFile();
}

TEST_F(NavigatorEditorTest, CancelRestoresTheValueShownInAnOpenEditor)
{
    buildWithNavigator(NumberedGoods(3));
    run("Right*4 '7'");
    clickButton(nbCancel);
    EXPECT_EQ(goods_->table.state(), dsBrowse);
    EXPECT_TRUE(grid_->editorOpen());
    EXPECT_EQ(editorText(), "2.00");
    EXPECT_FALSE(grid_->hasPendingText());
    EXPECT_EQ(goods_->cena.asFloat(), 2.0);
    // After Enter the editor is closed and the new value shows; Cancel brings back the old.
    run("'8' Enter");
    EXPECT_FALSE(grid_->editorOpen());
    EXPECT_EQ(goods_->vrednost.asFloat(), 8.0);
    EXPECT_TRUE(navigator_->enabledButtons().testFlag(nbCancel));
    clickButton(nbCancel);
    EXPECT_EQ(goods_->cena.asFloat(), 2.0);
    EXPECT_EQ(goods_->vrednost.asFloat(), 2.0);
    EXPECT_EQ(StoredGoods(folder_.path())[0].cena, 2.0);
    expectValidFile();
}

} // namespace
} // namespace velkaro::test
