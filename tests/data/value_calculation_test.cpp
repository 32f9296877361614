// When the goods table runs the value calculation, in which state, on which record, with
// which notices, and how a failing calculation leaves the table.
#include "goods_fixture.h"
#include "support/refusal.h"

namespace velkaro::test {
namespace {

using Log = std::vector<std::string>;
using Codes = std::vector<int>;

TEST_F(GoodsTableTest, ReadRecordsAreCalculatedInTheCalculatingStateOnTheRecordRead)
{
    ViewedGoodsTable& goods = prepare({{1, "A", "kg", 2.0, 3.0}, {2, "B", "kg", 4.0, 5.0}, {3, "C", "kg", 6.0, 7.0}}, 2);
    Log seen;
    goods.onCalculate = [&] {
        seen.push_back(std::to_string(static_cast<int>(goods.table.state())) + " " +
                       std::to_string(goods.table.sequenceNumber()) + " " +
                       std::to_string(goods.sifra.asInteger()));
    };
    goods.table.open();
    const std::string calculating = std::to_string(static_cast<int>(dsCalcFields));
    EXPECT_EQ(seen, (Log{calculating + " 1 1", calculating + " 2 2"}));
    EXPECT_EQ(goods.view.take(), Log{"state"}); // no notice for the calculating state
    seen.clear();
    goods.table.moveBy(2); // reads record 3 while record 2 is current
    EXPECT_EQ(seen, Log{calculating + " 3 3"});
    EXPECT_EQ(goods.table.state(), dsBrowse);
    {
        HeldRecordScope first(goods.table, 0);
        EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 20.0);
    }
    EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 42.0);
    seen.clear();
    goods.table.moveBy(-1); // held already: no read, no calculation
    EXPECT_TRUE(seen.empty());
}

TEST_F(GoodsTableTest, EditRecalculatesTheReReadRecordBeforeEditing)
{
    ViewedGoodsTable& goods = open({{1, "A", "kg", 2.0, 10.0}}, 1);
    Log seen;
    goods.onCalculate = [&] { seen.push_back(std::to_string(static_cast<int>(goods.table.state()))); };
    goods.table.edit();
    EXPECT_EQ(seen, Log{std::to_string(static_cast<int>(dsCalcFields))});
    EXPECT_EQ(goods.view.take(), (Log{"check", "state", "record"}));
    EXPECT_FALSE(goods.table.modified());
}

TEST_F(GoodsTableTest, EveryStoredFieldAssignmentRecalculatesInTheEditState)
{
    ViewedGoodsTable& goods = open({{1, "A", "kg", 2.0, 10.0}}, 1);
    goods.table.edit();
    goods.view.take();
    Log seen;
    goods.onCalculate = [&] { seen.push_back(std::to_string(static_cast<int>(goods.table.state()))); };
    goods.kolicina.setAsFloat(3);
    EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 30.0); // before the post
    EXPECT_EQ(goods.view.take(), (Log{"field(Vrednost)", "field(Kolicina)"}));
    goods.naziv.setAsString(QStringLiteral("A")); // the same value, and not an input: recalculated
    goods.kolicina.setAsFloat(3);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.front(), std::to_string(static_cast<int>(dsEdit)));
    goods.vrednost.setAsFloat(99); // the calculated field itself starts nothing
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(goods.table.modified());
    goods.table.setAutoCalcFields(false);
    goods.cena.setAsFloat(1);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 99.0);
    goods.table.setAutoCalcFields(true);
    goods.table.cancel(); // re-read: the value held only in memory is computed anew
    EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 20.0);
}

TEST_F(GoodsTableTest, NewRecordHasNoValueUntilAStoredFieldIsAssigned)
{
    ViewedGoodsTable& goods = open({{1, "A", "kg", 2.0, 10.0}}, 3);
    const int before = goods.calculations;
    goods.table.insert();
    EXPECT_EQ(goods.calculations, before);
    EXPECT_TRUE(goods.vrednost.isNull());
    EXPECT_EQ(goods.vrednost.displayText(), QString());
    goods.kolicina.setAsFloat(4);
    EXPECT_FALSE(goods.vrednost.isNull());
    EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 0.0);
    goods.cena.setAsFloat(2.5);
    EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 10.0);
}

TEST_F(GoodsTableTest, CalculationMayWriteOnlyTheCalculatedField)
{
    ViewedGoodsTable& goods = prepare({{1, "A", "kg", 2.0, 10.0}, {2, "B", "kg", 1.0, 1.0}}, 2);
    std::string refusal;
    goods.onCalculate = [&] { refusal = RefusalOf([&] { goods.kolicina.setAsFloat(1); }); };
    goods.table.open();
    EXPECT_EQ(refusal, "EDatabaseError: Table1: Dataset not in edit or insert mode");
    EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 20.0);
}

// A stored record whose product is beyond the double's range.
const std::vector<GoodsRecord> WithHugeProduct = {
    {1, "A", "kg", 2.0, 3.0}, {2, "Ogromno", "kg", 1e200, 1e200}, {3, "C", "kg", 4.0, 5.0}, {4, "D", "kg", 1.0, 1.0}};

TEST_F(GoodsTableTest, OverflowWhileReadingKeepsTheWindowWholeAndRaisesAfterwards)
{
    ViewedGoodsTable& goods = prepare(WithHugeProduct, 3);
    EXPECT_EQ(RefusalOf([&] { goods.table.open(); }), "EOverflow: Floating point overflow");
    // The read went on: every record is held, the views heard of the open, only the record
    // whose calculation failed lacks a value.
    EXPECT_EQ(goods.table.state(), dsBrowse);
    EXPECT_EQ(goods.view.take(), Log{"state"});
    EXPECT_EQ(goods.heldCodes(), (Codes{1, 2, 3}));
    std::vector<bool> nullValues;
    for (int place = 0; place < 3; ++place) {
        HeldRecordScope scope(goods.table, place);
        nullValues.push_back(goods.vrednost.isNull());
    }
    EXPECT_EQ(nullValues, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(goods.sifra.asInteger(), 1);

    // Moving onto it reads nothing; moving past the window reads again, and a re-read of the
    // record raises again, after the window is complete.
    goods.table.moveBy(2);
    EXPECT_NO_THROW(goods.table.next());
    EXPECT_EQ(goods.heldCodes(), (Codes{2, 3, 4}));
    goods.view.take();
    EXPECT_THROW(goods.table.refresh(), EOverflow);
    EXPECT_EQ(goods.view.take(), (Log{"check", "data"}));
    EXPECT_EQ(goods.heldCodes(), (Codes{2, 3, 4}));
    EXPECT_EQ(goods.sifra.asInteger(), 4);

    const std::vector<GoodsRecord> stored = StoredGoods(folder_.path());
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[1].kolicina, std::optional<double>(1e200));
    EXPECT_EQ(stored[1].cena, std::optional<double>(1e200));
}

// The grid answers the open's notice by asking for another number of rows (its scroll bars
// appear with the records); the error that the open's reads kept still leaves the open, after
// the views heard of it.
TEST_F(GoodsTableTest, OverflowWhileOpeningIsRaisedAlsoWhenTheViewAsksForOtherRowsAtTheOpen)
{
    struct Case {
        const char* name;
        int rowsBefore;
        int rowsOnceOpen;
        Log notices;
    };
    const Case cases[] = {
        {"fewer rows", 4, 3, {"state", "data"}},
        {"more rows", 2, 3, {"state", "data"}},
        {"the same rows", 3, 3, {"state"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        goods_.reset();
        std::filesystem::remove(folder_.file("Robe.db"));
        std::filesystem::remove(folder_.file("Robe.px"));
        ViewedGoodsTable& table = prepare(WithHugeProduct, c.rowsBefore);
        table.rowsOnceOpen = c.rowsOnceOpen;
        EXPECT_THROW(table.table.open(), EOverflow);
        EXPECT_EQ(table.table.state(), dsBrowse);
        EXPECT_EQ(table.view.take(), c.notices);
        EXPECT_EQ(table.heldCodes(), (Codes{1, 2, 3}));
        EXPECT_EQ(table.sifra.asInteger(), 1);
        HeldRecordScope second(table.table, 1);
        EXPECT_TRUE(table.vrednost.isNull());
    }
    const std::vector<GoodsRecord> stored = StoredGoods(folder_.path());
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[1].kolicina, std::optional<double>(1e200));
}

// A view whose notice fails leaves the operation with its own failure; what the operation's
// reads kept goes with it and does not silence the reads of a later change of the rows.
TEST_F(GoodsTableTest, AViewFailingAtTheOpenTakesThePlaceOfTheKeptOverflow)
{
    ViewedGoodsTable& goods = prepare({{1, "A", "kg", 1.0, 1.0}, {2, "B", "kg", 1e200, 1e200}, {3, "C", "kg", 1.0, 1.0},
                                 {4, "D", "kg", 1e200, 1e200}},
                                2);
    goods.view.onStateChanged_ = [] { throw EDatabaseError(QStringLiteral("the view failed")); };
    EXPECT_THROW(goods.table.open(), EDatabaseError);
    goods.view.onStateChanged_ = nullptr;
    ASSERT_TRUE(goods.table.active());
    goods.view.setWanted(4);
    EXPECT_THROW(goods.source.viewSizeChanged(), EOverflow);
    EXPECT_EQ(goods.heldCodes(), (Codes{1, 2, 3, 4}));
}

// The edit begins only after the calculation on the re-read record: when that fails, the
// table stays in browse, showing the record as it was read again, with no notice of an edit,
// and the record's lock is released again.
TEST_F(GoodsTableTest, OverflowAtTheStartOfAnEditLeavesBrowseAndReleasesTheLock)
{
    ViewedGoodsTable& goods = prepare({{2, "Ogromno", "kg", 1e200, 1e200}, {3, "Malo", "kg", 2.0, 3.0}}, 2);
    EXPECT_THROW(goods.table.open(), EOverflow);
    goods.view.take();
    EXPECT_EQ(RefusalOf([&] { goods.table.edit(); }), "EOverflow: Floating point overflow");
    EXPECT_EQ(goods.table.state(), dsBrowse);
    EXPECT_FALSE(goods.table.modified());
    EXPECT_EQ(goods.view.take(), (Log{"check", "data"}));
    EXPECT_EQ(goods.sifra.asInteger(), 2);
    EXPECT_TRUE(goods.vrednost.isNull());
    EXPECT_THROW(goods.cena.setAsFloat(2), EDatabaseError) << "no edit has begun";

    // Another program (without the calculation) can lock and change the record now.
    {
        storage::NativeEngine otherEngine;
        velkaro::GoodsTable other(otherEngine, QString::fromStdString(folder_.path()));
        other.table.setOnCalcFields({});
        other.table.open();
        EXPECT_NO_THROW(other.table.edit());
        other.cena.setAsFloat(2);
        other.table.post();
        other.table.close();
        otherEngine.stop();
    }
    // The record stays deletable here, and the next one editable.
    goods.table.next();
    EXPECT_NO_THROW(goods.table.edit());
    goods.table.cancel();
    goods.table.first();
    EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 2e200) << "read again after the other program's change";
    goods.table.deleteRecord();
    EXPECT_EQ(goods.heldCodes(), Codes{3});
}

TEST_F(GoodsTableTest, OverflowAtAnAssignmentKeepsTheAssignedValue)
{
    ViewedGoodsTable& goods = open({{1, "A", "kg", 2.0, 1e200}}, 1);
    goods.table.edit();
    goods.view.take();
    EXPECT_THROW(goods.kolicina.setAsFloat(1e200), EOverflow);
    EXPECT_DOUBLE_EQ(goods.kolicina.asFloat(), 1e200);
    EXPECT_TRUE(goods.vrednost.isNull());
    EXPECT_TRUE(goods.table.modified());
    EXPECT_EQ(goods.table.state(), dsEdit);
    EXPECT_EQ(goods.view.take(), Log{"field(Kolicina)"});
    goods.table.cancel();
    EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 2e200);
}

} // namespace
} // namespace velkaro::test
