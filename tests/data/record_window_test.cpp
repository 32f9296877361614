// The record window on its own, over a table in memory: filling from either end, moving within
// and beyond the records held, re-reading around a record, changing the buffer count, and the
// places of new records. No engine: the source is a list of keys with a cursor.
#include "data/record_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace velkaro::test {
namespace {

using storage::ReadDirection;
using Keys = std::vector<int>;

constexpr int New = 0; // how a new record shows among the keys of a window

storage::PositionMarker MarkerOf(int key)
{
    storage::PositionMarker marker(sizeof key);
    std::memcpy(marker.data(), &key, sizeof key);
    return marker;
}

int KeyOf(const storage::PositionMarker& marker)
{
    int key = 0;
    std::memcpy(&key, marker.data(), sizeof key);
    return key;
}

// A table in memory: ascending keys, a cursor that is on a record or between two, and keys
// whose reading fails. A record read carries its key as position marker and its 1-based place
// as sequence number. Every call is logged ("begin", "end", "at 3", "next 4", "prior -",
// "current x" for a failed read).
class ListSource : public RecordSource {
public:
    explicit ListSource(Keys keys) : keys_(std::move(keys)) {}

    void setToBegin() override
    {
        place_ = 0;
        on_ = false;
        log_.push_back("begin");
    }
    void setToEnd() override
    {
        place_ = size();
        on_ = false;
        log_.push_back("end");
    }
    void setAt(const HeldRecord& record) override
    {
        switch (record.kind) {
        case HeldRecordKind::Stored:
            log_.push_back("at " + std::to_string(KeyOf(record.marker)));
            placeAt(KeyOf(record.marker));
            break;
        case HeldRecordKind::Inserted:
            log_.push_back("at new");
            if (record.marker.empty())
                setPlace(0, false);
            else
                setPlace(lowerBound(KeyOf(record.marker)), false);
            break;
        case HeldRecordKind::Appended:
            log_.push_back("at end");
            setPlace(size(), false);
            break;
        }
    }
    ReadOutcome read(ReadDirection direction, HeldRecord& record) override
    {
        const std::string name = direction == ReadDirection::Current ? "current"
                                 : direction == ReadDirection::Next  ? "next"
                                                                     : "prior";
        int target = place_ - 1;
        if (direction == ReadDirection::Current)
            target = on_ ? place_ : -1;
        else if (direction == ReadDirection::Next)
            target = on_ ? place_ + 1 : place_;
        if (target < 0 || target >= size()) {
            if (direction != ReadDirection::Current)
                setPlace(target < 0 ? 0 : size(), false);
            log_.push_back(name + " -");
            return ReadOutcome::NoRecord;
        }
        setPlace(target, true);
        if (failing_.count(keys_[target])) {
            log_.push_back(name + " x");
            return ReadOutcome::Failed;
        }
        record.marker = MarkerOf(keys_[target]);
        record.sequenceNumber = target + 1;
        record.kind = HeldRecordKind::Stored;
        log_.push_back(name + " " + std::to_string(keys_[target]));
        return ReadOutcome::Read;
    }

    // On the record `key`, or between its neighbours when there is none.
    void placeAt(int key) { setPlace(lowerBound(key), lowerBound(key) < size() && keys_[lowerBound(key)] == key); }

    std::vector<std::string> take()
    {
        std::vector<std::string> taken;
        taken.swap(log_);
        return taken;
    }

    Keys keys_;
    std::set<int> failing_;
    std::vector<std::string> log_;

private:
    int size() const { return static_cast<int>(keys_.size()); }
    int lowerBound(int key) const
    {
        return static_cast<int>(std::lower_bound(keys_.begin(), keys_.end(), key) - keys_.begin());
    }
    void setPlace(int place, bool on)
    {
        place_ = place;
        on_ = on;
    }

    int place_ = 0; // on the record at place_, or between place_ - 1 and place_
    bool on_ = false;
};

Keys Numbered(int count)
{
    Keys keys;
    for (int key = 1; key <= count; ++key)
        keys.push_back(key);
    return keys;
}

Keys HeldKeys(const RecordWindow& window)
{
    Keys keys;
    for (int place = 0; place < window.heldCount(); ++place) {
        const HeldRecord& record = window.at(place);
        keys.push_back(record.kind == HeldRecordKind::Stored ? KeyOf(record.marker) : New);
    }
    return keys;
}

HeldRecord NewRecord(HeldRecordKind kind, const storage::PositionMarker& marker = {})
{
    HeldRecord record;
    record.kind = kind;
    record.marker = marker;
    return record;
}

// A window of `rows` records filled from the first record of `source`.
RecordWindow FirstWindow(ListSource& source, int rows)
{
    RecordWindow window;
    window.setBufferCount(rows);
    source.setToBegin();
    window.readFirst(source);
    source.take();
    return window;
}

RecordWindow LastWindow(ListSource& source, int rows)
{
    RecordWindow window;
    window.setBufferCount(rows);
    source.setToEnd();
    window.readLast(source);
    source.take();
    return window;
}

// What a test expects of the window.
struct Expected {
    Keys keys;
    int active;
    bool bof;
    bool eof;
};

void ExpectWindow(const RecordWindow& window, const Expected& expected)
{
    EXPECT_EQ(HeldKeys(window), expected.keys);
    EXPECT_EQ(window.activePlace(), expected.active);
    EXPECT_EQ(window.bof(), expected.bof);
    EXPECT_EQ(window.eof(), expected.eof);
    EXPECT_EQ(window.empty(), expected.keys.empty());
}

TEST(RecordWindow, FillsFromEitherEndOfTheTable)
{
    struct Case {
        const char* name;
        int records;
        int rows;
        Expected afterFirst;
        Expected afterLast;
    };
    const Case cases[] = {
        {"more records than rows", 5, 3, {{1, 2, 3}, 0, true, false}, {{3, 4, 5}, 2, false, true}},
        // EOF stays clear after first until a move runs past the last record.
        {"all records fit", 2, 3, {{1, 2}, 0, true, false}, {{1, 2}, 1, false, true}},
        {"an empty table", 0, 3, {{}, 0, true, true}, {{}, 0, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListSource source(Numbered(c.records));
        ExpectWindow(FirstWindow(source, c.rows), c.afterFirst);
        ExpectWindow(LastWindow(source, c.rows), c.afterLast);
    }
    // The sequence numbers are the records' places in the table.
    ListSource source(Numbered(5));
    const RecordWindow window = LastWindow(source, 3);
    EXPECT_EQ(window.at(0).sequenceNumber, 3);
    EXPECT_EQ(window.active().sequenceNumber, 5);
}

TEST(RecordWindow, MovesWithinTheRecordsHeldAndReadsBeyondThem)
{
    struct Case {
        const char* name;
        bool fromLast; // the window filled from the last record, else from the first
        int before;    // a move made first
        int distance;
        int moved;
        int shift;
        bool countChanged;
        Expected after;
    };
    // Six records, three rows.
    const Case cases[] = {
        {"next within", false, 0, 1, 1, 0, false, {{1, 2, 3}, 1, false, false}},
        {"onto the last row", false, 0, 2, 2, 0, false, {{1, 2, 3}, 2, false, false}},
        {"beyond the window", false, 0, 3, 3, -1, false, {{2, 3, 4}, 2, false, false}},
        {"past the table's end", false, 0, 10, 5, -3, false, {{4, 5, 6}, 2, false, true}},
        {"next on the last record", false, 5, 1, 0, 0, false, {{4, 5, 6}, 2, false, true}},
        {"prior within", true, 0, -2, -2, 0, false, {{4, 5, 6}, 0, false, false}},
        {"back beyond the window", true, 0, -4, -4, 2, false, {{2, 3, 4}, 0, false, false}},
        {"prior on the first record", true, -5, -1, 0, 0, false, {{1, 2, 3}, 0, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListSource source(Numbered(6));
        RecordWindow window = c.fromLast ? LastWindow(source, 3) : FirstWindow(source, 3);
        if (c.before != 0)
            window.moveBy(c.before, source);
        ASSERT_TRUE(window.canMoveBy(c.distance));
        const RecordWindow::Move move = window.moveBy(c.distance, source);
        EXPECT_EQ(move.moved, c.moved);
        EXPECT_EQ(move.shift, c.shift);
        EXPECT_EQ(move.countChanged, c.countChanged);
        ExpectWindow(window, c.after);
    }
}

TEST(RecordWindow, MovesAreRefusedAtTheEndsAndAFailedReadIsNoEnd)
{
    ListSource source(Numbered(4));
    RecordWindow window = FirstWindow(source, 2);
    EXPECT_FALSE(window.canMoveBy(0));
    EXPECT_FALSE(window.canMoveBy(-1)) << "BOF after first";
    EXPECT_TRUE(window.canMoveBy(1));
    window.moveBy(10, source);
    EXPECT_FALSE(window.canMoveBy(1)) << "EOF after a move past the end";
    EXPECT_TRUE(window.canMoveBy(-1));

    // A record that cannot be read stops the move where it is, with neither flag set.
    source.failing_ = {3};
    window = FirstWindow(source, 2);
    const RecordWindow::Move forward = window.moveBy(3, source);
    EXPECT_EQ(forward.moved, 1);
    ExpectWindow(window, {{1, 2}, 1, false, false});
    EXPECT_TRUE(window.canMoveBy(1));

    window = LastWindow(source, 1);
    const RecordWindow::Move backward = window.moveBy(-2, source);
    EXPECT_EQ(backward.moved, 0);
    ExpectWindow(window, {{4}, 0, false, false});

    // The first reads stop at it too: the window holds what came before.
    window = FirstWindow(source, 3);
    ExpectWindow(window, {{1, 2}, 0, true, false});
}

TEST(RecordWindow, AMoveIntoRecordsAddedElsewhereGrowsTheWindow)
{
    ListSource source(Numbered(2));
    RecordWindow window = FirstWindow(source, 4);
    window.moveBy(5, source);
    ExpectWindow(window, {{1, 2}, 1, false, true});
    source.keys_ = Numbered(4); // another program added 3 and 4
    EXPECT_FALSE(window.moveBy(-1, source).countChanged);
    const RecordWindow::Move move = window.moveBy(2, source);
    EXPECT_EQ(move.moved, 2);
    EXPECT_TRUE(move.countChanged);
    EXPECT_EQ(move.shift, 0);
    ExpectWindow(window, {{1, 2, 3}, 2, false, false});
}

TEST(RecordWindow, ReReadsAroundTheRecordAtTheSourcesPosition)
{
    struct Case {
        const char* name;
        Keys keys;
        int rows;
        int positionKey; // 0: after the last record
        int place;
        Expected after;
    };
    const Case cases[] = {
        {"keeps the place", Numbered(10), 4, 6, 2, {{4, 5, 6, 7}, 2, false, false}},
        {"fewer prior records at the beginning", Numbered(10), 4, 2, 3, {{1, 2, 3, 4}, 1, false, false}},
        {"prior records fill where the table ends", Numbered(10), 4, 10, 1, {{7, 8, 9, 10}, 3, false, false}},
        {"a record gone: the next one", {1, 2, 3, 4, 5, 7, 8, 9, 10}, 4, 6, 2, {{4, 5, 7, 8}, 2, false, false}},
        {"at the end: the last one", Numbered(5), 4, 0, 1, {{2, 3, 4, 5}, 3, false, false}},
        {"an empty table", {}, 4, 0, 1, {{}, 0, true, true}},
        // Go to sequence number 20 of 100 with seven rows: the middle place, 17 to 23 held.
        {"the middle place", Numbered(100), 7, 20, 3, {{17, 18, 19, 20, 21, 22, 23}, 3, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListSource source(c.keys);
        RecordWindow window = FirstWindow(source, c.rows);
        if (c.positionKey == 0)
            source.setToEnd();
        else
            source.placeAt(c.positionKey);
        window.reReadAround(c.place, source);
        ExpectWindow(window, c.after);
    }
    RecordWindow seven;
    seven.setBufferCount(7);
    EXPECT_EQ(seven.middlePlace(), 3);
}

TEST(RecordWindow, ReReadingReadsInItsOrder)
{
    ListSource source(Numbered(5));
    RecordWindow window = FirstWindow(source, 3);
    source.placeAt(5);
    window.reReadAround(1, source);
    EXPECT_EQ(source.take(), (std::vector<std::string>{"current 5", "at 5", "prior 4", "at 5", "next -", "at 4",
                                                       "prior 3"}));
    ExpectWindow(window, {{3, 4, 5}, 2, false, false});

    // Neither the position's record nor the next nor the prior one: empty.
    source.failing_ = {1, 2, 3, 4, 5};
    source.placeAt(3);
    window.reReadAround(1, source);
    EXPECT_EQ(source.take(), (std::vector<std::string>{"current x", "next x", "prior x"}));
    ExpectWindow(window, {{}, 0, true, true});
}

TEST(RecordWindow, ResizingKeepsTheActiveRecordAndFillsForwardThenBackward)
{
    struct Case {
        const char* name;
        bool fromLast;
        int rows;
        int before; // a move made first
        int newRows;
        bool changed;
        Expected after;
    };
    // Ten records.
    const Case cases[] = {
        {"larger at the beginning", false, 3, 0, 5, true, {{1, 2, 3, 4, 5}, 0, true, false}},
        {"larger at the end", true, 3, 0, 5, true, {{6, 7, 8, 9, 10}, 4, false, true}},
        {"larger in the middle: next records first", false, 3, 5, 5, true, {{4, 5, 6, 7, 8}, 2, false, false}},
        {"smaller: from the first place", false, 5, 1, 3, true, {{1, 2, 3}, 1, false, false}},
        {"smaller: never without the active record", false, 5, 4, 2, true, {{4, 5}, 1, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListSource source(Numbered(10));
        RecordWindow window = c.fromLast ? LastWindow(source, c.rows) : FirstWindow(source, c.rows);
        if (c.before != 0)
            window.moveBy(c.before, source);
        EXPECT_EQ(window.resize(c.newRows, source), c.changed);
        EXPECT_EQ(window.bufferCount(), c.newRows);
        ExpectWindow(window, c.after);
    }

    // An empty window stays empty and reads nothing.
    ListSource source(Numbered(3));
    RecordWindow empty;
    EXPECT_FALSE(empty.resize(4, source));
    EXPECT_TRUE(empty.empty());
    EXPECT_TRUE(source.log_.empty());
    // All the table's records fit: nothing changes.
    RecordWindow all = FirstWindow(source, 4);
    EXPECT_FALSE(all.resize(5, source));
    ExpectWindow(all, {{1, 2, 3}, 0, true, false});
}

TEST(RecordWindow, NewRecordsTakeTheActivePlaceOrTheLastRow)
{
    // Inserted: at the active place, the last record dropping out of a full window.
    ListSource source(Numbered(6));
    RecordWindow window = FirstWindow(source, 3);
    window.moveBy(1, source);
    window.insertNew(NewRecord(HeldRecordKind::Inserted, MarkerOf(2)));
    ExpectWindow(window, {{1, New, 2}, 1, false, false});

    ListSource two(Numbered(2));
    window = FirstWindow(two, 3);
    window.insertNew(NewRecord(HeldRecordKind::Inserted, MarkerOf(1)));
    ExpectWindow(window, {{New, 1, 2}, 0, true, false});

    ListSource none(Keys{});
    window = FirstWindow(none, 3);
    window.insertNew(NewRecord(HeldRecordKind::Inserted));
    ExpectWindow(window, {{New}, 0, true, true});

    // Appended: the table's last records before it, the new record the last row.
    window = FirstWindow(source, 4);
    window.appendNew(NewRecord(HeldRecordKind::Appended), source);
    ExpectWindow(window, {{4, 5, 6, New}, 3, false, true});
    EXPECT_EQ(source.take().front(), "end");

    window = FirstWindow(none, 4);
    window.appendNew(NewRecord(HeldRecordKind::Appended), none);
    ExpectWindow(window, {{New}, 0, false, true});

    // A larger window keeps the new record where it is and reads around it.
    window = FirstWindow(source, 2);
    window.moveBy(1, source);
    window.insertNew(NewRecord(HeldRecordKind::Inserted, MarkerOf(2)));
    window.resize(4, source);
    ExpectWindow(window, {{1, New, 2, 3}, 1, false, false});
}

// The invariants hold the window together; breaking one is a fault of the caller that builds
// with assertions report at once.
TEST(RecordWindowDeathTest, BreakingAnInvariantIsReported)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build has no assertions";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RecordWindow empty;
    EXPECT_DEATH(empty.active(), "empty");
    EXPECT_DEATH(empty.setBufferCount(0), "count >= 1");

    ListSource source(Numbered(5));
    RecordWindow window = FirstWindow(source, 3);
    window.insertNew(NewRecord(HeldRecordKind::Inserted, MarkerOf(1)));
    // Moving away from a new record would leave it held as another than the active one.
    EXPECT_DEATH(window.moveBy(1, source), "kind == HeldRecordKind::Stored");
}

} // namespace
} // namespace velkaro::test
