// The value of a goods record, Kolicina times Cena, as the window's handler and the tool's
// listing compute it: one rounding from extended precision, and the overflow rule.
#include "data/value_calculation.h"
#include "goods_fixture.h"

#include <cfloat>
#include <fstream>
#include <limits>

namespace velkaro::test {
namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

TEST(GoodsValue, ProductInExtendedPrecisionRoundedOnce)
{
    struct Case {
        const char* name;
        double quantity;
        double price;
        double value;
    };
    const Case cases[] = {
        // Rounded once from the 64-bit product; a plain double product would end in ...277.
        {"one rounding from extended precision", 1.445441, 1.357597, 1.9623263652769998},
        {"signs", -3.0, 2.0, -6.0},
        {"zero", 0.0, 12.5, 0.0},
        {"below the smallest double", 1e-200, 1e-200, 0.0},
        {"the largest double", DBL_MAX, 1.0, DBL_MAX},
        {"an infinite input is no overflow", Infinity, 2.0, Infinity},
    };
    ASSERT_NE(1.445441 * 1.357597, 1.9623263652769998) << "the first case no longer tells the roundings apart";
    for (const Case& c : cases)
        EXPECT_EQ(GoodsValue(c.quantity, c.price), c.value) << c.name;
    EXPECT_TRUE(std::isnan(GoodsValue(std::numeric_limits<double>::quiet_NaN(), 1.0)));

    for (const auto& [quantity, price] : {std::pair{1e200, 1e200}, {-1e200, 1e200}, {DBL_MAX, 2.0}})
        EXPECT_THROW(GoodsValue(quantity, price), EOverflow) << quantity << " * " << price;
}

// The goods table of data/goods_table.h (the fixture's) calculates with GoodsValue.
TEST_F(GoodsTableTest, TheSharedCalculationLeavesAnOverflowingValueNull)
{
    ViewedGoodsTable& goods = prepare({{1, "A", "kg", 1e200, 1e200}, {2, "B", "kg", 2.5, 4.0}}, 2);
    EXPECT_THROW(goods.table.open(), EOverflow);
    ASSERT_TRUE(goods.table.active());
    EXPECT_TRUE(goods.vrednost.isNull());
    {
        HeldRecordScope second(goods.table, 1);
        EXPECT_EQ(goods.vrednost.asFloat(), 10.0);
    }
}

TEST_F(GoodsTableTest, AnInfiniteInputInTheFileIsNoOverflow)
{
    // The engine never writes an infinity, but a file written elsewhere may hold one: here
    // Cena of the first record (block 1 at 0x800, its first record at 6, Cena at 43 in it).
    ViewedGoodsTable& goods = prepare({{1, "A", "kg", 2.0, 3.0}});
    {
        std::fstream file(folder_.file("Robe.db"), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(0x800 + 6 + 43);
        const char infinity[8] = {'\xFF', '\xF0', 0, 0, 0, 0, 0, 0}; // +inf in the sortable form
        file.write(infinity, sizeof infinity);
        ASSERT_TRUE(file.good());
    }
    EXPECT_NO_THROW(goods.table.open());
    EXPECT_EQ(goods.cena.asFloat(), Infinity);
    EXPECT_EQ(goods.vrednost.asFloat(), Infinity);
}

} // namespace
} // namespace velkaro::test
