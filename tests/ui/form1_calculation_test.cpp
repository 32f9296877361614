// The value calculation of the main window, Izracunaj_vrednost, on the goods table that the
// window opens from "Robe.db" in the working folder.
#include "data/float_field.h"
#include "support/goods_table_file.h"
#include "support/temp_folder.h"
#include "data/smallint_field.h"
#include "data/storage/native_engine.h"
#include "data/table.h"
#include "ui/form1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>

namespace velkaro::test {
namespace {

// A goods table file in a temporary working folder, for the duration of a test.
class Form1CalculationTest : public ::testing::Test {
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
    // Records with a code, a quantity and a price (the others blank).
    void makeTable(const std::vector<GoodsRecord>& records) { MakeGoodsTable(folder_.path(), records); }

    storage::NativeEngine engine_;
    std::unique_ptr<TForm1> form_;

private:
    TempFolder folder_;
    std::filesystem::path previous_;
};

TEST_F(Form1CalculationTest, ValueIsQuantityTimesPriceForEveryRecordRead)
{
    // 1.1531731123893476 times 1.3905896822340258 rounds differently when the product is first
    // rounded to the extended format: the window rounds once from there.
    makeTable({{.sifra = 1},
               {.sifra = 2, .kolicina = 12.5},
               {.sifra = 3, .kolicina = -3.0, .cena = 2.0},
               {.sifra = 4, .kolicina = 1.1531731123893476, .cena = 1.3905896822340258},
               {.sifra = 5, .kolicina = 0.0, .cena = 7.0}});
    form_ = std::make_unique<TForm1>(engine_);
    TTable& table = *form_->Table1;
    ASSERT_EQ(table.state(), dsBrowse);
    struct Expected {
        int sifra;
        double value;
    };
    const std::vector<Expected> expected = {{1, 0.0}, {2, 0.0}, {3, -6.0}, {4, 0x1.9a84ea6842dccp+0}, {5, 0.0}};
    for (const Expected& e : expected) {
        ASSERT_EQ(form_->Table1->findField(QStringLiteral("Sifra"))->asInteger(), e.sifra);
        EXPECT_FALSE(form_->Table1Vrednost->isNull()) << e.sifra;
        EXPECT_EQ(form_->Table1Vrednost->asFloat(), e.value) << e.sifra; // exactly
        table.next();
    }
    EXPECT_NE(1.1531731123893476 * 1.3905896822340258, 0x1.9a84ea6842dccp+0);
}

TEST_F(Form1CalculationTest, EditingRecalculatesAndCancelRestores)
{
    makeTable({{.sifra = 1, .kolicina = 2.0, .cena = 10.0}});
    form_ = std::make_unique<TForm1>(engine_);
    form_->Table1->edit();
    form_->Table1Kolicina->setAsFloat(3);
    EXPECT_EQ(form_->Table1Vrednost->asFloat(), 30.0);
    form_->Table1->cancel();
    EXPECT_EQ(form_->Table1Vrednost->asFloat(), 20.0);
    form_->Table1->insert();
    EXPECT_TRUE(form_->Table1Vrednost->isNull());
    form_->Table1Kolicina->setAsFloat(4);
    EXPECT_EQ(form_->Table1Vrednost->asFloat(), 0.0);
    form_->Table1Cena->setAsFloat(2.5);
    EXPECT_EQ(form_->Table1Vrednost->asFloat(), 10.0);
}

TEST_F(Form1CalculationTest, OverflowLeavesTheValueNull)
{
    makeTable({{.sifra = 1, .kolicina = 2.0, .cena = 1e200}});
    form_ = std::make_unique<TForm1>(engine_);
    form_->Table1->edit();
    try {
        form_->Table1Kolicina->setAsFloat(1e200);
        FAIL() << "no overflow";
    } catch (const EOverflow& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Floating point overflow"));
    }
    EXPECT_TRUE(form_->Table1Vrednost->isNull());
    EXPECT_EQ(form_->Table1Kolicina->asFloat(), 1e200);
    // A product just below the largest double still fits.
    form_->Table1Kolicina->setAsFloat(1.7976931348623157e108);
    EXPECT_EQ(form_->Table1Vrednost->asFloat(), 1.7976931348623157e108 * 1e200);
}

TEST_F(Form1CalculationTest, WindowWithoutItsTableFileIsNotCreated)
{
    try {
        TForm1 missing(engine_);
        FAIL() << "the window opened without Robe.db";
    } catch (const EDBEngineError& error) {
        EXPECT_EQ(error.errorCode(), storage::Result::FileNotFound);
    }
}

} // namespace
} // namespace velkaro::test
