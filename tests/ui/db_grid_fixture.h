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
        MakeGoodsTable(folder.path(), rows);
        goods = std::make_unique<ViewedGoodsTable>(engine, folder.path());
        window = std::make_unique<QWidget>();
        window->setFont(WindowFont());
        window->resize(625, 388);
        grid = new TDBGrid(window.get());
        grid->setGeometry(QRect(QPoint(16, 72), gridSize));
        for (const char* name : {"Sifra", "Naziv", "Jed_mere", "Kolicina", "Cena", "Vrednost"})
            grid->addColumn(QLatin1String(name));
        // Something else that can hold the focus, to take it away from the grid.
        other = new QLineEdit(window.get());
        other->setGeometry(16, 320, 100, 20);
        grid->setDataSource(&goods->source);
        goods->table.setReadOnly(readOnly);
        goods->table.open();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Gives the grid the keyboard focus in an active window.
    void focusGrid()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        grid->setFocus();
        ASSERT_TRUE(grid->hasFocus());
    }

    void focusOther()
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        other->setFocus();
        ASSERT_FALSE(grid->hasFocus());
    }

    // The viewport as it is painted now.
    QImage paint() { return grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QRgb gridColor() const { return grid->color().rgb(); }

    // Sifra of the current record.
    int currentCode() { return goods->sifra.asInteger(); }

    void TearDown() override
    {
        window.reset(); // the grid goes with the window, detaching from the data source
        goods.reset();
        engine.stop();
    }

    TempFolder folder;
    storage::NativeEngine engine;
    std::unique_ptr<ViewedGoodsTable> goods;
    std::unique_ptr<QWidget> window;
    TDBGrid* grid = nullptr;
    QLineEdit* other = nullptr;
};

} // namespace velkaro::test
