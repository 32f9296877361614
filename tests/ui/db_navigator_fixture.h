// A shown window holding a navigator bar on the goods table (over a real table file), with
// helpers that press, move and release the real mouse on its buttons.
#pragma once

#include "data/goods_fixture.h"
#include "ui/db_navigator.h"
#include "ui/navigator_button.h"

#include <QMetaEnum>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>

namespace velkaro::test {

// "[nbFirst, nbPrior]" for failure messages.
inline std::string ButtonSetText(TButtonSet set)
{
    QStringList names;
    for (TNavigateBtn button : NavigatorButtons)
        if (set.testFlag(button))
            names << QString::fromLatin1(QMetaEnum::fromType<TButtonSet>().valueToKey(button));
    return "[" + names.join(QStringLiteral(", ")).toStdString() + "]";
}

class NavigatorTest : public GoodsTableTest {
protected:
    // Makes the file with `rows`, shows a window with the navigator (250 x 25) bound to the
    // goods table, and opens the table. `windowRows` records are held, as a grid would ask.
    TDBNavigator& showNavigator(const std::vector<GoodsRecord>& rows, bool readOnly = false, int windowRows = 4)
    {
        ViewedGoodsTable& table = prepare(rows, windowRows);
        table.table.setReadOnly(readOnly);
        window_ = std::make_unique<QWidget>();
        window_->resize(420, 120);
        navigator_ = new TDBNavigator(window_.get());
        navigator_->setLeft(20);
        navigator_->setTop(40);
        navigator_->setWidth(250);
        navigator_->setHeight(25);
        navigator_->setDataSource(&table.source);
        table.table.open();
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return *navigator_;
    }

    void TearDown() override
    {
        window_.reset();
        GoodsTableTest::TearDown();
    }

    NavigatorButton* button(TNavigateBtn which) const { return navigator_->button(which); }

    // Inside the button, off its centre; (0, 0) would mean "the centre" to QTest.
    static QPoint inside(const NavigatorButton* b) { return QPoint(b->width() / 2, b->height() / 2); }
    // Below the bar: off the button.
    static QPoint outside(const NavigatorButton* b) { return QPoint(b->width() / 2, b->height() + 30); }

    void clickButton(TNavigateBtn which) { QTest::mouseClick(button(which), Qt::LeftButton, {}, inside(button(which))); }
    void press(TNavigateBtn which) { QTest::mousePress(button(which), Qt::LeftButton, {}, inside(button(which))); }
    void releaseOver(TNavigateBtn which) { QTest::mouseRelease(button(which), Qt::LeftButton, {}, inside(button(which))); }
    void releaseOff(TNavigateBtn which) { QTest::mouseRelease(button(which), Qt::LeftButton, {}, outside(button(which))); }
    void moveOff(TNavigateBtn which) { QTest::mouseMove(button(which), outside(button(which))); }
    void moveOver(TNavigateBtn which) { QTest::mouseMove(button(which), inside(button(which))); }

    // The current record's Sifra; -1 for a new record without one.
    int current() const { return goods_->sifra.isNull() ? -1 : goods_->sifra.asInteger(); }

    std::unique_ptr<QWidget> window_;
    TDBNavigator* navigator_ = nullptr; // owned by the window
};

} // namespace velkaro::test
