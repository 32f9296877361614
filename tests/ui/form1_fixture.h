// Test helpers for the main window: a goods table file "Robe.db" in a temporary working
// folder (the window opens it by its bare name) and the window TForm1 built from its real
// definition over it with the real engine.
#pragma once

#include "support/goods_table_file.h"
#include "support/temp_folder.h"
#include "data/storage/native_engine.h"
#include "ui/form1.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace velkaro::test {

// a x b / c rounded to the nearest integer, halves away from zero, as the window scales.
inline int Scaled(int a, int b, int c)
{
    const long long n = static_cast<long long>(a) * b;
    const long long twice = 2 * n;
    const long long q = (twice >= 0 ? twice + c : twice - c) / (2LL * c);
    return static_cast<int>(q);
}

// The rectangle scaled by m / d the way the window rescales its controls: the edges, not
// the sizes, are multiplied.
inline QRect ScaledRect(const QRect& r, int m, int d)
{
    const int left = Scaled(r.x(), m, d);
    const int top = Scaled(r.y(), m, d);
    return {left, top, Scaled(r.x() + r.width(), m, d) - left, Scaled(r.y() + r.height(), m, d) - top};
}

// The column width rule: the digit width times the display width plus 4 (an ordinary font
// has no overhang), but never narrower than the title plus 4.
inline int ColumnWidthByRule(const QFont& cellFont, const QFont& titleFont, int displayWidth, const QString& title)
{
    const int byDigits = QFontMetrics(cellFont).horizontalAdvance(QLatin1Char('0')) * displayWidth + 4;
    return std::max(byDigits, QFontMetrics(titleFont).horizontalAdvance(title) + 4);
}

// Whether the bitmap face of "MS Sans Serif" (fonts-wine) is registered in this process; the
// window tests hold with it and without it, and some say what it changes.
inline bool SansSerifBitmapFacePresent()
{
    return QFontDatabase::families().contains(QStringLiteral("MS Sans Serif"));
}

// The size the heading takes: its caption measured in its font as one line, tabs expanded.
inline QSize CaptionSize(const QLabel& label)
{
    const QFontMetrics metrics(label.font());
    return {metrics.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextExpandTabs, label.text()).width(), metrics.height()};
}

class Form1Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.path());
    }

    void TearDown() override
    {
        form_.reset();
        engine_.stop();
        std::filesystem::current_path(previous_);
    }

    // Makes "Robe.db" with `rows` and builds the window over it (not shown).
    TForm1& build(const std::vector<GoodsRecord>& rows)
    {
        MakeGoodsTable(folder_.path(), rows);
        form_ = std::make_unique<TForm1>(engine_);
        return *form_;
    }

    TForm1& buildAndShow(const std::vector<GoodsRecord>& rows)
    {
        build(rows);
        form_->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form_.get()));
        return *form_;
    }

    TempFolder folder_;
    storage::NativeEngine engine_;
    std::unique_ptr<TForm1> form_;

private:
    std::filesystem::path previous_;
};

} // namespace velkaro::test
