// Cursor positions: before the first and after the last record, sequence numbers, markers
// (also of a deleted record), reads from the gap a delete leaves, and changes by another
// open of the table becoming visible.
#include "storage_test_support.h"

namespace velkaro::storage::testing {
namespace {

// Each test starts from the same table, in which the record with key k has sequence number k / 10:
// key 400 is number 40. The numbers expected below rest on that until a test inserts or deletes.
class Positions : public ::testing::Test {
protected:
    // The asserts end the setup at the first failure, and googletest then skips the test body, so
    // no test runs on a table that is partly filled.
    void SetUp() override
    {
        ASSERT_EQ(table_.openResult_, Result::Ok);
        // 100 records with keys 10, 20, ..., 1000 spread over three blocks.
        for (int i = 1; i <= 100; ++i)
            ASSERT_EQ(table_.insert(i * 10), Result::Ok);
    }

    // Reads without a lock through the cursor of `table_`. A failed read sets `sifra` to 0, a key
    // the fixture never inserts, so the key of an earlier read cannot pass for the result of this
    // one.
    ResultCode read(ReadDirection direction, int& sifra, std::int32_t& seq)
    {
        RecordBuffer r;
        PositionMarker m;
        ResultCode code = table_.engine_.readRecord(table_.cursor_, direction, LockMode::NoLock, r, m, seq);
        sifra = code == Result::Ok ? table_.sifra(r) : 0;
        return code;
    }

    // A marker is the first two bytes of a record, which hold its key. The record is built from
    // the key and not looked up, so a marker can also be made for a deleted record (500) or one
    // that never existed (505).
    PositionMarker marker(int sifra)
    {
        RecordBuffer r = table_.record(sifra);
        return PositionMarker(r.begin(), r.begin() + 2);
    }

    // Must stay above `table_`: members are built in this order and destroyed in reverse, so the
    // folder is there when the table is created in it and outlasts the table.
    MemoryFolder folder_;
    GoodsTable table_{folder_.file("Robe.db")};
};

TEST_F(Positions, EndsOfTheTable)
{
    int sifra = 0;
    std::int32_t seq = 0;
    table_.engine_.setToBegin(table_.cursor_);
    EXPECT_EQ(read(ReadDirection::Prior, sifra, seq), Result::BeginningOfTable);
    // The failed step back left the cursor where it was, before the first record. A read of the
    // current position therefore gives the same answer, and the next read starts at key 10.
    EXPECT_EQ(read(ReadDirection::Current, sifra, seq), Result::BeginningOfTable);
    ASSERT_EQ(read(ReadDirection::Next, sifra, seq), Result::Ok);
    EXPECT_EQ(sifra, 10);
    EXPECT_EQ(seq, 1);
    table_.engine_.setToEnd(table_.cursor_);
    EXPECT_EQ(read(ReadDirection::Next, sifra, seq), Result::EndOfTable);
    ASSERT_EQ(read(ReadDirection::Prior, sifra, seq), Result::Ok);
    EXPECT_EQ(sifra, 1000);
    EXPECT_EQ(seq, 100);
    // This read fails but still moves the cursor from record 1000 to behind it. That is why the
    // prior read after it gives 1000 again and not 990.
    EXPECT_EQ(read(ReadDirection::Next, sifra, seq), Result::EndOfTable);
    ASSERT_EQ(read(ReadDirection::Prior, sifra, seq), Result::Ok) << "after the last again";
    EXPECT_EQ(sifra, 1000);
}

// Numbers run from 1 to the record count, so 0, 101 and -5 are not found. For each valid number
// the record read must report that same number, and the step after it the following one.
TEST_F(Positions, SequenceNumbers)
{
    struct Case {
        std::int32_t number;
        ResultCode expected;
        int sifra;
    };
    for (const Case& c : std::vector<Case>{{1, Result::Ok, 10}, {40, Result::Ok, 400}, {41, Result::Ok, 410},
                                          {77, Result::Ok, 770}, {100, Result::Ok, 1000}, {0, Result::RecordNotFound, 0},
                                          {101, Result::RecordNotFound, 0}, {-5, Result::RecordNotFound, 0}}) {
        ASSERT_EQ(table_.engine_.setToSequenceNumber(table_.cursor_, c.number), c.expected) << c.number;
        if (c.expected != Result::Ok)
            continue;
        int sifra = 0;
        std::int32_t seq = 0;
        ASSERT_EQ(read(ReadDirection::Current, sifra, seq), Result::Ok) << c.number;
        EXPECT_EQ(sifra, c.sifra) << c.number;
        EXPECT_EQ(seq, c.number);
        // From number 100 there is no next record, so the end is expected there and `seq` is
        // compared just for the lower numbers.
        ASSERT_EQ(read(ReadDirection::Next, sifra, seq), c.number == 100 ? Result::EndOfTable : Result::Ok);
        if (c.number < 100) {
            EXPECT_EQ(seq, c.number + 1);
        }
    }
    // Sequence numbers follow deletes and inserts.
    ASSERT_EQ(table_.seek(20), Result::Ok);
    ASSERT_EQ(table_.engine_.deleteRecord(table_.cursor_), Result::Ok);
    ASSERT_EQ(table_.insert(5), Result::Ok);
    // The keys now begin 5, 10, 30, so number 3 is key 30. With the delete alone it would be 40,
    // with the insert alone 20.
    ASSERT_EQ(table_.engine_.setToSequenceNumber(table_.cursor_, 3), Result::Ok);
    int sifra = 0;
    std::int32_t seq = 0;
    // The result code may be ignored here: a failed read sets `sifra` to 0, and the check for 30
    // then fails.
    read(ReadDirection::Current, sifra, seq);
    EXPECT_EQ(sifra, 30);
}

TEST_F(Positions, MarkersAndTheGapOfADeletedRecord)
{
    int sifra = 0;
    std::int32_t seq = 0;
    ASSERT_EQ(table_.engine_.setToMarker(table_.cursor_, marker(500)), Result::Ok);
    ASSERT_EQ(read(ReadDirection::Current, sifra, seq), Result::Ok);
    EXPECT_EQ(sifra, 500);
    EXPECT_EQ(seq, 50);
    // Delete it: the cursor is between 490 and 510.
    ASSERT_EQ(table_.engine_.deleteRecord(table_.cursor_), Result::Ok);
    // In the gap there is no record to read, which has a code of its own, distinct from the codes
    // for the two ends of the table. The cursor keeps its place, so a next read goes on at 510.
    EXPECT_EQ(read(ReadDirection::Current, sifra, seq), Result::NoCurrentRecord);
    ASSERT_EQ(read(ReadDirection::Next, sifra, seq), Result::Ok);
    EXPECT_EQ(sifra, 510);
    // With 500 and 510 both gone the gap reaches from 490 to 520, and the prior read must cross
    // all of it.
    EXPECT_EQ(table_.engine_.deleteRecord(table_.cursor_), Result::Ok);
    ASSERT_EQ(read(ReadDirection::Prior, sifra, seq), Result::Ok);
    EXPECT_EQ(sifra, 490);
    // The marker of a deleted record: not found, and the cursor sits in its gap.
    EXPECT_EQ(table_.engine_.setToMarker(table_.cursor_, marker(500)), Result::RecordNotFound);
    ASSERT_EQ(read(ReadDirection::Next, sifra, seq), Result::Ok);
    EXPECT_EQ(sifra, 520);
    // 49 records, 10 to 490, are left before the gap, so 520 has moved up from number 52 to 50.
    EXPECT_EQ(seq, 50);
    // Key 505 was never in the table. Its marker is handled like that of a deleted record: not
    // found, with the cursor left between the neighbours 490 and 520.
    EXPECT_EQ(table_.engine_.setToMarker(table_.cursor_, marker(505)), Result::RecordNotFound);
    ASSERT_EQ(read(ReadDirection::Prior, sifra, seq), Result::Ok);
    EXPECT_EQ(sifra, 490);
    // Before a marker: next reads that very record, prior the one before it.
    ASSERT_EQ(table_.engine_.setBeforeMarker(table_.cursor_, marker(700)), Result::Ok);
    ASSERT_EQ(read(ReadDirection::Next, sifra, seq), Result::Ok);
    EXPECT_EQ(sifra, 700);
    // The read above moved the cursor onto 700, so it is set before the marker again; otherwise
    // the prior read would not start from the position under test.
    ASSERT_EQ(table_.engine_.setBeforeMarker(table_.cursor_, marker(700)), Result::Ok);
    ASSERT_EQ(read(ReadDirection::Prior, sifra, seq), Result::Ok);
    EXPECT_EQ(sifra, 690);
    // Three bytes are one more than the key takes, so this is no marker of the table at all: an
    // invalid argument, not a record that is missing.
    EXPECT_EQ(table_.engine_.setToMarker(table_.cursor_, PositionMarker{1, 2, 3}), Result::InvalidArgument);
    // Deleting the record that another open deleted already answers not found.
    ASSERT_EQ(table_.engine_.setToMarker(table_.cursor_, marker(800)), Result::Ok);
    GoodsTable other(folder_.file("Robe.db"), false);
    ASSERT_EQ(other.seek(800), Result::Ok);
    ASSERT_EQ(other.engine_.deleteRecord(other.cursor_), Result::Ok);
    // The cursor of `table_` still stands at 800, which the other open has removed. The refused
    // delete must not take a neighbour instead: the next read finds 810 still there, with the
    // cursor in the gap.
    EXPECT_EQ(table_.engine_.deleteRecord(table_.cursor_), Result::RecordNotFound);
    ASSERT_EQ(read(ReadDirection::Next, sifra, seq), Result::Ok);
    EXPECT_EQ(sifra, 810);
}

// Both opens stay open throughout, so `table_` has to notice by itself, at its next call, that the
// files have changed under it.
TEST_F(Positions, ChangesOfAnotherOpenAreSeen)
{
    GoodsTable other(folder_.file("Robe.db"), false);
    ASSERT_EQ(other.openResult_, Result::Ok);
    std::uint32_t count = 0;
    ASSERT_EQ(table_.engine_.recordCount(table_.cursor_, count), Result::Ok);
    EXPECT_EQ(count, 100u);
    ASSERT_EQ(other.insert(15, {"Novo", "kom", 1, 2}), Result::Ok);
    ASSERT_EQ(table_.engine_.recordCount(table_.cursor_, count), Result::Ok);
    EXPECT_EQ(count, 101u);
    ASSERT_EQ(table_.seek(15), Result::Ok);
    // A modify keeps every count: the change count, size and time still show it.
    ASSERT_EQ(other.seek(30), Result::Ok);
    ASSERT_EQ(other.engine_.modifyRecord(other.cursor_, other.record(30, {"Izmenjeno", "m", 3, 4}), true), Result::Ok);
    ASSERT_EQ(table_.seek(30), Result::Ok);
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    ASSERT_EQ(table_.engine_.readRecord(table_.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq), Result::Ok);
    EXPECT_EQ(table_.goods(r).naziv, "Izmenjeno");
    // The insert of 15 moved key 30 from number 3 to 4: the keys begin 10, 15, 20, 30.
    EXPECT_EQ(seq, 4);
    EXPECT_EQ(table_.engine_.reread(table_.cursor_), Result::Ok);
    // The 100 records of the fixture and the inserted 15; the modify replaced a record and added
    // none.
    EXPECT_EQ(table_.keys().size(), 101u);
}

TEST_F(Positions, DuplicateAndBlankKeysWriteNothing)
{
    const std::string db = folder_.file("Robe.db");
    // Both files are compared byte for byte at the end, so a refused change may not touch even a
    // counter in them.
    const auto dbBefore = ReadFile(db);
    const auto pxBefore = ReadFile(folder_.file("Robe.px"));
    EXPECT_EQ(table_.insert(500, {"Dupli", "kom", 1, 1}), Result::KeyViolation);
    ErrorEntry entry;
    bool namesKey = false;
    // The answer can have several error entries, read by index until there are no more. It is
    // enough that one of them names the field and the value of the key that clashed.
    for (int i = 0; table_.engine_.lastErrorEntry(i, entry); ++i)
        namesKey = namesKey || entry.context.find("Sifra = 500") != std::string::npos;
    EXPECT_TRUE(namesKey);
    RecordBuffer blankKey;
    table_.engine_.blankRecord(table_.cursor_, blankKey);
    EXPECT_EQ(table_.engine_.insertRecord(table_.cursor_, blankKey), Result::BlankKey);
    ASSERT_EQ(table_.seek(400), Result::Ok);
    // The cursor is on 400 and the new contents carry key 600, which another record has: a change
    // of key is checked for duplicates as an insert is.
    EXPECT_EQ(table_.engine_.modifyRecord(table_.cursor_, table_.record(600), true), Result::KeyViolation);
    EXPECT_EQ(table_.engine_.modifyRecord(table_.cursor_, blankKey, true), Result::BlankKey);
    EXPECT_EQ(ReadFile(db), dbBefore);
    EXPECT_EQ(ReadFile(folder_.file("Robe.px")), pxBefore);
}

} // namespace
} // namespace velkaro::storage::testing
