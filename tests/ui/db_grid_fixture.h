// Test helpers for the grid: a window as the program lays it out (font "MS Sans Serif" at an
// 11-pixel character height, the grid at 16, 72 with 561 x 225 pixels and its six columns),
// the goods table over a real file in a temporary folder, and pixel readers for grabbed images.
#pragma once

#include "data/goods_fixture.h"
#include "ui/db_grid.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace velkaro::test {

inline QFont WindowFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

// The column width by the layout rule, measured here from the font.
inline int ExpectedColumnWidth(const QFont& font, int displayWidth, const QString& title)
{
    const QFontMetrics metrics(font);
    const int byDigits = metrics.horizontalAdvance(QLatin1Char('0')) * displayWidth + 4;
    return std::max(byDigits, metrics.horizontalAdvance(title) + 4);
}

class GridTest : public ::testing::Test {
protected:
    // Creates the file with `rows`, builds the window with the grid and opens the table
    // (read-only when asked, as a table that could only be opened for reading).
    void build(const std::vector<GoodsRecord>& rows, QSize gridSize = QSize(561, 225), bool readOnly = false)
    {
        MakeGoodsTable(folder_.path(), rows);
        goods_ = std::make_unique<ViewedGoodsTable>(engine_, folder_.path());
        window_ = std::make_unique<QWidget>();
        window_->setFont(WindowFont());
        window_->resize(625, 388);
        grid_ = new TDBGrid(window_.get());
        grid_->setGeometry(QRect(QPoint(16, 72), gridSize));
        for (const char* name : {"Sifra", "Naziv", "Jed_mere", "Kolicina", "Cena", "Vrednost"})
            grid_->addColumn(QLatin1String(name));
        // Something else that can hold the focus, to take it away from the grid.
        other_ = new QLineEdit(window_.get());
        other_->setGeometry(16, 320, 100, 20);
        grid_->setDataSource(&goods_->source);
        goods_->table.setReadOnly(readOnly);
        goods_->table.open();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    // Gives the grid the keyboard focus in an active window.
    void focusGrid()
    {
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        grid_->setFocus();
        ASSERT_TRUE(grid_->hasFocus());
    }

    void focusOther()
    {
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        other_->setFocus();
        ASSERT_FALSE(grid_->hasFocus());
    }

    // The viewport as it is painted now.
    QImage paint() { return grid_->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QRgb gridColor() const { return grid_->color().rgb(); }

    // Sifra of the current record.
    int currentCode() { return goods_->sifra.asInteger(); }

    void TearDown() override
    {
        window_.reset(); // the grid goes with the window, detaching from the data source
        goods_.reset();
        engine_.stop();
    }

    TempFolder folder_;
    storage::NativeEngine engine_;
    std::unique_ptr<ViewedGoodsTable> goods_;
    std::unique_ptr<QWidget> window_;
    TDBGrid* grid_ = nullptr;
    QLineEdit* other_ = nullptr;
};

} // namespace velkaro::test
