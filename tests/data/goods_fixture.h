// ViewedGoodsTable: the goods table as the window sets it up (data/goods_table.h: Table1 with
// its field objects and the value calculation), with DataSource1 and a recording view, over a
// real table file in a temporary folder; and GoodsTableTest, a fixture that makes one.
#pragma once

#include "data/data_source.h"
#include "data/goods_table.h"
#include "data/storage/native_engine.h"
#include "support/goods_table_file.h"
#include "support/temp_folder.h"
#include "recording_view.h"

#include <gtest/gtest.h>

#include <memory>

namespace velkaro::test {

struct ViewedGoodsTable : velkaro::GoodsTable {
    explicit ViewedGoodsTable(storage::Engine& engine, const std::string& folder)
        : velkaro::GoodsTable(engine, QString::fromStdString(folder))
    {
        // The program's calculation, counted and preceded by the test's hook.
        table.setOnCalcFields([this](TTable*) {
            ++calculations;
            if (onCalculate)
                onCalculate();
            calculateValue();
        });
        // As the grid does, the view asks anew for its records at every state change; once
        // the table is open that may be another number (the grid's rows change when its
        // scroll bars appear with the records).
        view.onStateChanged_ = [this] {
            if (rowsOnceOpen > 0 && table.active())
                view.setWanted(rowsOnceOpen);
            source.viewSizeChanged();
        };
        source.setObjectName(QStringLiteral("DataSource1"));
        source.addView(&view);
        source.setDataSet(&table);
    }
    ~ViewedGoodsTable() { source.removeView(&view); }

    // Sifra of every held record, in window order.
    std::vector<int> heldCodes()
    {
        std::vector<int> codes;
        for (int place = 0; place < table.heldCount(); ++place) {
            HeldRecordScope scope(table, place);
            codes.push_back(sifra.isNull() ? -1 : sifra.asInteger());
        }
        return codes;
    }

    TDataSource source;
    RecordingView view;
    int calculations = 0;
    int rowsOnceOpen = 0; // the records the view asks for once the table is open (0: as before)
    std::function<void()> onCalculate; // runs at the start of every calculation
};

// A fixture with a temporary folder and the real engine.
class GoodsTableTest : public ::testing::Test {
protected:
    // Creates the file with `rows` and a goods table showing `windowRows` records; not opened.
    ViewedGoodsTable& prepare(const std::vector<GoodsRecord>& rows, int windowRows = 1)
    {
        MakeGoodsTable(folder_.path(), rows);
        goods_ = std::make_unique<ViewedGoodsTable>(engine_, folder_.path());
        goods_->view.setWanted(windowRows);
        goods_->source.viewSizeChanged();
        return *goods_;
    }
    ViewedGoodsTable& open(const std::vector<GoodsRecord>& rows, int windowRows = 1)
    {
        ViewedGoodsTable& table = prepare(rows, windowRows);
        table.table.open();
        table.view.take();
        return table;
    }
    void TearDown() override
    {
        goods_.reset();
        engine_.stop();
    }

    TempFolder folder_;
    storage::NativeEngine engine_;
    std::unique_ptr<ViewedGoodsTable> goods_;
};

} // namespace velkaro::test
