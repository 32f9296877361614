// The goods table's records over the real engine: filling and re-reading the record window,
// moving, editing, inserting, appending, posting, cancelling, deleting and refreshing, with
// their refusals and the notices in order.
#include "goods_fixture.h"
#include "support/refusal.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkaro::test {
namespace {

using Log = std::vector<std::string>;
using Codes = std::vector<int>;

// Builds one row per code, in the order given. The price is 1.0 and the quantity equals the code,
// so code 20 becomes "Article 20" with a quantity of 20 and a calculated value of 20.
std::vector<GoodsRecord> Codes_(const Codes& codes)
{
    std::vector<GoodsRecord> rows;
    for (int code : codes)
        rows.push_back({code, "Article " + std::to_string(code), "kom", double(code), 1.0});
    return rows;
}

// With no records, bof and eof hold together, moves return 0 and raise nothing, and only the
// delete is refused. The sequence number is -1 because there is no current record to number.
TEST_F(GoodsTableTest, EmptyTable)
{
    ViewedGoodsTable& goods = open({}, 4);
    TTable& table = goods.table;
    EXPECT_TRUE(table.isEmpty());
    EXPECT_TRUE(table.bof());
    EXPECT_TRUE(table.eof());
    EXPECT_EQ(table.recordCount(), 0);
    EXPECT_EQ(table.sequenceNumber(), -1);
    table.first();
    table.last();
    EXPECT_EQ(table.moveBy(1), 0);
    EXPECT_EQ(table.moveBy(-1), 0);
    EXPECT_TRUE(table.isEmpty());
    EXPECT_EQ(RefusalOf([&] { table.deleteRecord(); }),
              "EDatabaseError: Table1: Cannot perform this operation on an empty dataset");
    goods.view.take();
    table.edit(); // an insert in an empty table
    EXPECT_EQ(table.state(), dsInsert);
    // The held record is the new, unposted one. The cancel below takes it away again, which brings
    // back bof and eof, and the stored file stays empty throughout.
    EXPECT_EQ(table.heldCount(), 1);
    EXPECT_TRUE(goods.sifra.isNull());
    table.cancel();
    EXPECT_EQ(table.state(), dsBrowse);
    EXPECT_TRUE(table.isEmpty());
    EXPECT_TRUE(table.bof() && table.eof());
    EXPECT_TRUE(StoredCodes(folder_.path()).empty());
}

// The table is prepared but not opened. Each listed operation must be refused with the same text,
// and the name in each pair tells which one failed.
TEST_F(GoodsTableTest, RefusalsOfAClosedTable)
{
    ViewedGoodsTable& goods = prepare({{1, "A", "kg", 1.0, 1.0}});
    TTable& table = goods.table;
    const std::string closed = "EDatabaseError: Table1: Cannot perform this operation on a closed dataset";
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"first", [&] { table.first(); }},      {"last", [&] { table.last(); }},
        {"move by", [&] { table.moveBy(1); }},  {"go to", [&] { table.goToSequenceNumber(1); }},
        {"edit", [&] { table.edit(); }},        {"insert", [&] { table.insert(); }},
        {"append", [&] { table.append(); }},    {"delete", [&] { table.deleteRecord(); }},
        {"refresh", [&] { table.refresh(); }},  {"leave editing", [&] { table.leaveEditing(); }},
        {"record count", [&] { table.recordCount(); }},
    };
    for (const auto& [name, operation] : operations)
        EXPECT_EQ(RefusalOf(operation), closed) << name;
    // Post and field assignment stand outside the list because they report the missing edit or
    // insert state, not the closed dataset. Cancel raises nothing here.
    EXPECT_EQ(RefusalOf([&] { table.post(); }), "EDatabaseError: Table1: Dataset not in edit or insert mode");
    EXPECT_EQ(RefusalOf([&] { goods.sifra.setAsInteger(1); }),
              "EDatabaseError: Table1: Dataset not in edit or insert mode");
    EXPECT_NO_THROW(table.cancel());
}

// The number in a scrolled notice is how far the held records changed their places: 0 when only
// the current place or a boundary flag changed, negative when rows were dropped at the front,
// positive when rows were read in before them.
TEST_F(GoodsTableTest, MovingThroughTheWindowScrollsOrReads)
{
    ViewedGoodsTable& goods = open(Codes_({10, 20, 30, 40, 50, 60}), 3);
    TTable& table = goods.table;
    EXPECT_EQ(goods.heldCodes(), (Codes{10, 20, 30}));
    EXPECT_EQ(table.moveBy(2), 2); // within the window
    EXPECT_EQ(goods.view.take(), (Log{"check", "scrolled(0)"}));
    EXPECT_FALSE(table.bof());
    // From 30 at place 2 the target lies two past the window, so 40 and 50 are read and 10 and 20
    // dropped. Record 30 goes from place 2 to place 0, which is the -2 of the notice.
    EXPECT_EQ(table.moveBy(2), 2); // reads two, drops two
    EXPECT_EQ(goods.view.take(), (Log{"check", "scrolled(-2)"}));
    EXPECT_EQ(goods.heldCodes(), (Codes{30, 40, 50}));
    EXPECT_EQ(table.activePlace(), 2);
    EXPECT_EQ(goods.sifra.asInteger(), 50);
    EXPECT_EQ(table.sequenceNumber(), 5);
    // Four back from place 2 is two before the window: 10 and 20 are read in front, 40 and 50 fall
    // off the end, and 30 returns to place 2, hence scrolled(2).
    EXPECT_EQ(table.moveBy(-4), -4);
    EXPECT_EQ(goods.view.take(), (Log{"check", "scrolled(2)"}));
    EXPECT_EQ(goods.heldCodes(), (Codes{10, 20, 30}));
    EXPECT_EQ(goods.sifra.asInteger(), 10);
    EXPECT_FALSE(table.bof()); // not yet run past the beginning
    // The move covers no record and returns 0, but it sets bof, and that change alone is worth a
    // notice. The same call again changes nothing, so just the check remains.
    EXPECT_EQ(table.moveBy(-1), 0);
    EXPECT_TRUE(table.bof());
    EXPECT_EQ(goods.view.take(), (Log{"check", "scrolled(0)"}));
    EXPECT_EQ(table.moveBy(-1), 0);
    EXPECT_EQ(goods.view.take(), (Log{"check"})); // nothing more, no notice
    // Going to an end fills the window anew instead of shifting it, so the views get a data notice
    // and no scrolled one.
    table.last();
    EXPECT_EQ(goods.view.take(), (Log{"check", "data"}));
    EXPECT_EQ(goods.heldCodes(), (Codes{40, 50, 60}));
    EXPECT_EQ(goods.sifra.asInteger(), 60);
    EXPECT_TRUE(table.eof());
    EXPECT_FALSE(table.bof());
    table.first();
    EXPECT_TRUE(table.bof());
    EXPECT_FALSE(table.eof());
    EXPECT_EQ(goods.sifra.asInteger(), 10);
}

// The window has room for five but the table holds two records. The first next reaches record 2,
// the second runs past it and sets eof, and the third finds eof already set and sends no scrolled
// notice.
TEST_F(GoodsTableTest, NextOnTheLastRecordSetsEofAndScrollsByZero)
{
    ViewedGoodsTable& goods = open(Codes_({1, 2}), 5);
    TTable& table = goods.table;
    EXPECT_FALSE(table.eof()); // all records fit, but no move ran past the last yet
    table.next();
    goods.view.take();
    table.next();
    EXPECT_TRUE(table.eof());
    EXPECT_EQ(goods.sifra.asInteger(), 2);
    EXPECT_EQ(goods.view.take(), (Log{"check", "scrolled(0)"}));
    table.next();
    EXPECT_EQ(goods.view.take(), (Log{"check"}));
}

// Growth reads records after the window first and takes from before it only when the table ends.
// Shrinking drops rows on both sides as needed but never the current one.
TEST_F(GoodsTableTest, WindowGrowsAndShrinksAsTheViewsAsk)
{
    ViewedGoodsTable& goods = open(Codes_({1, 2, 3, 4, 5, 6, 7, 8}), 3);
    TTable& table = goods.table;
    table.moveBy(4); // window 3..5, current 5
    EXPECT_EQ(goods.heldCodes(), (Codes{3, 4, 5}));
    goods.view.take();
    const int before = goods.calculations;
    // Three more rows are wanted and 6, 7 and 8 follow the window, so they are read behind it and
    // the rows already held are kept without being read again.
    goods.view.setWanted(6);
    goods.source.viewSizeChanged();
    EXPECT_EQ(goods.view.take(), (Log{"data"}));
    EXPECT_EQ(goods.heldCodes(), (Codes{3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(goods.calculations - before, 3); // only the records read are calculated
    // Nothing follows 8, so the two extra rows, 1 and 2, come from the front. Record 5 stays
    // current while its place goes from 2 to 4.
    goods.view.setWanted(8);
    goods.source.viewSizeChanged();
    EXPECT_EQ(goods.heldCodes(), (Codes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(goods.sifra.asInteger(), 5);
    EXPECT_EQ(table.activePlace(), 4);
    goods.view.setWanted(2);
    goods.source.viewSizeChanged();
    EXPECT_EQ(goods.heldCodes(), (Codes{4, 5})); // the current record stays held
    EXPECT_EQ(goods.sifra.asInteger(), 5);
    EXPECT_EQ(table.activePlace(), 1);
}

// In a window of seven the target gets three records on either side, so record 20 stands at place
// 3 between 17 and 23.
TEST_F(GoodsTableTest, GoToSequenceNumberCentresTheRecord)
{
    ViewedGoodsTable& goods = open(NumberedGoods(100), 7);
    TTable& table = goods.table;
    table.goToSequenceNumber(20);
    EXPECT_EQ(goods.heldCodes(), (Codes{17, 18, 19, 20, 21, 22, 23}));
    EXPECT_EQ(table.activePlace(), 3);
    EXPECT_EQ(goods.sifra.asInteger(), 20);
    EXPECT_EQ(table.sequenceNumber(), 20);
    goods.view.take();
    table.goToSequenceNumber(20); // already there
    table.goToSequenceNumber(500); // no such record: nothing changes, nothing is raised
    EXPECT_EQ(goods.view.take(), (Log{"check", "check"}));
    EXPECT_EQ(goods.sifra.asInteger(), 20);
    // Only record 100 follows 99, so five records are taken from before it to keep the window
    // full, and the target ends up at place 5 instead of the middle.
    table.goToSequenceNumber(99); // near the end: the window is filled from before
    EXPECT_EQ(goods.heldCodes(), (Codes{94, 95, 96, 97, 98, 99, 100}));
    EXPECT_EQ(table.activePlace(), 5);
}

// The code 5 belongs between 3 and 9, exactly where the blank row was inserted, so the place stays
// 2 before and after the post. In heldCodes a record without a code shows as -1.
TEST_F(GoodsTableTest, InsertBeforeTheThirdRowPostsIntoKeyOrder)
{
    ViewedGoodsTable& goods = open(Codes_({1, 3, 9, 12}), 6);
    TTable& table = goods.table;
    table.moveBy(2);
    ASSERT_EQ(goods.sifra.asInteger(), 9);
    goods.view.take();
    table.insert();
    EXPECT_EQ(goods.view.take(), (Log{"check", "state", "data"}));
    EXPECT_EQ(table.state(), dsInsert);
    EXPECT_EQ(table.activePlace(), 2);
    EXPECT_EQ(goods.heldCodes(), (Codes{1, 3, -1, 9, 12}));
    EXPECT_TRUE(goods.vrednost.isNull()); // a new record is not calculated
    EXPECT_EQ(table.sequenceNumber(), -1);
    // The recalculation runs inside the assignment, so the notice for Vrednost comes before the
    // one for the assigned field itself.
    goods.sifra.setAsInteger(5);
    EXPECT_EQ(goods.view.take(), (Log{"field(Vrednost)", "field(Sifra)"}));
    EXPECT_TRUE(table.modified());
    // The flush comes first so that views can hand over pending input before the record is
    // written. The state notice precedes the data notice, so views already find browse when they
    // are told of the rows.
    table.post();
    EXPECT_EQ(goods.view.take(), (Log{"flush", "check", "state", "data"}));
    EXPECT_EQ(table.state(), dsBrowse);
    EXPECT_EQ(goods.heldCodes(), (Codes{1, 3, 5, 9, 12}));
    EXPECT_EQ(table.activePlace(), 2);
    EXPECT_EQ(goods.sifra.asInteger(), 5);
    EXPECT_EQ(StoredCodes(folder_.path()), (Codes{1, 3, 5, 9, 12}));
}

// The blank record takes place 1 and pushes 2 down to place 2, which leaves no room for 3 in a
// window of three. The cancel has to bring 3 back from the table.
TEST_F(GoodsTableTest, InsertInAFullWindowDropsTheLastRow)
{
    ViewedGoodsTable& goods = open(Codes_({1, 2, 3, 4}), 3);
    goods.table.next();
    goods.table.insert();
    EXPECT_EQ(goods.heldCodes(), (Codes{1, -1, 2}));
    goods.table.cancel();
    EXPECT_EQ(goods.heldCodes(), (Codes{1, 2, 3}));
    EXPECT_EQ(goods.sifra.asInteger(), 2); // the record current before the insert
    EXPECT_EQ(goods.table.activePlace(), 1);
}

// The blank row takes one of the four places, so the last three records fill the others. Eof holds
// because the new record stands behind them all, while bof does not, as records precede it.
TEST_F(GoodsTableTest, AppendFillsTheWindowWithTheLastRecords)
{
    ViewedGoodsTable& goods = open(Codes_({1, 2, 3, 4, 5, 6}), 4);
    TTable& table = goods.table;
    table.append();
    EXPECT_EQ(goods.view.take(), (Log{"check", "state", "data"}));
    EXPECT_EQ(goods.heldCodes(), (Codes{4, 5, 6, -1}));
    EXPECT_EQ(table.activePlace(), 3);
    EXPECT_TRUE(table.eof());
    EXPECT_FALSE(table.bof());
    // The refused post leaves the table in the insert state, so the same new record can be given
    // the free code 70 and posted without a second append.
    goods.sifra.setAsInteger(2); // a code that exists
    EXPECT_THROW(table.post(), EDBEngineError);
    goods.sifra.setAsInteger(70);
    table.post();
    EXPECT_EQ(goods.heldCodes(), (Codes{4, 5, 6, 70}));
    EXPECT_EQ(goods.sifra.asInteger(), 70);
    // The second append pushes 4 out of the full window, and the cancel reads it back, so that 70
    // returns to place 3 instead of standing in a shorter window.
    table.append();
    EXPECT_EQ(goods.heldCodes(), (Codes{5, 6, 70, -1}));
    table.cancel(); // after an append the last record is current, in the same row
    EXPECT_EQ(goods.heldCodes(), (Codes{4, 5, 6, 70}));
    EXPECT_EQ(table.activePlace(), 3);
    EXPECT_EQ(goods.sifra.asInteger(), 70);
}

// A post the engine refuses must lose nothing: the insert state, the typed values, the calculated
// value of 4 × 2.5 = 10 and the modified flag all survive until the cancel.
TEST_F(GoodsTableTest, RefusedPostKeepsStateValuesAndModifiedFlag)
{
    ViewedGoodsTable& goods = open(Codes_({1, 3, 9}), 5);
    TTable& table = goods.table;
    table.next();
    table.insert();
    goods.sifra.setAsInteger(9);
    goods.naziv.setAsString(QStringLiteral("Duplikat"));
    goods.kolicina.setAsFloat(4);
    goods.cena.setAsFloat(2.5);
    goods.view.take();
    // A try block is used instead of EXPECT_THROW because the error code and the message are
    // examined too: the engine's own errors do not begin with the table's name, unlike the table's
    // refusals.
    try {
        table.post();
        FAIL() << "a duplicate code was posted";
    } catch (const EDBEngineError& error) {
        EXPECT_EQ(error.errorCode(), storage::Result::KeyViolation);
        EXPECT_FALSE(error.message().startsWith(QStringLiteral("Table1")));
    }
    // No state or data notice may follow the check, since neither the state nor the rows changed.
    EXPECT_EQ(goods.view.take(), (Log{"flush", "check"}));
    EXPECT_EQ(table.state(), dsInsert);
    EXPECT_TRUE(table.modified());
    EXPECT_EQ(goods.sifra.asInteger(), 9);
    EXPECT_EQ(goods.naziv.asString(), QStringLiteral("Duplikat"));
    EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 10.0);
    // Leaving editing posts the modified record, is refused, and the move does not happen.
    EXPECT_THROW(table.next(), EDBEngineError);
    EXPECT_EQ(table.state(), dsInsert);
    table.cancel();
    EXPECT_EQ(goods.sifra.asInteger(), 3); // the record current before the insert
    EXPECT_EQ(goods.heldCodes(), (Codes{1, 3, 9}));
    EXPECT_EQ(StoredCodes(folder_.path()), (Codes{1, 3, 9}));
}

// Outside editing, post and flush are refused, while cancel does nothing and sends no notice.
// Deleting an unposted new record only drops it, so codes 1 and 2 both stay stored.
TEST_F(GoodsTableTest, PostAndCancelOutsideEditing)
{
    ViewedGoodsTable& goods = open(Codes_({1, 2}), 2);
    EXPECT_EQ(RefusalOf([&] { goods.table.post(); }), "EDatabaseError: Table1: Dataset not in edit or insert mode");
    EXPECT_EQ(RefusalOf([&] { goods.table.flush(); }), "EDatabaseError: Table1: Dataset not in edit or insert mode");
    goods.view.take();
    goods.table.cancel();
    EXPECT_TRUE(goods.view.take().empty());
    goods.table.insert();
    goods.sifra.setAsInteger(5);
    goods.table.deleteRecord(); // in the insert state: a cancel
    EXPECT_EQ(goods.table.state(), dsBrowse);
    EXPECT_EQ(StoredCodes(folder_.path()), (Codes{1, 2}));
}

// The notices show the nesting: the move's check, then the flush, check, state and data of leaving
// the edit, and the move's scrolled notice last, because the move starts only once editing has
// ended.
TEST_F(GoodsTableTest, LeavingEditingPostsModifiedAndCancelsUnmodified)
{
    ViewedGoodsTable& goods = open(Codes_({1, 2, 3}), 3);
    TTable& table = goods.table;
    table.edit();
    EXPECT_EQ(goods.view.take(), (Log{"check", "state", "record"}));
    table.next(); // not modified: cancelled without a message
    EXPECT_EQ(goods.view.take(), (Log{"check", "flush", "check", "state", "data", "scrolled(0)"}));
    EXPECT_EQ(table.state(), dsBrowse);
    EXPECT_EQ(goods.sifra.asInteger(), 2);

    // A view's pending input reaches the field at the flush, and the record is posted.
    table.edit();
    // Posting from the leave flushes twice, once before the modified flag is consulted and once
    // inside the post. The flag limits the input to the first flush, so the field notices appear
    // once in the expected log.
    bool handedOver = false;
    goods.view.onFlush_ = [&] {
        if (!handedOver) {
            handedOver = true;
            goods.naziv.setText(QStringLiteral("Iz pogleda"));
        }
    };
    goods.view.take();
    table.next();
    goods.view.onFlush_ = nullptr;
    EXPECT_EQ(goods.view.take(), (Log{"check", "flush", "field(Vrednost)", "field(Naziv)", "flush", "check", "state",
                                      "data", "scrolled(0)"}));
    EXPECT_EQ(goods.sifra.asInteger(), 3);
    // Index 1 is record 2, which was current when the input arrived; the move to record 3 came
    // after the post.
    EXPECT_EQ(StoredGoods(folder_.path())[1].naziv, std::optional<std::string>("Iz pogleda"));
}

// A quantity of 3 at price 10 shows 30 during the edit. The cancel restores the stored quantity of
// 2 and the value with it, 20, although that value is not stored.
TEST_F(GoodsTableTest, CancelShowsTheStoredValuesAgain)
{
    ViewedGoodsTable& goods = open({{1, "A", "kg", 2.0, 10.0}, {2, "B", "kg", 1.0, 1.0}}, 2);
    goods.table.edit();
    goods.kolicina.setAsFloat(3);
    EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 30.0);
    goods.table.cancel();
    EXPECT_DOUBLE_EQ(goods.kolicina.asFloat(), 2.0);
    EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 20.0);
    EXPECT_EQ(StoredGoods(folder_.path())[0].kolicina, std::optional<double>(2.0));
}

// With no record after the deleted 4, the one before it becomes current, and 1 is read in front so
// that the window stays full and the current place stays 2.
TEST_F(GoodsTableTest, DeletingTheLastAndTheOnlyRecord)
{
    ViewedGoodsTable& goods = open(Codes_({1, 2, 3, 4}), 3);
    TTable& table = goods.table;
    table.last();
    ASSERT_EQ(goods.heldCodes(), (Codes{2, 3, 4}));
    goods.view.take();
    table.deleteRecord();
    EXPECT_EQ(goods.view.take(), (Log{"check", "data"}));
    EXPECT_EQ(goods.sifra.asInteger(), 3);
    EXPECT_EQ(goods.heldCodes(), (Codes{1, 2, 3}));
    EXPECT_EQ(table.activePlace(), 2);
    table.first();
    table.deleteRecord(); // the record after the deleted one becomes current
    EXPECT_EQ(goods.sifra.asInteger(), 2);
    EXPECT_EQ(StoredCodes(folder_.path()), (Codes{2, 3}));
    table.deleteRecord();
    table.deleteRecord();
    EXPECT_TRUE(table.isEmpty());
    EXPECT_TRUE(table.bof() && table.eof());
    EXPECT_TRUE(StoredCodes(folder_.path()).empty());
}

// Unlike in the insert state, a delete during an edit removes the stored record. The pending
// change is neither posted nor an obstacle, and record 2 becomes current.
TEST_F(GoodsTableTest, DeleteWhileEditingDropsTheChanges)
{
    ViewedGoodsTable& goods = open(Codes_({1, 2}), 2);
    goods.table.edit();
    goods.naziv.setAsString(QStringLiteral("changed"));
    goods.table.deleteRecord();
    EXPECT_EQ(goods.table.state(), dsBrowse);
    EXPECT_EQ(goods.sifra.asInteger(), 2);
    EXPECT_EQ(StoredCodes(folder_.path()), Codes{2});
}

// A second table over the same file, through an engine of its own, stands in for another
// program: the engine keeps each open apart as it keeps processes apart.
struct OtherProgram {
    explicit OtherProgram(const std::string& folder) : goods(engine, folder) { goods.table.open(); }
    ~OtherProgram()
    {
        // The table is closed while its engine still runs, and only then is the engine stopped.
        goods.table.close();
        engine.stop();
    }
    // Must stay declared before the goods table: members are built in this order, and the table is
    // constructed from the engine and destroyed ahead of it.
    storage::NativeEngine engine;
    ViewedGoodsTable goods;
};

// The first table still holds record 2 when it is gone from the file. Its delete counts the
// missing record as done and moves on to 3. The inner block closes the other program before that.
TEST_F(GoodsTableTest, RecordDeletedElsewhereIsDeletedWithoutMessage)
{
    ViewedGoodsTable& goods = open(Codes_({1, 2, 3}), 3);
    goods.table.next();
    {
        OtherProgram other(folder_.path());
        other.goods.table.next();
        ASSERT_EQ(other.goods.sifra.asInteger(), 2);
        other.goods.table.deleteRecord();
    }
    EXPECT_EQ(goods.sifra.asInteger(), 2); // still shown as it was read
    EXPECT_NO_THROW(goods.table.deleteRecord());
    EXPECT_EQ(goods.heldCodes(), (Codes{1, 3}));
    EXPECT_EQ(goods.sifra.asInteger(), 3);
}

// The window shows what it last read until the refresh. Record 5 then stays current at place 1,
// and since the new 3 now directly precedes it, 1 slips out of the window until first() reads from
// the beginning.
TEST_F(GoodsTableTest, RefreshShowsWhatOthersWrote)
{
    ViewedGoodsTable& goods = open(Codes_({1, 5, 9}), 3);
    goods.table.next();
    {
        OtherProgram other(folder_.path());
        other.goods.table.append();
        other.goods.sifra.setAsInteger(3);
        other.goods.table.post();
        other.goods.table.first();
        other.goods.table.edit();
        other.goods.naziv.setAsString(QStringLiteral("Promenjeno"));
        other.goods.table.post();
    }
    EXPECT_EQ(goods.heldCodes(), (Codes{1, 5, 9}));
    goods.view.take();
    goods.table.refresh();
    EXPECT_EQ(goods.view.take(), (Log{"check", "data"}));
    EXPECT_EQ(goods.heldCodes(), (Codes{3, 5, 9})); // the current record keeps its place
    EXPECT_EQ(goods.sifra.asInteger(), 5);
    goods.table.first();
    EXPECT_EQ(goods.heldCodes(), (Codes{1, 3, 5}));
    EXPECT_EQ(goods.naziv.asString(), QStringLiteral("Promenjeno"));
}

// Both tables stand on record 1, so they compete for the same lock. Each way out of the edit, by
// cancel, post or close, is followed by an attempt from the other side.
TEST_F(GoodsTableTest, EditHoldsTheRecordLockUntilPostCancelOrClose)
{
    ViewedGoodsTable& goods = open(Codes_({1, 2}), 2);
    OtherProgram other(folder_.path());
    // Probes the lock by taking it and giving it up at once, so that a successful probe does not
    // block the next edit here. A refused edit must leave the other table in browse.
    auto otherCanEdit = [&] {
        try {
            other.goods.table.edit();
            other.goods.table.cancel();
            return true;
        } catch (const EDBEngineError&) {
            EXPECT_EQ(other.goods.table.state(), dsBrowse);
            return false;
        }
    };
    goods.table.edit();
    EXPECT_FALSE(otherCanEdit());
    goods.table.cancel();
    EXPECT_TRUE(otherCanEdit());
    goods.table.edit();
    goods.naziv.setAsString(QStringLiteral("x"));
    goods.table.post();
    EXPECT_TRUE(otherCanEdit());
    goods.table.edit();
    goods.naziv.setAsString(QStringLiteral("dropped"));
    goods.table.close(); // no post, no cancel: the change is dropped, the lock released
    EXPECT_TRUE(otherCanEdit());
    EXPECT_EQ(StoredGoods(folder_.path())[0].naziv, std::optional<std::string>("x"));
}

// The child locks record 1 and reports through one pipe, then holds the lock until a byte arrives
// on the other. The parent can thus try its edit while the lock is surely held, without relying on
// timing.
TEST_F(GoodsTableTest, RecordLockedByAnotherProcessRefusesTheEdit)
{
    ViewedGoodsTable& goods = open(Codes_({1, 2}), 2);
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each process closes the pipe ends it does not use. Otherwise its own copy of a write end
        // would keep the pipe open, and a read would wait forever if the other process had died.
        close(toParent[0]);
        close(toChild[1]);
        // Becomes 'y' only after both the open and the edit succeeded. The byte is sent either
        // way, so the parent fails on a wrong answer instead of waiting for one that never comes.
        char done = 'n';
        {
            storage::NativeEngine engine;
            ViewedGoodsTable holder(engine, folder_.path());
            try {
                holder.table.open();
                holder.table.edit(); // locks record 1
                done = 'y';
            } catch (...) {
            }
            if (write(toParent[1], &done, 1) != 1)
                _exit(2);
            char go;
            // Blocks here with the record still locked until the parent has made its attempts.
            if (read(toChild[0], &go, 1) != 1)
                _exit(3);
            holder.table.cancel();
            engine.stop();
        }
        // The child is a copy of the test process, so it leaves with _exit, which skips the exit
        // handlers and the rest of the test run it inherited.
        _exit(done == 'y' ? 0 : 1);
    }
    close(toParent[1]);
    close(toChild[0]);
    char locked = 0;
    ASSERT_EQ(read(toParent[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');
    try {
        goods.table.edit();
        ADD_FAILURE() << "edited a record locked by another process";
    } catch (const EDBEngineError& error) {
        EXPECT_EQ(error.errorCode(), storage::Result::RecordLocked) << error.what();
    }
    EXPECT_EQ(goods.table.state(), dsBrowse);
    // The lock covers a single record, not the table, so record 2 can be edited while the child
    // still holds record 1.
    goods.table.next();
    EXPECT_NO_THROW(goods.table.edit()); // another record is free
    goods.table.cancel();
    const char go = 'g';
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    int status = 0;
    // Waiting for the child to end makes sure its cancel has happened before record 1 is tried
    // again.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    goods.table.first();
    EXPECT_NO_THROW(goods.table.edit()); // released when the other process cancelled
    close(toParent[0]);
    close(toChild[1]);
}

} // namespace
} // namespace velkaro::test
