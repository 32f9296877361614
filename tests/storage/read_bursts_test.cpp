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
    const ResultCode code = table.engine.readRecord(table.cursor, direction, LockMode::NoLock, r, m, seq);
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
        ASSERT_EQ(table.openResult, Result::Ok);
        for (int k = 10; k <= 1000; k += 10)
            add(table, k, "A" + std::to_string(k));
    }

    void add(GoodsTable& on, int sifra, const std::string& naziv)
    {
        ASSERT_EQ(on.insert(sifra, Named(naziv)), Result::Ok) << sifra;
        model[sifra] = naziv;
    }
    void drop(GoodsTable& on, int sifra)
    {
        ASSERT_EQ(on.seek(sifra), Result::Ok) << sifra;
        ASSERT_EQ(on.engine.deleteRecord(on.cursor), Result::Ok) << sifra;
        model.erase(sifra);
    }
    void rename(GoodsTable& on, int sifra, const std::string& naziv)
    {
        ASSERT_EQ(on.seek(sifra), Result::Ok) << sifra;
        ASSERT_EQ(on.engine.modifyRecord(on.cursor, on.record(sifra, Named(naziv)), true), Result::Ok) << sifra;
        model[sifra] = naziv;
    }

    ResultCode begin() { return table.engine.beginReadBurst(table.cursor); }
    ResultCode end() { return table.engine.endReadBurst(table.cursor); }

    TempFolder folder;
    std::string db = folder.file("Robe.db");
    GoodsTable table{db};
    Model model;
};

TEST_F(ReadBursts, SteppingAcrossBlocksFollowsTheKeyOrderBothWays)
{
    // The first block emptied too: stepping back from the second block's first record ends
    // the table there.
    for (int k = 10; k <= 400; k += 10)
        drop(table, k);
    add(table, 5, "A5");
    drop(table, 5);
    for (const bool inBurst : {false, true}) {
        SCOPED_TRACE(inBurst ? "in a burst" : "outside a burst");
        if (inBurst) {
            ASSERT_EQ(begin(), Result::Ok);
        }
        const std::vector<Seen> expected = ExpectedFrom(model);
        table.engine.setToBegin(table.cursor);
        EXPECT_EQ(ReadOn(table, ReadDirection::Next), expected);
        table.engine.setToEnd(table.cursor);
        std::vector<Seen> backwards = ReadOn(table, ReadDirection::Prior);
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(backwards, expected);

        // A random walk from the first record, one step at a time, past both ends and back.
        std::mt19937 random(inBurst ? 7 : 11);
        table.engine.setToBegin(table.cursor);
        int at = -1; // index into `expected`; -1 before the first, size() after the last
        const int size = static_cast<int>(expected.size());
        for (int step = 0; step < 600; ++step) {
            const bool forward = random() % 2 == 0;
            Seen seen;
            const ResultCode code = ReadOne(table, forward ? ReadDirection::Next : ReadDirection::Prior, seen);
            at = std::clamp(at + (forward ? 1 : -1), -1, size);
            if (at == -1 || at == size) {
                ASSERT_EQ(code, at == -1 ? Result::BeginningOfTable : Result::EndOfTable) << "step " << step;
            } else {
                ASSERT_EQ(code, Result::Ok) << "step " << step;
                ASSERT_EQ(seen, expected[static_cast<std::size_t>(at)]) << "step " << step;
                Seen current;
                ASSERT_EQ(ReadOne(table, ReadDirection::Current, current), Result::Ok);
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
    table.engine.setToBegin(table.cursor);
    Seen seen;
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(ReadOne(table, ReadDirection::Next, seen), Result::Ok);
    ASSERT_EQ(seen, (Seen{400, 40, "A400"})); // the last record of the first block
    ASSERT_EQ(end(), Result::Ok);

    GoodsTable other(db, false);
    ASSERT_EQ(other.openResult, Result::Ok);
    for (int k = 11; k <= 16; ++k) // the first block is full: it splits
        add(other, k, "B" + std::to_string(k));
    drop(other, 410);
    rename(other, 420, "C420"); // keeps every count of the header but the change count

    ASSERT_EQ(begin(), Result::Ok);
    ASSERT_EQ(ReadOne(table, ReadDirection::Next, seen), Result::Ok);
    EXPECT_EQ(seen, (Seen{420, 47, "C420"}));
    ASSERT_EQ(ReadOne(table, ReadDirection::Prior, seen), Result::Ok);
    EXPECT_EQ(seen, (Seen{400, 46, "A400"}));
    ASSERT_EQ(table.engine.setToSequenceNumber(table.cursor, 2), Result::Ok);
    const std::vector<Seen> all = ExpectedFrom(model);
    EXPECT_EQ(ReadOn(table, ReadDirection::Next), std::vector<Seen>(all.begin() + 2, all.end()));
    ASSERT_EQ(end(), Result::Ok);

    // Outside a burst every read looks for itself, as before.
    ASSERT_EQ(table.seek(900), Result::Ok);
    drop(other, 910);
    ASSERT_EQ(ReadOne(table, ReadDirection::Next, seen), Result::Ok);
    EXPECT_EQ(seen.sifra, 920);
}

TEST_F(ReadBursts, NestingAChangeInsideAndAFailedBegin)
{
    EXPECT_EQ(end(), Result::InvalidArgument) << "no burst is open";
    ASSERT_EQ(begin(), Result::Ok);
    ASSERT_EQ(begin(), Result::Ok);
    ASSERT_EQ(table.seek(500), Result::Ok);
    // A change through the cursor inside the burst: the reads after it see it.
    add(table, 495, "D495");
    Seen seen;
    ASSERT_EQ(ReadOne(table, ReadDirection::Prior, seen), Result::Ok);
    EXPECT_EQ(seen, (Seen{490, 49, "A490"}));
    ASSERT_EQ(ReadOne(table, ReadDirection::Next, seen), Result::Ok);
    EXPECT_EQ(seen, (Seen{495, 50, "D495"}));
    EXPECT_EQ(end(), Result::Ok);
    EXPECT_EQ(end(), Result::Ok);
    EXPECT_EQ(end(), Result::InvalidArgument);

    // A burst that cannot take the table lock opens nothing; the reads go on by themselves.
    TempFolder other;
    const std::string copy = other.file("Robe.db");
    fs::copy_file(db, copy);
    fs::copy_file(PrimaryIndexPath(db), PrimaryIndexPath(copy));
    FaultInjectingFileSystem faults(ThePosixFileSystem());
    GoodsTable failing(copy, false, OpenMode::ReadOnly, &faults);
    ASSERT_EQ(failing.openResult, Result::Ok);
    faults.failAfter(0);
    EXPECT_EQ(failing.engine.beginReadBurst(failing.cursor), Result::ReadError);
    faults.failAfter(-1);
    EXPECT_EQ(failing.engine.endReadBurst(failing.cursor), Result::InvalidArgument);
    EXPECT_EQ(failing.keys().size(), model.size());
}

TEST_F(ReadBursts, AnotherProcessesChangeWaitsForTheBurstAndIsSeenAtTheNext)
{
    velkaro::test::ProcessSteps toParent;
    velkaro::test::ProcessSteps toChild;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Opens first (an open for writing may put the index right, which is a change).
        GoodsTable other(db, false);
        if (other.openResult != Result::Ok)
            _exit(2);
        toParent.tell('o');
        if (toChild.next(30000) != 'g')
            _exit(3);
        toParent.tell('t');
        if (other.insert(505, Named("E505")) != Result::Ok || other.seek(600) != Result::Ok
            || other.engine.modifyRecord(other.cursor, other.record(600, Named("E600")), true) != Result::Ok)
            _exit(4);
        toParent.tell('d');
        _exit(0);
    }
    ASSERT_EQ(toParent.next(30000), 'o');
    const std::vector<Seen> before = ExpectedFrom(model);

    ASSERT_EQ(begin(), Result::Ok);
    table.engine.setToBegin(table.cursor);
    std::vector<Seen> seen;
    Seen one;
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(ReadOne(table, ReadDirection::Next, one), Result::Ok);
        seen.push_back(one);
    }
    // Changes of this open inside the burst give the hold up for the change only: a single
    // change, and a transaction, inside which a burst begins too.
    rename(table, 300, "A300");
    ASSERT_EQ(table.engine.beginTransaction(table.cursor), Result::Ok);
    rename(table, 310, "A310");
    ASSERT_EQ(begin(), Result::Ok);
    ASSERT_EQ(ReadOne(table, ReadDirection::Next, one), Result::Ok);
    EXPECT_EQ(one, (Seen{320, 32, "A320"}));
    ASSERT_EQ(end(), Result::Ok);
    ASSERT_EQ(table.engine.commitTransaction(table.cursor), Result::Ok);
    ASSERT_EQ(table.seek(300), Result::Ok);
    toChild.tell('g');
    ASSERT_EQ(toParent.next(30000), 't');
    // Time enough for the other process to finish its change, were it not kept waiting.
    EXPECT_EQ(toParent.next(400), 0) << "the other process changed the table during the burst";
    const std::vector<Seen> rest = ReadOn(table, ReadDirection::Next);
    seen.insert(seen.end(), rest.begin(), rest.end());
    EXPECT_EQ(seen, before) << "one burst, one state";
    ASSERT_EQ(end(), Result::Ok);

    EXPECT_EQ(toParent.next(30000), 'd');
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    model[505] = "E505";
    model[600] = "E600";
    ASSERT_EQ(begin(), Result::Ok);
    table.engine.setToBegin(table.cursor);
    EXPECT_EQ(ReadOn(table, ReadDirection::Next), ExpectedFrom(model));
    ASSERT_EQ(end(), Result::Ok);
}

// A writer killed at every call of a change in turn, while this open stays open: the next
// burst rolls a journal it finds back before it reads, and reads the table as it was before
// the change; without a journal, before or after it, never a mix.
TEST(ReadBurstsAfterACrash, AHotJournalIsRolledBackBeforeABurstReads)
{
    TempFolder folder;
    const std::string pristine = folder.file("Pristine.db");
    Model before;
    {
        GoodsTable table(pristine);
        ASSERT_EQ(table.openResult, Result::Ok);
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
            ASSERT_EQ(reader.openResult, Result::Ok);
            ASSERT_EQ(reader.keys().size(), before.size());
            ASSERT_NO_FATAL_FAILURE(RunInChildStoppedAfter(
                db, calls, [](GoodsTable& writer) { return writer.insert(41, Named("N41")); }, finished));
            if (!finished)
                ++kills;
            const bool hot = HasJournal(db);
            ASSERT_EQ(reader.engine.beginReadBurst(reader.cursor), Result::Ok) << "killed at call " << calls + 1;
            EXPECT_FALSE(HasJournal(db)) << "killed at call " << calls + 1;
            reader.engine.setToBegin(reader.cursor);
            Model seen;
            RecordBuffer r;
            PositionMarker m;
            std::int32_t seq = 0;
            while (reader.engine.readRecord(reader.cursor, ReadDirection::Next, LockMode::NoLock, r, m, seq) == Result::Ok)
                seen[reader.sifra(r)] = reader.goods(r).naziv.value_or("");
            ASSERT_EQ(reader.engine.endReadBurst(reader.cursor), Result::Ok);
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
    EXPECT_EQ(table.keys().size(), 100u);
    ASSERT_EQ(end(), Result::Ok);
    // Swaps the keys of the first two records of the table's first block.
    std::vector<std::uint8_t> bytes = ReadFile(db);
    const std::size_t recordSize = U16(bytes, 0x00);
    const std::size_t headerSize = U16(bytes, 0x02);
    const std::size_t blockSize = std::size_t{bytes.at(0x05)} * 1024;
    const std::size_t first = headerSize + (U16(bytes, 0x0E) - 1u) * blockSize;
    std::swap_ranges(bytes.begin() + static_cast<std::ptrdiff_t>(first + 6),
                     bytes.begin() + static_cast<std::ptrdiff_t>(first + 8),
                     bytes.begin() + static_cast<std::ptrdiff_t>(first + 6 + recordSize));
    WriteFile(db, bytes);
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}}; // a time of its own, however coarse the clock
    ASSERT_EQ(utimensat(AT_FDCWD, db.c_str(), times, 0), 0);
    ASSERT_EQ(begin(), Result::Ok);
    table.engine.setToBegin(table.cursor);
    Seen seen;
    EXPECT_EQ(ReadOne(table, ReadDirection::Next, seen), Result::CorruptBlock);
    ASSERT_EQ(end(), Result::Ok);
}

} // namespace
} // namespace velkaro::storage::testing
