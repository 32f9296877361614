// Read bursts and the stepping cursor: every read of a burst sees one committed state (another
// process's change waits for the burst), changes of others are seen at the next burst, a hot
// journal that a killed writer left is rolled back before a burst reads, and the cursor steps
// across blocks in both directions, also where the chain changed under it and it has to find
// its place again by key.
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"
#include "data/storage/format/primary_index_path.h"
#include "support/process_steps.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <random>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

// A record as a read gives it: its key, sequence number and name.
struct Seen {
    int sifra = 0;
    std::int32_t seq = 0;
    std::string naziv;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) { *out << seen.sifra << "@" << seen.seq << " " << seen.naziv; }

ResultCode ReadOne(GoodsTable& table, ReadDirection direction, Seen& seen)
{
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    const ResultCode code = table.engine_.readRecord(table.cursor_, direction, LockMode::NoLock, r, m, seq);
    seen = code == Result::Ok ? Seen{table.sifra(r), seq, table.goods(r).naziv.value_or("")} : Seen{};
    return code;
}

// Every record read onwards from where the cursor is.
std::vector<Seen> ReadOn(GoodsTable& table, ReadDirection direction)
{
    std::vector<Seen> seen;
    Seen one;
    while (ReadOne(table, direction, one) == Result::Ok)
        seen.push_back(one);
    return seen;
}

Goods Named(const std::string& naziv) { return Goods{naziv, "kom", 1.0, 2.0}; }

// What the table holds, by key: its name.
using Model = std::map<int, std::string>;

std::vector<Seen> ExpectedFrom(const Model& model)
{
    std::vector<Seen> seen;
    for (const auto& [sifra, naziv] : model)
        seen.push_back(Seen{sifra, static_cast<std::int32_t>(seen.size() + 1), naziv});
    return seen;
}

// 100 records, keys 10 to 1000 in steps of 10, over three blocks (40 records fill one).
class ReadBursts : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(table_.openResult_, Result::Ok);
        for (int k = 10; k <= 1000; k += 10)
            add(table_, k, "A" + std::to_string(k));
    }

    void add(GoodsTable& on, int sifra, const std::string& naziv)
    {
        ASSERT_EQ(on.insert(sifra, Named(naziv)), Result::Ok) << sifra;
        model_[sifra] = naziv;
    }
    void drop(GoodsTable& on, int sifra)
    {
        ASSERT_EQ(on.seek(sifra), Result::Ok) << sifra;
        ASSERT_EQ(on.engine_.deleteRecord(on.cursor_), Result::Ok) << sifra;
        model_.erase(sifra);
    }
    void rename(GoodsTable& on, int sifra, const std::string& naziv)
    {
        ASSERT_EQ(on.seek(sifra), Result::Ok) << sifra;
        ASSERT_EQ(on.engine_.modifyRecord(on.cursor_, on.record(sifra, Named(naziv)), true), Result::Ok) << sifra;
        model_[sifra] = naziv;
    }

    ResultCode begin() { return table_.engine_.beginReadBurst(table_.cursor_); }
    ResultCode end() { return table_.engine_.endReadBurst(table_.cursor_); }

    MemoryFolder folder_;
    std::string db_ = folder_.file("Robe.db");
    GoodsTable table_{db_};
    Model model_;
};

TEST_F(ReadBursts, SteppingAcrossBlocksFollowsTheKeyOrderBothWays)
{
    // The first block emptied too: stepping back from the second block's first record ends
    // the table there.
    for (int k = 10; k <= 400; k += 10)
        drop(table_, k);
    add(table_, 5, "A5");
    drop(table_, 5);
    for (const bool inBurst : {false, true}) {
        SCOPED_TRACE(inBurst ? "in a burst" : "outside a burst");
        if (inBurst) {
            ASSERT_EQ(begin(), Result::Ok);
        }
        const std::vector<Seen> expected = ExpectedFrom(model_);
        table_.engine_.setToBegin(table_.cursor_);
        EXPECT_EQ(ReadOn(table_, ReadDirection::Next), expected);
        table_.engine_.setToEnd(table_.cursor_);
        std::vector<Seen> backwards = ReadOn(table_, ReadDirection::Prior);
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(backwards, expected);

        // A random walk from the first record, one step at a time, past both ends and back.
        std::mt19937 random(inBurst ? 7 : 11);
        table_.engine_.setToBegin(table_.cursor_);
        int at = -1; // index into `expected`; -1 before the first, size() after the last
        const int size = static_cast<int>(expected.size());
        for (int step = 0; step < 600; ++step) {
            const bool forward = random() % 2 == 0;
            Seen seen;
            const ResultCode code = ReadOne(table_, forward ? ReadDirection::Next : ReadDirection::Prior, seen);
            at = std::clamp(at + (forward ? 1 : -1), -1, size);
            if (at == -1 || at == size) {
                ASSERT_EQ(code, at == -1 ? Result::BeginningOfTable : Result::EndOfTable) << "step " << step;
            } else {
                ASSERT_EQ(code, Result::Ok) << "step " << step;
                ASSERT_EQ(seen, expected[static_cast<std::size_t>(at)]) << "step " << step;
                Seen current;
                ASSERT_EQ(ReadOne(table_, ReadDirection::Current, current), Result::Ok);
                ASSERT_EQ(current, seen);
            }
        }
        if (inBurst) {
            ASSERT_EQ(end(), Result::Ok);
        }
    }
}

TEST_F(ReadBursts, AnotherOpensChangesAreSeenAtTheNextBurstWhereTheCursorFindsItsPlaceByKey)
{
    ASSERT_EQ(begin(), Result::Ok);
    table_.engine_.setToBegin(table_.cursor_);
    Seen seen;
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(ReadOne(table_, ReadDirection::Next, seen), Result::Ok);
    ASSERT_EQ(seen, (Seen{400, 40, "A400"})); // the last record of the first block
    ASSERT_EQ(end(), Result::Ok);

    GoodsTable other(db_, false);
    ASSERT_EQ(other.openResult_, Result::Ok);
    for (int k = 11; k <= 16; ++k) // the first block is full: it splits
        add(other, k, "B" + std::to_string(k));
    drop(other, 410);
    rename(other, 420, "C420"); // keeps every count of the header but the change count

    ASSERT_EQ(begin(), Result::Ok);
    ASSERT_EQ(ReadOne(table_, ReadDirection::Next, seen), Result::Ok);
    EXPECT_EQ(seen, (Seen{420, 47, "C420"}));
    ASSERT_EQ(ReadOne(table_, ReadDirection::Prior, seen), Result::Ok);
    EXPECT_EQ(seen, (Seen{400, 46, "A400"}));
    ASSERT_EQ(table_.engine_.setToSequenceNumber(table_.cursor_, 2), Result::Ok);
    const std::vector<Seen> all = ExpectedFrom(model_);
    EXPECT_EQ(ReadOn(table_, ReadDirection::Next), std::vector<Seen>(all.begin() + 2, all.end()));
    ASSERT_EQ(end(), Result::Ok);

    // Outside a burst every read looks for itself, as before.
    ASSERT_EQ(table_.seek(900), Result::Ok);
    drop(other, 910);
    ASSERT_EQ(ReadOne(table_, ReadDirection::Next, seen), Result::Ok);
    EXPECT_EQ(seen.sifra, 920);
}

TEST_F(ReadBursts, NestingAChangeInsideAndAFailedBegin)
{
    EXPECT_EQ(end(), Result::InvalidArgument) << "no burst is open";
    ASSERT_EQ(begin(), Result::Ok);
    ASSERT_EQ(begin(), Result::Ok);
    ASSERT_EQ(table_.seek(500), Result::Ok);
    // A change through the cursor inside the burst: the reads after it see it.
    add(table_, 495, "D495");
    Seen seen;
    ASSERT_EQ(ReadOne(table_, ReadDirection::Prior, seen), Result::Ok);
    EXPECT_EQ(seen, (Seen{490, 49, "A490"}));
    ASSERT_EQ(ReadOne(table_, ReadDirection::Next, seen), Result::Ok);
    EXPECT_EQ(seen, (Seen{495, 50, "D495"}));
    EXPECT_EQ(end(), Result::Ok);
    EXPECT_EQ(end(), Result::Ok);
    EXPECT_EQ(end(), Result::InvalidArgument);

    // A burst that cannot take the table lock opens nothing; the reads go on by themselves.
    MemoryFolder other;
    const std::string copy = other.file("Robe.db");
    fs::copy_file(db_, copy);
    fs::copy_file(PrimaryIndexPath(db_), PrimaryIndexPath(copy));
    FaultInjectingFileSystem faults(ThePosixFileSystem());
    GoodsTable failing(copy, false, OpenMode::ReadOnly, &faults);
    ASSERT_EQ(failing.openResult_, Result::Ok);
    faults.failAfter(0);
    EXPECT_EQ(failing.engine_.beginReadBurst(failing.cursor_), Result::ReadError);
    faults.failAfter(-1);
    EXPECT_EQ(failing.engine_.endReadBurst(failing.cursor_), Result::InvalidArgument);
    EXPECT_EQ(failing.keys().size(), model_.size());
}

TEST_F(ReadBursts, AnotherProcessesChangeWaitsForTheBurstAndIsSeenAtTheNext)
{
    velkaro::test::ProcessSteps toParent;
    velkaro::test::ProcessSteps toChild;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Opens first (an open for writing may put the index right, which is a change).
        GoodsTable other(db_, false);
        if (other.openResult_ != Result::Ok)
            _exit(2);
        toParent.tell('o');
        if (toChild.next(30000) != 'g')
            _exit(3);
        toParent.tell('t');
        if (other.insert(505, Named("E505")) != Result::Ok || other.seek(600) != Result::Ok
            || other.engine_.modifyRecord(other.cursor_, other.record(600, Named("E600")), true) != Result::Ok)
            _exit(4);
        toParent.tell('d');
        _exit(0);
    }
    ASSERT_EQ(toParent.next(30000), 'o');
    const std::vector<Seen> before = ExpectedFrom(model_);

    ASSERT_EQ(begin(), Result::Ok);
    table_.engine_.setToBegin(table_.cursor_);
    std::vector<Seen> seen;
    Seen one;
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(ReadOne(table_, ReadDirection::Next, one), Result::Ok);
        seen.push_back(one);
    }
    // Changes of this open inside the burst give the hold up for the change only: a single
    // change, and a transaction, inside which a burst begins too.
    rename(table_, 300, "A300");
    ASSERT_EQ(table_.engine_.beginTransaction(table_.cursor_), Result::Ok);
    rename(table_, 310, "A310");
    ASSERT_EQ(begin(), Result::Ok);
    ASSERT_EQ(ReadOne(table_, ReadDirection::Next, one), Result::Ok);
    EXPECT_EQ(one, (Seen{320, 32, "A320"}));
    ASSERT_EQ(end(), Result::Ok);
    ASSERT_EQ(table_.engine_.commitTransaction(table_.cursor_), Result::Ok);
    ASSERT_EQ(table_.seek(300), Result::Ok);
    toChild.tell('g');
    ASSERT_EQ(toParent.next(30000), 't');
    // Time enough for the other process to finish its change, were it not kept waiting.
    EXPECT_EQ(toParent.next(400), 0) << "the other process changed the table during the burst";
    const std::vector<Seen> rest = ReadOn(table_, ReadDirection::Next);
    seen.insert(seen.end(), rest.begin(), rest.end());
    EXPECT_EQ(seen, before) << "one burst, one state";
    ASSERT_EQ(end(), Result::Ok);

    EXPECT_EQ(toParent.next(30000), 'd');
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    model_[505] = "E505";
    model_[600] = "E600";
    ASSERT_EQ(begin(), Result::Ok);
    table_.engine_.setToBegin(table_.cursor_);
    EXPECT_EQ(ReadOn(table_, ReadDirection::Next), ExpectedFrom(model_));
    ASSERT_EQ(end(), Result::Ok);
}

// A writer killed at every call of a change in turn, while this open stays open: the next
// burst rolls a journal it finds back before it reads, and reads the table as it was before
// the change; without a journal, before or after it, never a mix.
TEST(ReadBurstsAfterACrash, AHotJournalIsRolledBackBeforeABurstReads)
{
    MemoryFolder folder;
    const std::string pristine = folder.file("Pristine.db");
    Model before;
    {
        GoodsTable table(pristine);
        ASSERT_EQ(table.openResult_, Result::Ok);
        for (int k = 2; k <= 160; k += 2) {
            ASSERT_EQ(table.insert(k, Named("A" + std::to_string(k))), Result::Ok);
            before[k] = "A" + std::to_string(k);
        }
    }
    Model after = before;
    after[41] = "N41"; // splits a full block
    const std::string db = folder.file("Robe.db");
    for (const OpenMode mode : {OpenMode::ReadWrite, OpenMode::ReadOnly}) {
        SCOPED_TRACE(mode == OpenMode::ReadWrite ? "read and write" : "read only");
        int kills = 0;
        int rolledBack = 0;
        bool finished = false;
        for (long calls = 0; calls < 100 && !finished; ++calls) {
            fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
            fs::copy_file(PrimaryIndexPath(pristine), PrimaryIndexPath(db), fs::copy_options::overwrite_existing);
            GoodsTable reader(db, false, mode);
            ASSERT_EQ(reader.openResult_, Result::Ok);
            ASSERT_EQ(reader.keys().size(), before.size());
            ASSERT_NO_FATAL_FAILURE(RunInChildStoppedAfter(
                db, calls, [](GoodsTable& writer) { return writer.insert(41, Named("N41")); }, finished));
            if (!finished)
                ++kills;
            const bool hot = HasJournal(db);
            ASSERT_EQ(reader.engine_.beginReadBurst(reader.cursor_), Result::Ok) << "killed at call " << calls + 1;
            EXPECT_FALSE(HasJournal(db)) << "killed at call " << calls + 1;
            reader.engine_.setToBegin(reader.cursor_);
            Model seen;
            RecordBuffer r;
            PositionMarker m;
            std::int32_t seq = 0;
            while (reader.engine_.readRecord(reader.cursor_, ReadDirection::Next, LockMode::NoLock, r, m, seq) == Result::Ok)
                seen[reader.sifra(r)] = reader.goods(r).naziv.value_or("");
            ASSERT_EQ(reader.engine_.endReadBurst(reader.cursor_), Result::Ok);
            if (hot) {
                ++rolledBack;
                EXPECT_EQ(seen, before) << "killed at call " << calls + 1 << " with the journal in place";
            } else {
                EXPECT_TRUE(seen == before || seen == after) << "killed at call " << calls + 1 << ": a mix";
            }
            if (finished) {
                EXPECT_EQ(seen, after);
            }
            const std::vector<check::Problem> problems = check::CheckTable(db).problems;
            EXPECT_TRUE(problems.empty()) << "killed at call " << calls + 1 << ": " << problems.front().line();
        }
        EXPECT_TRUE(finished);
        EXPECT_GE(kills, 8);
        EXPECT_GE(rolledBack, 4) << "kills with the journal written and the table not yet whole";
        std::printf("[ kills    ] %d kills, %d hot journals rolled back by a burst\n", kills, rolledBack);
    }
}

// A block another program damaged after this open had checked and kept it: the change shows
// in the file's stamp, so the next burst reads the block again and checks it again.
TEST_F(ReadBursts, ABlockDamagedAfterItWasCheckedIsCaughtAtTheNextBurst)
{
    ASSERT_EQ(begin(), Result::Ok);
    EXPECT_EQ(table_.keys().size(), 100u);
    ASSERT_EQ(end(), Result::Ok);
    // Swaps the keys of the first two records of the table's first block.
    std::vector<std::uint8_t> bytes = ReadFile(db_);
    const std::size_t recordSize = U16(bytes, 0x00);
    const std::size_t headerSize = U16(bytes, 0x02);
    const std::size_t blockSize = std::size_t{bytes.at(0x05)} * 1024;
    const std::size_t first = headerSize + (U16(bytes, 0x0E) - 1u) * blockSize;
    std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(first + 6),
                     bytes.begin() + static_cast<std::ptrdiff_t>(first + 8),
                     bytes.begin() + static_cast<std::ptrdiff_t>(first + 6 + recordSize));
    WriteFile(db_, bytes);
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}}; // a time of its own, however coarse the clock
    ASSERT_EQ(utimensat(AT_FDCWD, db_.c_str(), times, 0), 0);
    ASSERT_EQ(begin(), Result::Ok);
    table_.engine_.setToBegin(table_.cursor_);
    Seen seen;
    EXPECT_EQ(ReadOne(table_, ReadDirection::Next, seen), Result::CorruptBlock);
    ASSERT_EQ(end(), Result::Ok);
}

} // namespace
} // namespace velkaro::storage::testing
