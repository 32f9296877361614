// Crash safety: a child process changes the table and is killed (SIGKILL) part way, either
// by the file layer at every change call in turn (each write, flush, truncation, creation,
// removal and folder flush of one change) or by the parent at a random moment of a loop of
// posts and deletes, once the child has reported a completed change. After every kill the
// table reopens (which rolls back a hot journal), the independent checker finds both files
// valid, and the records are exactly those before the change under way or after it, never a
// mix. Damaged journals are recognised and discarded.
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"
#include "data/storage/file_io.h"
#include "data/storage/format/primary_index_path.h"

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

// Records as (Sifra -> Naziv and Kolicina), read through a fresh open (which rolls back).
using Contents = std::map<int, std::pair<std::string, double>>;

Contents ContentsOf(const std::string& db, ResultCode* openResult = nullptr)
{
    GoodsTable table(db, false);
    if (openResult)
        *openResult = table.openResult_;
    Contents contents;
    if (table.openResult_ != Result::Ok)
        return contents;
    table.engine_.setToBegin(table.cursor_);
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    while (table.engine_.readRecord(table.cursor_, ReadDirection::Next, LockMode::NoLock, r, m, seq) == Result::Ok) {
        const Goods g = table.goods(r);
        contents[table.sifra(r)] = {g.naziv.value_or(""), g.kolicina.value_or(0)};
    }
    return contents;
}

std::string Describe(const Contents& contents)
{
    std::ostringstream out;
    for (const auto& [key, value] : contents)
        out << key << ' ';
    return out.str();
}

void CopyTable(const std::string& fromDb, const std::string& toDb)
{
    fs::copy_file(fromDb, toDb, fs::copy_options::overwrite_existing);
    fs::copy_file(PrimaryIndexPath(fromDb), PrimaryIndexPath(toDb), fs::copy_options::overwrite_existing);
    fs::remove(toDb + "-journal");
}

Goods Article(int n) { return Goods{"Artikal " + std::to_string(n), "kom", double(n), 2.5}; }

// One kind of change: how to make the table before it, and the change itself.
struct ChangeKind {
    const char* name;
    std::function<void(GoodsTable&)> prepare;
    std::function<ResultCode(GoodsTable&)> change;
};

void InsertAll(GoodsTable& table, int from, int to, int step)
{
    for (int k = from; k <= to; k += step)
        ASSERT_EQ(table.insert(k, Article(k)), Result::Ok) << k;
}

// A goods record takes 51 bytes, so a 2 KiB block holds 40.
const std::vector<ChangeKind>& ChangeKinds()
{
    static const std::vector<ChangeKind> kinds = {
        {"InsertIntoABlock", [](GoodsTable& t) { InsertAll(t, 10, 100, 10); },
         [](GoodsTable& t) { return t.insert(55, Article(55)); }},
        {"SplitAFullBlock", [](GoodsTable& t) { InsertAll(t, 2, 160, 2); },
         [](GoodsTable& t) { return t.insert(41, Article(41)); }},
        {"ChainANewBlock", [](GoodsTable& t) { InsertAll(t, 2, 80, 2); },
         [](GoodsTable& t) { return t.insert(100, Article(100)); }},
        {"FreeABlock", [](GoodsTable& t) { InsertAll(t, 2, 82, 2); },
         [](GoodsTable& t) { return t.remove(82); }},
        {"EmptyBlockOne",
         [](GoodsTable& t) {
             InsertAll(t, 2, 90, 2);
             for (int k = 4; k <= 80; k += 2)
                 ASSERT_EQ(t.remove(k), Result::Ok);
         },
         [](GoodsTable& t) { return t.remove(2); }},
        {"ModifyChangingTheKey", [](GoodsTable& t) { InsertAll(t, 2, 100, 2); },
         [](GoodsTable& t) { return t.modify(4, 99, Article(99)); }},
        {"ModifyInPlace", [](GoodsTable& t) { InsertAll(t, 2, 60, 2); },
         [](GoodsTable& t) { return t.modify(30, 30, Goods{"Promenjeno", "kg", 7.0, 1.0}); }},
        {"DeleteTheLastRecord", [](GoodsTable& t) { InsertAll(t, 5, 5, 1); },
         [](GoodsTable& t) { return t.remove(5); }},
    };
    return kinds;
}

void PrintTo(const ChangeKind& kind, std::ostream* out) { *out << kind.name; }

class KillAtEveryCall : public ::testing::TestWithParam<ChangeKind> {};

// What killing a change at each of its file calls in turn left behind.
struct KillTally {
    int kills = 0;
    int keptBefore = 0;          // kills after which the table was as before the change
    long callsOfTheChange = -1;  // the change's file calls, once a run completed it
};

// Runs `change` on copies of `pristine` in child processes, each stopped (SIGKILL) at one more
// file call than the last, until a run completes. After every run the table opens, has no
// journal left, passes the checker and holds exactly `before` or `after`. `what` names the
// change in messages.
void KillAtEachCall(const std::string& pristine, const std::string& db, const std::function<ResultCode(GoodsTable&)>& change,
                    const Contents& before, const Contents& after, const char* what, KillTally& tally,
                    const std::function<ResultCode(GoodsTable&)>& earlier = {})
{
    for (long calls = 0; calls < 100 && tally.callsOfTheChange < 0; ++calls) {
        CopyTable(pristine, db);
        bool completed = false;
        ASSERT_NO_FATAL_FAILURE(RunInChildStoppedAfter(db, calls, change, completed, earlier)) << "the " << what;
        if (completed)
            tally.callsOfTheChange = calls;
        else
            ++tally.kills;
        ResultCode opened = Result::Ok;
        const Contents now = ContentsOf(db, &opened);
        ASSERT_EQ(opened, Result::Ok) << "killed at call " << calls + 1;
        EXPECT_FALSE(HasJournal(db)) << "killed at call " << calls + 1;
        const std::vector<check::Problem> problems = check::CheckTable(db).problems;
        EXPECT_TRUE(problems.empty()) << "killed at call " << calls + 1 << ": " << problems.front().line();
        if (now == before)
            ++tally.keptBefore;
        else
            EXPECT_EQ(now, after) << "killed at call " << calls + 1 << ": neither before nor after the " << what << ": "
                                  << Describe(now);
    }
}

// What `change` leaves in `after` when it runs to its end, undisturbed, on a copy `done` of
// `pristine`.
void ContentsAfter(const std::string& pristine, const std::string& done,
                   const std::function<ResultCode(GoodsTable&)>& change, Contents& after)
{
    CopyTable(pristine, done);
    {
        GoodsTable table(done, false);
        ASSERT_EQ(change(table), Result::Ok);
    }
    after = ContentsOf(done);
}

TEST_P(KillAtEveryCall, LeavesTheTableBeforeOrAfterTheChange)
{
    const ChangeKind& kind = GetParam();
    MemoryFolder folder;
    const std::string pristine = folder.file("Pristine.db");
    {
        GoodsTable table(pristine);
        ASSERT_EQ(table.openResult_, Result::Ok);
        kind.prepare(table);
    }
    const Contents before = ContentsOf(pristine);
    const std::string done = folder.file("Done.db");
    Contents after;
    ASSERT_NO_FATAL_FAILURE(ContentsAfter(pristine, done, kind.change, after));
    ASSERT_NE(before, after);

    KillTally tally;
    ASSERT_NO_FATAL_FAILURE(
        KillAtEachCall(pristine, folder.file("Robe.db"), kind.change, before, after, "change", tally));
    const auto& [kills, keptBefore, callsOfTheChange] = tally;
    ASSERT_GT(callsOfTheChange, 0) << "the change never completed";
    RecordProperty("kills", kills);
    std::printf("[ kills    ] %s: %d kills over %ld change calls, %d left the table as before\n", kind.name, kills,
                callsOfTheChange, keptBefore);
    // Zeroing the journal's mark (one durable write) is the commit point; only the commit
    // token (commit_token.h) is written after it. Every kill up to the commit point leaves the table as it was (rolled
    // back, or never touched); the kill at the token's write leaves the change done.
    EXPECT_EQ(keptBefore, kills - 1);
    EXPECT_GE(kills, 8) << "journal, flushes and the writes in place of both files";
}

INSTANTIATE_TEST_SUITE_P(Changes, KillAtEveryCall, ::testing::ValuesIn(ChangeKinds()),
                         [](const ::testing::TestParamInfo<ChangeKind>& info) { return std::string(info.param.name); });

// A change after the first of an open writes its journal into the file the first one made and
// ended at its commit point; one after that file was replaced or removed under the open makes
// a new journal. Killed at every change call of that later change, each leaves the table as
// before or after it.
TEST(KillAtEveryCallOfALaterChange, LeavesTheTableBeforeOrAfterIt)
{
    using Work = std::function<ResultCode(GoodsTable&)>;
    auto then = [](Work first, Work second) -> Work {
        return [=](GoodsTable& t) {
            const ResultCode r = first(t);
            return r == Result::Ok ? second(t) : r;
        };
    };
    const Work insert41 = [](GoodsTable& t) { return t.insert(41, Article(41)); };
    // The open keeps its journal file open, so the new file is another inode.
    const Work replaceTheJournal = [](GoodsTable& t) {
        const std::string journal = t.path_ + "-journal";
        fs::remove(journal);
        WriteFile(journal, {});
        return Result::Ok;
    };
    const Work removeTheJournal = [](GoodsTable& t) {
        fs::remove(t.path_ + "-journal");
        return Result::Ok;
    };
    const struct {
        const char* name;
        Work earlier;
        Work change;
    } cases[] = {
        {"the second change of an open", insert41, [](GoodsTable& t) { return t.insert(121, Article(121)); }},
        {"the third change of an open", then(insert41, [](GoodsTable& t) { return t.remove(30); }),
         [](GoodsTable& t) { return t.modify(50, 161, Article(161)); }},
        {"a change after the journal was replaced", then(insert41, replaceTheJournal),
         [](GoodsTable& t) { return t.insert(121, Article(121)); }},
        {"a change after the journal was removed", then(insert41, removeTheJournal),
         [](GoodsTable& t) { return t.remove(30); }},
    };
    MemoryFolder folder;
    const std::string pristine = folder.file("Pristine.db");
    {
        GoodsTable table(pristine);
        ASSERT_EQ(table.openResult_, Result::Ok);
        InsertAll(table, 2, 160, 2);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Contents before;
        Contents after;
        ASSERT_NO_FATAL_FAILURE(ContentsAfter(pristine, folder.file("Before.db"), c.earlier, before));
        ASSERT_NO_FATAL_FAILURE(ContentsAfter(pristine, folder.file("After.db"), then(c.earlier, c.change), after));
        ASSERT_NE(before, after);
        KillTally tally;
        ASSERT_NO_FATAL_FAILURE(
            KillAtEachCall(pristine, folder.file("Robe.db"), c.change, before, after, c.name, tally, c.earlier));
        ASSERT_GT(tally.callsOfTheChange, 0) << "the change never completed";
        std::printf("[ kills    ] %s: %d kills over %ld change calls, %d left the table as before\n", c.name,
                    tally.kills, tally.callsOfTheChange, tally.keptBefore);
        EXPECT_EQ(tally.keptBefore, tally.kills - 1);
        EXPECT_GE(tally.kills, 6) << "journal, its flush, the writes in place, their flush, the commit point";
    }
}

// The child's log of one change: "I <n> <op> <key> <new key>" before it, "D <n>" after it.
struct LoggedChange {
    char op = 0; // 'i' insert, 'm' modify, 'd' delete
    int key = 0;
    int newKey = 0;
    double value = 0;
};

void ApplyChange(Contents& contents, const LoggedChange& change)
{
    switch (change.op) {
    case 'i': contents[change.key] = {"Artikal " + std::to_string(change.key), change.value}; break;
    case 'd': contents.erase(change.key); break;
    case 'm':
        contents.erase(change.key);
        contents[change.newKey] = {"Izmena " + std::to_string(change.newKey), change.value};
        break;
    }
}

// Posts and deletes in a loop until killed, logging each change's intent and completion.
[[noreturn]] void ChangeForever(const std::string& db, int logFd, unsigned seed)
{
    GoodsTable table(db, false);
    if (table.openResult_ != Result::Ok)
        _exit(2);
    std::vector<int> keys = table.keys();
    std::set<int> present(keys.begin(), keys.end());
    std::mt19937 random(seed);
    auto freeKey = [&] {
        int k = 0;
        do
            k = static_cast<int>(random() % 400) + 1;
        while (present.count(k));
        return k;
    };
    for (int n = 0;; ++n) {
        LoggedChange change;
        change.value = n + seed % 1000 * 1000.0;
        const unsigned dice = random() % 10;
        if (present.size() < 20 || (dice < 5 && present.size() < 300)) {
            change.op = 'i';
            change.key = freeKey();
        } else {
            auto it = present.begin();
            std::advance(it, random() % present.size());
            change.key = *it;
            change.op = dice < 8 ? 'd' : 'm';
            change.newKey = random() % 2 ? change.key : freeKey();
        }
        char line[96];
        int length = std::snprintf(line, sizeof line, "I %d %c %d %d %d\n", n, change.op, change.key, change.newKey,
                                   static_cast<int>(change.value));
        if (write(logFd, line, static_cast<std::size_t>(length)) != length)
            _exit(4);
        ResultCode r = Result::Ok;
        if (change.op == 'i') {
            r = table.insert(change.key, Goods{"Artikal " + std::to_string(change.key), "kom", change.value, 1});
            present.insert(change.key);
        } else if (change.op == 'd') {
            r = table.remove(change.key);
            present.erase(change.key);
        } else {
            r = table.modify(change.key, change.newKey,
                       Goods{"Izmena " + std::to_string(change.newKey), "kg", change.value, 2});
            present.erase(change.key);
            present.insert(change.newKey);
        }
        if (r != Result::Ok)
            _exit(3);
        length = std::snprintf(line, sizeof line, "D %d\n", n);
        if (write(logFd, line, static_cast<std::size_t>(length)) != length)
            _exit(4);
    }
}

// Reads the child's log into `log` until it holds a completed change ("D" line). False when the
// child closed the pipe or stayed silent for a minute without completing one.
bool ReadUntilCompleted(int fd, std::string& log)
{
    while (log.find("\nD ") == std::string::npos) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 60000) != 1)
            return false;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        log.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

TEST(KillAtRandomMoments, EveryKillLeavesTheLastCompletedChangeOrTheOneUnderWay)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    {
        GoodsTable table(db);
        ASSERT_EQ(table.openResult_, Result::Ok);
    }
    Contents model;
    std::mt19937 random(20240611);
    int kills = 0;
    int underWay = 0;
    int hotJournals = 0;
    int changes = 0;
    for (int round = 0; round < 150; ++round) {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const unsigned seed = static_cast<unsigned>(random());
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeFds[0]);
            ChangeForever(db, pipeFds[1], seed);
        }
        close(pipeFds[1]);
        // Wait until it has completed a change, however slow the machine, then stop it
        // anywhere in the changes that follow: every kill comes after progress, so the kills
        // fall among changes rather than into the child's start.
        std::string log;
        const bool completedOne = ReadUntilCompleted(pipeFds[0], log);
        if (completedOne)
            usleep(static_cast<useconds_t>(random() % 25000));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(completedOne) << "round " << round << ": the child completed no change; status " << status
                                  << ", log: " << log;
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with status " << status;
        ++kills;
        char buffer[4096];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            log.append(buffer, static_cast<std::size_t>(n));
        close(pipeFds[0]);

        // Replay the completed changes; at most the last one logged is still under way.
        std::istringstream lines(log);
        std::string line;
        std::optional<LoggedChange> pending;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            char tag = 0;
            int n = 0;
            words >> tag >> n;
            if (tag == 'I') {
                LoggedChange change;
                int value = 0;
                if (words >> change.op >> change.key >> change.newKey >> value) {
                    change.value = value;
                    pending = change;
                }
            } else if (tag == 'D' && pending) {
                ApplyChange(model, *pending);
                pending.reset();
                ++changes;
            }
        }
        if (HasJournal(db))
            ++hotJournals;
        ResultCode opened = Result::Ok;
        const Contents now = ContentsOf(db, &opened);
        ASSERT_EQ(opened, Result::Ok) << "round " << round;
        const std::vector<check::Problem> problems = check::CheckTable(db).problems;
        ASSERT_TRUE(problems.empty()) << "round " << round << ": " << problems.front().line();
        if (now != model) {
            ASSERT_TRUE(pending) << "round " << round << ": the table lost a completed change";
            Contents withPending = model;
            ApplyChange(withPending, *pending);
            ASSERT_EQ(now, withPending) << "round " << round << ": a mix of two states: " << Describe(now);
            model = withPending;
            ++underWay;
            ++changes;
        }
    }
    RecordProperty("kills", kills);
    std::printf("[ kills    ] %d random kills survived, %d changes completed, %d journals rolled back or discarded, "
                "%d changes found done while under way\n",
                kills, changes, hotJournals, underWay);
}

// A journal cut short or garbled is a change that never started: it is removed unused.
TEST(DamagedJournal, IsDiscardedAndNeverApplied)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    {
        GoodsTable table(db);
        InsertAll(table, 2, 100, 2);
    }
    const Contents before = ContentsOf(db);
    // A journal as a killed change leaves it: complete, just before the folder flush.
    const std::string pristine = folder.file("Pristine.db");
    CopyTable(db, pristine);
    const pid_t pid = fork();
    if (pid == 0) {
        FaultInjectingFileSystem faults(ThePosixFileSystem());
        faults.countOnlyChanges(true);
        GoodsTable table(db, false, OpenMode::ReadWrite, &faults);
        faults.stopAfter(3); // create, write, flush the journal
        table.modify(50, 50, Goods{"Nikad", "x", 0, 0});
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::uint8_t> journal = ReadFile(db + "-journal");
    ASSERT_GT(journal.size(), 2048u) << "the journal saves at least the changed block";

    struct Damage {
        const char* name;
        std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> make;
    };
    const std::vector<Damage> damages = {
        {"cut short", [](std::vector<std::uint8_t> j) { j.resize(j.size() - 100); return j; }},
        {"empty", [](std::vector<std::uint8_t>) { return std::vector<std::uint8_t>{}; }},
        {"a saved byte changed", [](std::vector<std::uint8_t> j) { j[j.size() / 2] ^= 0x5A; return j; }},
        {"zeros of the full length", [](std::vector<std::uint8_t> j) { return std::vector<std::uint8_t>(j.size(), 0); }},
        {"a size word changed", [](std::vector<std::uint8_t> j) { j[0x10] ^= 0x01; return j; }},
    };
    for (const Damage& damage : damages) {
        CopyTable(pristine, db);
        // Make the table differ from what the journal saved, so applying it would show.
        {
            GoodsTable table(db, false);
            ASSERT_EQ(table.modify(50, 50, Goods{"Posle", "kg", 5, 5}), Result::Ok);
        }
        const Contents changed = ContentsOf(db);
        WriteFile(db + "-journal", damage.make(journal));
        EXPECT_EQ(ContentsOf(db), changed) << damage.name;
        EXPECT_FALSE(HasJournal(db)) << damage.name;
        const std::vector<check::Problem> problems = check::CheckTable(db).problems;
        EXPECT_TRUE(problems.empty()) << damage.name << ": " << problems.front().line();
    }
    // The intact journal, by contrast, is rolled back.
    CopyTable(pristine, db);
    WriteFile(db + "-journal", journal);
    EXPECT_EQ(ContentsOf(db), before);
}

// A transaction of several changes (an insert that splits a block, a modify that moves a
// record to a new key, a modify in place, a delete) is killed at every change call of its
// commit in turn: the table is as before the whole transaction or after it, never a mix.
TEST(KillAtEveryCallOfATransaction, LeavesTheTableBeforeOrAfterTheWholeTransaction)
{
    MemoryFolder folder;
    const std::string pristine = folder.file("Pristine.db");
    {
        GoodsTable table(pristine);
        ASSERT_EQ(table.openResult_, Result::Ok);
        InsertAll(table, 2, 160, 2);
    }
    auto transaction = [](GoodsTable& t) {
        ResultCode r = t.engine_.beginTransaction(t.cursor_);
        if (r == Result::Ok)
            r = t.insert(41, Article(41)); // into the full first block, which splits
        if (r == Result::Ok)
            r = t.modify(30, 161, Article(161));
        if (r == Result::Ok)
            r = t.modify(50, 50, Goods{"Promenjeno", "kg", 7.0, 1.0});
        if (r == Result::Ok)
            r = t.remove(100);
        return r == Result::Ok ? t.engine_.commitTransaction(t.cursor_) : r;
    };
    const Contents before = ContentsOf(pristine);
    const std::string done = folder.file("Done.db");
    Contents after;
    ASSERT_NO_FATAL_FAILURE(ContentsAfter(pristine, done, transaction, after));
    ASSERT_EQ(after.size(), before.size());
    ASSERT_TRUE(after.count(41) && after.count(161) && !after.count(30) && !after.count(100));

    KillTally tally;
    ASSERT_NO_FATAL_FAILURE(
        KillAtEachCall(pristine, folder.file("Robe.db"), transaction, before, after, "transaction", tally));
    const auto& [kills, keptBefore, callsOfTheChange] = tally;
    ASSERT_GT(callsOfTheChange, 0) << "the transaction never completed";
    std::printf("[ kills    ] transaction of 4 changes: %d kills over %ld change calls, %d left the table as before\n",
                kills, callsOfTheChange, keptBefore);
    // As for a single change: the kill at the commit token's write, after the commit point,
    // leaves the transaction done.
    EXPECT_EQ(keptBefore, kills - 1);
    EXPECT_GE(kills, 8) << "journal, flushes and the writes in place of both files";
}

// A transaction that splits each of 200 full blocks, as a large import does: its journal is
// larger than the buffer it is written through and its blocks go out in several joined
// writes. Killed at every change call of its commit, it leaves the table before or after it.
TEST(KillAtEveryCallOfATransaction, ThatSplitsEveryBlockLeavesTheTableBeforeOrAfterIt)
{
    MemoryFolder folder;
    const std::string pristine = folder.file("Pristine.db");
    {
        GoodsTable table(pristine);
        ASSERT_EQ(table.openResult_, Result::Ok);
        ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
        InsertAll(table, 2, 16000, 2); // 200 full blocks of 40
        ASSERT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok);
    }
    auto transaction = [](GoodsTable& t) {
        ResultCode r = t.engine_.beginTransaction(t.cursor_);
        for (int k = 1; r == Result::Ok && k < 16000; k += 80)
            r = t.insert(k, Article(k));
        return r == Result::Ok ? t.engine_.commitTransaction(t.cursor_) : r;
    };
    const Contents before = ContentsOf(pristine);
    const std::string done = folder.file("Done.db");
    Contents after;
    ASSERT_NO_FATAL_FAILURE(ContentsAfter(pristine, done, transaction, after));
    ASSERT_EQ(after.size(), before.size() + 200);
    ASSERT_TRUE(check::CheckTable(done).problems.empty());

    KillTally tally;
    ASSERT_NO_FATAL_FAILURE(
        KillAtEachCall(pristine, folder.file("Robe.db"), transaction, before, after, "large transaction", tally));
    const auto& [kills, keptBefore, callsOfTheChange] = tally;
    ASSERT_GT(callsOfTheChange, 0) << "the transaction never completed";
    EXPECT_EQ(keptBefore, kills - 1);
}

} // namespace
} // namespace velkaro::storage::testing
