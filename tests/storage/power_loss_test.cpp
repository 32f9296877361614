// Power loss: a killed process loses nothing the system holds, a machine that loses power
// everything not yet flushed, so only a cut of the power tests the order of the flushes.
// Every kind of change runs on a simulated disk (power_cut_file_system.h) whose power fails
// after each of the change's file calls in turn. Every state the disk can be in after a cut
// (what was not flushed kept in any part or lost, a file created or removed since the
// folder's last flush there or not) is written to real files and booted: a fresh engine opens
// the table, which rolls back a journal and mends the index. The table must then be valid by
// the checker and hold exactly the records from before the change or those from after it
// while the change is under way, and those after it once it was reported done; a change
// reported done before it is never lost. The same cuts with one kind of flush left out must
// lose data, or the test could not tell.
//
// Then the method of an outside audit: the change calls of whole runs of changes are traced
// with their bytes, and the disk states a cut after each call can leave are built from the
// trace under a strict POSIX model and an ext4 data=ordered one (crash_states.h), not only
// prefixes of the calls; each is booted and checked the same way.
#include "crash_states.h"
#include "power_cut_file_system.h"
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"
#include "data/storage/format/primary_index_path.h"

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <set>
#include <string_view>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

const std::string DiskFolder = "/disk";
const std::string TableFileName = "Robe.db";
const std::string JournalFileName = "Robe.db-journal";
const std::string IndexFileName = "Robe.px";

// The records in key order, each as the engine's record buffer.
using Records = std::vector<RecordBuffer>;

Records RecordsOf(GoodsTable& table)
{
    Records records;
    table.engine_.setToBegin(table.cursor_);
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    while (table.engine_.readRecord(table.cursor_, ReadDirection::Next, LockMode::NoLock, r, m, seq) == Result::Ok)
        records.push_back(r);
    return records;
}

// A table with no records, as creating one leaves its files.
DiskImage NewTable(const TableDefinition& definition = GoodsTableDefinition())
{
    MemoryFolder folder;
    const std::string db = folder.file(TableFileName);
    EXPECT_EQ(CreateTable(ThePosixFileSystem(), db, definition), Result::Ok);
    return DiskImage{{TableFileName, ReadFile(db)}, {IndexFileName, ReadFile(PrimaryIndexPath(db))}};
}

// Opens the table on these files, does `work` and gives the files after it, all flushed.
DiskImage AfterWork(const DiskImage& image, const std::function<void(GoodsTable&)>& work)
{
    PowerCutFileSystem disk(DiskFolder, image);
    {
        GoodsTable table(disk.path(TableFileName), false, OpenMode::ReadWrite, &disk);
        EXPECT_EQ(table.openResult_, Result::Ok);
        work(table);
    }
    disk.settle();
    return disk.present();
}

// The files as a crash of the program leaves them after `calls` change calls of `work`.
DiskImage StoppedMidway(const DiskImage& image, long calls, const std::function<void(GoodsTable&)>& work)
{
    PowerCutFileSystem disk(DiskFolder, image);
    GoodsTable table(disk.path(TableFileName), false, OpenMode::ReadWrite, &disk);
    EXPECT_EQ(table.openResult_, Result::Ok);
    disk.cutPowerAfter(calls);
    work(table);
    EXPECT_TRUE(disk.powerIsOff());
    return disk.present();
}

// The records of a table on these files, read through an open (which recovers it first).
Records RecordsOn(const DiskImage& image)
{
    PowerCutFileSystem disk(DiskFolder, image);
    GoodsTable table(disk.path(TableFileName), false, OpenMode::ReadWrite, &disk);
    EXPECT_EQ(table.openResult_, Result::Ok);
    return RecordsOf(table);
}

Goods Article(int n) { return Goods{"Artikal " + std::to_string(n), "kom", double(n), 2.5}; }

std::function<void(GoodsTable&)> Keys(int from, int to, int step)
{
    return [=](GoodsTable& t) {
        for (int k = from; k <= to; k += step)
            ASSERT_EQ(t.insert(k, Article(k)), Result::Ok) << k;
    };
}

std::function<void(GoodsTable&)> Removing(int from, int to, int step)
{
    return [=](GoodsTable& t) {
        for (int k = from; k <= to; k += step) {
            ASSERT_EQ(t.seek(k), Result::Ok) << k;
            ASSERT_EQ(t.engine_.deleteRecord(t.cursor_), Result::Ok) << k;
        }
    };
}

// A goods table holding these keys.
std::function<DiskImage()> Filled(int from, int to, int step)
{
    return [=] { return AfterWork(NewTable(), Keys(from, to, step)); };
}

// A table whose key is so long that 7 records fill a block and 7 entries an index block, so
// that a few blocks make the index grow a level.
TableDefinition LongKeyDefinition()
{
    TableDefinition definition;
    definition.fields = {{"Oznaka", FieldType::Alpha, 255}, {"Kolicina", FieldType::Number, 0}};
    return definition;
}

RecordBuffer LongKeyRecord(GoodsTable& t, int n)
{
    RecordBuffer r;
    t.engine_.blankRecord(t.cursor_, r);
    char key[16];
    std::snprintf(key, sizeof key, "Oznaka %04d", n);
    FieldValue v;
    v.blank = false;
    v.text = key;
    EXPECT_EQ(t.engine_.putField(t.cursor_, r, 1, v), Result::Ok);
    v.number = n;
    EXPECT_EQ(t.engine_.putField(t.cursor_, r, 2, v), Result::Ok);
    return r;
}

ResultCode InsertLongKey(GoodsTable& t, int n) { return t.engine_.insertRecord(t.cursor_, LongKeyRecord(t, n)); }

ResultCode RemoveLongKey(GoodsTable& t, int n)
{
    TableDescription description;
    t.engine_.describe(t.cursor_, description);
    const RecordBuffer r = LongKeyRecord(t, n);
    const PositionMarker marker(r.begin(), r.begin() + description.positionMarkerSize);
    if (ResultCode result = t.engine_.setToMarker(t.cursor_, marker); result != Result::Ok)
        return result;
    return t.engine_.deleteRecord(t.cursor_);
}

std::function<DiskImage()> FilledWithLongKeys(int from, int to, int step)
{
    return [=] {
        return AfterWork(NewTable(LongKeyDefinition()), [=](GoodsTable& t) {
            for (int n = from; n <= to; n += step)
                ASSERT_EQ(InsertLongKey(t, n), Result::Ok) << n;
        });
    };
}

// Work done on the open table, reported done, before the change that the power cut meets; it
// may use the disk itself (another open of the table, a file put in the journal's place).
using EarlierWork = std::function<ResultCode(GoodsTable&, PowerCutFileSystem&)>;

// One kind of change: the files before it, and the change itself on the open table (none:
// the change is the open, which mends what it finds). `earlier`, when given, is work made
// and reported done just before on the same open, in steps, whose unflushed writes the cut
// also meets: the table must never be found as before them.
struct ChangeKind {
    const char* name;
    std::function<DiskImage()> prepare;
    std::function<ResultCode(GoodsTable&)> change;
    std::vector<EarlierWork> earlier = {};
};

EarlierWork Inserting(int key)
{
    return [key](GoodsTable& t, PowerCutFileSystem&) { return t.insert(key, Article(key)); };
}

// Another open of the table inserts `key` and closes, which removes the journal the first open
// made (the other took it over for its change, and no change is under way when it closes).
EarlierWork InsertingThroughAnotherOpen(int key)
{
    return [key](GoodsTable&, PowerCutFileSystem& disk) {
        GoodsTable other(disk.path(TableFileName), false, OpenMode::ReadWrite, &disk);
        return other.openResult_ != Result::Ok ? other.openResult_ : other.insert(key, Article(key));
    };
}

// Inserts `key`, then puts a new empty file in the journal's place, as another program might:
// its name is not on the disk until a folder flush, so the next change may not take it for
// the journal it kept.
EarlierWork InsertingThenReplacingTheJournal(int key)
{
    return [key](GoodsTable& t, PowerCutFileSystem& disk) {
        if (ResultCode r = t.insert(key, Article(key)); r != Result::Ok)
            return r;
        std::unique_ptr<File> replacement;
        if (disk.remove(disk.path(JournalFileName)) != 0
            || disk.open(disk.path(JournalFileName), OpenFor::CreatingNew, replacement) != 0)
            return Result::WriteError;
        return Result::Ok;
    };
}

// A goods record takes 51 bytes, so a 2 KiB block holds 40; an index block holds 255 entries.
const std::vector<ChangeKind>& ChangeKinds()
{
    static const std::vector<ChangeKind> kinds = {
        {"InsertIntoABlockWithRoom", Filled(10, 100, 10), [](GoodsTable& t) { return t.insert(55, Article(55)); }},
        {"InsertSplittingAFullBlock", Filled(2, 160, 2), [](GoodsTable& t) { return t.insert(41, Article(41)); }},
        {"InsertChainingANewBlock", Filled(2, 80, 2), [](GoodsTable& t) { return t.insert(100, Article(100)); }},
        {"InsertReusingAFreeBlock", [] { return AfterWork(Filled(2, 82, 2)(), Removing(82, 82, 1)); },
         [](GoodsTable& t) { return t.insert(90, Article(90)); }},
        // A change after the first of an open writes its journal into the file the first made,
        // which the commit point emptied, and flushes no folder.
        {"InsertRightAfterAnotherInsert", Filled(2, 160, 2), [](GoodsTable& t) { return t.insert(121, Article(121)); },
         {Inserting(41)}},
        {"InsertAsTheThirdChangeOfAnOpen", Filled(2, 160, 2), [](GoodsTable& t) { return t.insert(61, Article(61)); },
         {Inserting(41), Inserting(121)}},
        {"InsertAfterAnotherOpenRemovedTheJournal", Filled(2, 160, 2),
         [](GoodsTable& t) { return t.insert(61, Article(61)); }, {Inserting(41), InsertingThroughAnotherOpen(121)}},
        {"InsertAfterTheJournalWasReplaced", Filled(2, 160, 2), [](GoodsTable& t) { return t.insert(121, Article(121)); },
         {InsertingThenReplacingTheJournal(41)}},
        {"ModifyInPlace", Filled(2, 60, 2),
         [](GoodsTable& t) { return t.modify(30, 30, Goods{"Promenjeno", "kg", 7.0, 1.0}); }},
        {"ModifyMovingTheKeyToAnotherBlock", Filled(2, 100, 2),
         [](GoodsTable& t) { return t.modify(4, 99, Article(99)); }},
        {"DeleteFromABlock", Filled(2, 60, 2), [](GoodsTable& t) { return t.remove(30); }},
        {"DeleteEmptyingABlock", Filled(2, 82, 2), [](GoodsTable& t) { return t.remove(82); }},
        {"DeleteBlockOnesLastRecord", [] { return AfterWork(Filled(2, 90, 2)(), Removing(4, 80, 2)); },
         [](GoodsTable& t) { return t.remove(2); }},
        {"DeleteTheTablesLastRecord", Filled(5, 5, 1), [](GoodsTable& t) { return t.remove(5); }},
        // 7 full blocks fill the one index block: a split makes the index two levels deep,
        // which rewrites its block and adds two; freeing the eighth block takes them away.
        {"InsertAddingAnIndexLevel", FilledWithLongKeys(2, 98, 2), [](GoodsTable& t) { return InsertLongKey(t, 41); }},
        {"DeleteRemovingAnIndexLevel", FilledWithLongKeys(2, 100, 2), [](GoodsTable& t) { return RemoveLongKey(t, 100); }},
        {"OpenRecreatingAMissingIndex",
         [] {
             DiskImage files = Filled(2, 100, 2)();
             files.erase(IndexFileName);
             return files;
         },
         nullptr},
        {"OpenRepairingAStaleIndex",
         [] {
             const DiskImage old = Filled(2, 160, 2)();
             DiskImage files = AfterWork(old, [](GoodsTable& t) {
                 Removing(2, 40, 2)(t);
                 Keys(41, 81, 4)(t);
             });
             files[IndexFileName] = old.at(IndexFileName);
             return files;
         },
         nullptr},
        {"OpenRollingBackAHotJournal",
         [] {
             // Stopped after the journal (create, write, flush, folder flush) and two writes.
             return StoppedMidway(Filled(2, 160, 2)(), 6, [](GoodsTable& t) { t.insert(41, Article(41)); });
         },
         nullptr},
    };
    return kinds;
}

std::string DescribeFiles(const DiskImage& image)
{
    std::ostringstream out;
    for (const auto& [name, bytes] : image)
        out << ' ' << name << " (" << bytes.size() << " bytes)";
    return out.str();
}

// Where `now` first departs from `expected`, in words.
std::string FirstDifference(const Records& now, const Records& expected)
{
    std::ostringstream out;
    out << now.size() << " records for " << expected.size();
    const auto differ = std::mismatch(now.begin(), now.end(), expected.begin(), expected.end());
    if (differ.first != now.end() && differ.second != expected.end())
        out << ", the first differing at place " << differ.first - now.begin() + 1;
    return out.str();
}

// The records a change may leave: before it, after it, and (for a kind with earlier work)
// before the last step of that work.
struct Outcomes {
    Records beforeFirst;
    Records before;
    Records after;
};

// Runs the change on `disk`, its power failing after `cut` change calls (negative: never).
// `outcomes`, when given, gets the records before the last step of the kind's earlier work and
// after all of it, when it has some.
ResultCode RunChange(const ChangeKind& kind, PowerCutFileSystem& disk, long cut, Outcomes* outcomes = nullptr)
{
    if (!kind.change) {
        disk.cutPowerAfter(cut);
        GoodsTable table(disk.path(TableFileName), false, OpenMode::ReadWrite, &disk);
        return table.openResult_;
    }
    GoodsTable table(disk.path(TableFileName), false, OpenMode::ReadWrite, &disk);
    if (table.openResult_ != Result::Ok)
        return table.openResult_;
    for (std::size_t i = 0; i < kind.earlier.size(); ++i) {
        if (outcomes && i + 1 == kind.earlier.size())
            outcomes->beforeFirst = RecordsOf(table);
        EXPECT_EQ(kind.earlier[i](table, disk), Result::Ok) << kind.name << ", step " << i + 1;
    }
    if (outcomes && !kind.earlier.empty())
        outcomes->before = RecordsOf(table);
    disk.cutPowerAfter(cut);
    return kind.change(table);
}

struct Tally {
    long points = 0; // cut points
    long disks = 0;  // distinct disk states booted
    long beforeFirst = 0;
    long before = 0;
    long after = 0;
    std::vector<std::string> losses;
};

// Boots these files in `boot` and checks the table; empty when it holds one of the outcomes:
// only the one after the change once the change was reported done (`reported`).
std::string BootAndCheck(const DiskImage& image, const MemoryFolder& boot, const Outcomes& outcomes, bool reported,
                         Tally& tally)
{
    for (const auto& entry : fs::directory_iterator(boot.path()))
        fs::remove(entry.path());
    for (const auto& [name, bytes] : image)
        WriteFile(boot.path() / name, bytes);
    const std::string db = boot.file(TableFileName);
    GoodsTable table(db, false);
    if (table.openResult_ != Result::Ok)
        return "the table does not open: " + table.engine_.errorText(table.openResult_);
    const Records now = RecordsOf(table);
    if (HasJournal(db))
        return "a journal with a change in it is still there after the open";
    if (const std::vector<check::Problem> problems = check::CheckTable(db).problems; !problems.empty())
        return "the checker finds: " + problems.front().line();
    if (!reported && now == outcomes.before) {
        ++tally.before;
        return {};
    }
    if (now == outcomes.after) {
        ++tally.after;
        return {};
    }
    if (reported) {
        if (now == outcomes.before)
            ++tally.before;
        if (now == outcomes.beforeFirst)
            ++tally.beforeFirst;
        return "the change was reported done, but the table does not hold it: " + FirstDifference(now, outcomes.after)
               + " after";
    }
    return "neither before nor after the change: " + FirstDifference(now, outcomes.before) + " before, "
           + FirstDifference(now, outcomes.after) + " after"
           + (now == outcomes.beforeFirst ? ", but as before the earlier change reported done" : "");
}

// Cuts the power at every change call of the change in turn (and once after its last) and
// boots every state of the disk each cut can leave. `rig` sets up each simulated disk.
Tally CutEverywhere(const ChangeKind& kind, const std::function<void(PowerCutFileSystem&)>& rig = {})
{
    Tally tally;
    const DiskImage start = kind.prepare();
    Outcomes outcomes;
    outcomes.beforeFirst = RecordsOn(start);
    outcomes.before = outcomes.beforeFirst;
    std::vector<std::string> calls;
    {
        PowerCutFileSystem disk(DiskFolder, start);
        if (rig)
            rig(disk);
        EXPECT_EQ(RunChange(kind, disk, -1, &outcomes), Result::Ok) << kind.name;
        calls = disk.callsMade();
        outcomes.after = RecordsOn(disk.present());
    }
    const long total = static_cast<long>(calls.size());
    MemoryFolder boot;
    std::set<DiskImage> booted;
    for (long cut = 0; cut <= total; ++cut) {
        PowerCutFileSystem disk(DiskFolder, start);
        if (rig)
            rig(disk);
        const ResultCode result = RunChange(kind, disk, cut);
        EXPECT_EQ(disk.powerIsOff(), cut < total) << kind.name << ", cut after " << cut << " calls";
        if (cut == total) {
            EXPECT_EQ(result, Result::Ok) << kind.name;
        }
        ++tally.points;
        for (const DiskImage& image : disk.possibleDisks()) {
            if (!booted.insert(image).second)
                continue;
            ++tally.disks;
            const std::string problem = BootAndCheck(image, boot, outcomes, cut == total, tally);
            if (!problem.empty()) {
                tally.losses.push_back(std::string(kind.name) + ", power cut after call " + std::to_string(cut) + " of "
                                       + std::to_string(total)
                                       + (cut < total ? " (before \"" + calls[static_cast<std::size_t>(cut)] + "\")" : "")
                                       + ", disk with" + DescribeFiles(image) + ": " + problem);
            }
        }
    }
    return tally;
}

const ChangeKind& KindNamed(std::string_view name)
{
    for (const ChangeKind& kind : ChangeKinds()) {
        if (kind.name == name)
            return kind;
    }
    throw std::logic_error("no such kind of change");
}

TEST(PowerLoss, EveryCutOfEveryChangeLeavesTheTableBeforeOrAfterIt)
{
    long points = 0;
    long disks = 0;
    long losses = 0;
    for (const ChangeKind& kind : ChangeKinds()) {
        const Tally tally = CutEverywhere(kind);
        std::printf("[ power    ] %s: %ld cuts, %ld disk states, %ld as before, %ld as after", kind.name, tally.points,
                    tally.disks, tally.before, tally.after);
        if (!kind.earlier.empty())
            std::printf(", %ld as before the last change before it", tally.beforeFirst);
        std::printf("\n");
        for (std::size_t i = 0; i < std::min<std::size_t>(tally.losses.size(), 5); ++i)
            ADD_FAILURE() << tally.losses[i];
        EXPECT_TRUE(tally.losses.empty()) << kind.name << ": " << tally.losses.size() << " disk states lost data";
        EXPECT_GE(tally.points, 8) << kind.name << ": journal, its flushes and the writes in place";
        EXPECT_GT(tally.before, 0) << kind.name;
        if (kind.change) {
            EXPECT_GT(tally.after, 0) << kind.name << ": no cut kept the change";
        }
        points += tally.points;
        disks += tally.disks;
        losses += static_cast<long>(tally.losses.size());
    }
    RecordProperty("power_cuts", static_cast<int>(points));
    RecordProperty("disk_states", static_cast<int>(disks));
    RecordProperty("kinds_of_change", static_cast<int>(ChangeKinds().size()));
    std::printf("power cuts: %ld points over %zu kinds of change, %ld disk states after them, %s\n", points,
                ChangeKinds().size(), disks,
                losses == 0 ? "all recovered before or after" : (std::to_string(losses) + " lost data").c_str());
}

// Without the flushes the engine makes, the same cuts must lose data: the test can tell.
TEST(PowerLoss, TheCutsCatchAFlushLeftOut)
{
    struct Omission {
        const char* what;
        const char* kind;
        std::function<void(PowerCutFileSystem&)> rig;
    };
    const std::vector<Omission> omissions = {
        {"journal flushes", "InsertSplittingAFullBlock", [](PowerCutFileSystem& d) { d.ignoreSyncsOf(JournalFileName); }},
        {"folder flushes", "InsertSplittingAFullBlock", [](PowerCutFileSystem& d) { d.ignoreFolderSyncs(); }},
        {"folder flushes", "InsertAfterTheJournalWasReplaced", [](PowerCutFileSystem& d) { d.ignoreFolderSyncs(); }},
        {"journal flushes", "InsertAsTheThirdChangeOfAnOpen", [](PowerCutFileSystem& d) { d.ignoreSyncsOf(JournalFileName); }},
        {"table file flushes", "InsertSplittingAFullBlock", [](PowerCutFileSystem& d) { d.ignoreSyncsOf(TableFileName); }},
        {"table file flushes of a rollback", "OpenRollingBackAHotJournal",
         [](PowerCutFileSystem& d) { d.ignoreSyncsOf(TableFileName); }},
    };
    for (const Omission& omission : omissions) {
        const Tally tally = CutEverywhere(KindNamed(omission.kind), omission.rig);
        std::printf("[ power    ] %s left out (%s): %zu of %ld disk states lost data\n", omission.what, omission.kind,
                    tally.losses.size(), tally.disks);
        EXPECT_FALSE(tally.losses.empty()) << "no cut noticed the " << omission.what << " left out";
    }
}


// ---- Crash states built from traces ----

// What a booted disk shows: no table at all, or the table's records; `problem` when it is
// neither a table nor nothing (it does not open, the checker finds damage, a hot journal
// stays).
struct Booted {
    bool noTable = false;
    Records records;
    std::string problem;
};

// A run of changes on a traced disk, each reported done when it returned success.
class TracedRun {
public:
    explicit TracedRun(PowerCutFileSystem& disk) : disk_(disk) {}
    PowerCutFileSystem& disk() { return disk_; }
    std::string path() const { return disk_.path(TableFileName); }
    // The change just made was reported done; `table`, when open, reads what it left.
    void reportedDone(GoodsTable* table)
    {
        reportedAt_.push_back(disk_.trace().operations.size());
        Booted after;
        if (table) {
            after.records = RecordsOf(*table);
        } else if (disk_.present().count(TableFileName) == 0) {
            after.noTable = true;
        } else {
            after.records = RecordsOn(disk_.present());
        }
        outcomes_.push_back(after);
    }
    // Fails the test run when `result` is not success.
    bool ok(ResultCode result, const char* what)
    {
        EXPECT_EQ(result, Result::Ok) << what;
        return result == Result::Ok;
    }

    std::vector<std::size_t> reportedAt_; // the calls made when each change was reported done
    std::vector<Booted> outcomes_;       // what each left

private:
    PowerCutFileSystem& disk_;
};

struct TracedKind {
    const char* name;
    std::function<DiskImage()> prepare; // the files before the run (none: an empty folder)
    std::function<void(TracedRun&)> run;
    bool shared = false; // the files say they live on a shared folder
};

// Opens the table on the run's disk, does `work` (false: it failed) and closes it, reported
// done when the table is closed, as the tool reports an import.
void InOneOpen(TracedRun& run, const std::function<bool(GoodsTable&)>& work)
{
    GoodsTable table(run.path(), false, OpenMode::ReadWrite, &run.disk());
    if (!run.ok(table.openResult_, "open") || !work(table))
        return;
}

// One import: an open, a transaction of `rows` rows from `first` on, its commit, the close.
std::function<void(TracedRun&)> Importing(std::vector<std::pair<int, int>> imports)
{
    return [imports](TracedRun& run) {
        for (const auto& [first, rows] : imports) {
            InOneOpen(run, [&](GoodsTable& t) {
                if (!run.ok(t.engine_.beginTransaction(t.cursor_), "begin"))
                    return false;
                for (int k = first; k < first + rows; ++k) {
                    if (!run.ok(t.insert(k, Article(k)), "insert"))
                        return false;
                }
                return run.ok(t.engine_.commitTransaction(t.cursor_), "commit");
            });
            run.reportedDone(nullptr);
        }
    };
}

// Posted edits in one open, as the window posts them, each reported done when posted.
std::function<void(TracedRun&)> Posting(std::vector<std::function<ResultCode(GoodsTable&)>> edits)
{
    return [edits](TracedRun& run) {
        GoodsTable table(run.path(), false, OpenMode::ReadWrite, &run.disk());
        if (!run.ok(table.openResult_, "open"))
            return;
        for (const auto& edit : edits) {
            if (!run.ok(edit(table), "edit"))
                return;
            run.reportedDone(&table);
        }
    };
}

// Creating the table, then (as recover fills the new table) `rows` inserts in one open.
std::function<void(TracedRun&)> CreatingAndFilling(int rows)
{
    return [rows](TracedRun& run) {
        if (!run.ok(CreateTable(run.disk(), run.path(), GoodsTableDefinition()).code(), "create"))
            return;
        run.reportedDone(nullptr);
        if (rows == 0)
            return;
        GoodsTable table(run.path(), false, OpenMode::ReadWrite, &run.disk());
        if (!run.ok(table.openResult_, "open"))
            return;
        for (int k = 1; k <= rows; ++k) {
            if (!run.ok(table.insert(k, Article(k)), "insert"))
                return;
            run.reportedDone(&table);
        }
    };
}

const std::vector<TracedKind>& TracedKinds()
{
    static const std::vector<TracedKind> kinds = {
        {"TwoImportsOfOneRowInARow", Filled(2, 160, 2), Importing({{41, 1}, {121, 1}})},
        {"ThreePostedEdits", Filled(2, 160, 2),
         Posting({[](GoodsTable& t) { return t.modify(30, 30, Goods{"Promenjeno", "kg", 7.0, 1.0}); },
                  [](GoodsTable& t) { return t.insert(41, Article(41)); },
                  [](GoodsTable& t) { return t.remove(82); }})},
        {"Create", [] { return DiskImage{}; }, CreatingAndFilling(0)},
        {"CreateAndFillAsRecoverDoes", [] { return DiskImage{}; }, CreatingAndFilling(3)},
        {"DeleteTheTablesLastRecord", Filled(5, 5, 1), Posting({[](GoodsTable& t) { return t.remove(5); }})},
        // The open itself is the change: it rolls back the journal a crash left and mends the
        // index, reported done when it answers.
        {"OpenRollingBackAHotJournal",
         [] { return StoppedMidway(Filled(2, 160, 2)(), 6, [](GoodsTable& t) { t.insert(41, Article(41)); }); },
         [](TracedRun& run) {
             GoodsTable table(run.path(), false, OpenMode::ReadWrite, &run.disk());
             if (run.ok(table.openResult_, "open"))
                 run.reportedDone(&table);
         }},
        {"TwoPostedEditsOnASharedFolder", Filled(2, 160, 2),
         Posting({[](GoodsTable& t) { return t.insert(41, Article(41)); },
                  [](GoodsTable& t) { return t.modify(30, 30, Goods{"Promenjeno", "kg", 7.0, 1.0}); }}),
         true},
    };
    return kinds;
}

// Boots these files in `boot`.
Booted BootDisk(const DiskImage& image, const MemoryFolder& folder)
{
    Booted booted;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        fs::remove(entry.path());
    for (const auto& [name, bytes] : image)
        WriteFile(folder.path() / name, bytes);
    const std::string db = folder.file(TableFileName);
    if (image.count(TableFileName) == 0) {
        booted.noTable = true;
        return booted;
    }
    GoodsTable table(db, false);
    if (table.openResult_ != Result::Ok) {
        booted.problem = "the table does not open: " + table.engine_.errorText(table.openResult_);
        return booted;
    }
    booted.records = RecordsOf(table);
    if (HasJournal(db))
        booted.problem = "a journal with a change in it is still there after the open";
    else if (const std::vector<check::Problem> problems = check::CheckTable(db).problems; !problems.empty())
        booted.problem = "the checker finds: " + problems.front().line();
    return booted;
}

bool Same(const Booted& a, const Booted& b) { return a.noTable == b.noTable && (a.noTable || a.records == b.records); }

std::string Describe(const Booted& b)
{
    return b.noTable ? std::string("no table") : std::to_string(b.records.size()) + " records";
}

struct TraceTally {
    long points = 0;
    long states = 0;  // disk states over all cut points (the same state at two points twice)
    long booted = 0;  // distinct ones booted
    long lost = 0;
    std::vector<std::string> losses;
};

// Traces `kind` once, then boots every state a cut after each of its calls can leave under
// `model`: each must hold what the changes reported done by then left, or (while a change is
// under way) what that one leaves. `rig` sets up the disk.
// `seen` keeps what each disk state booted to, for the next call on the same kind.
using BootCache = std::map<DiskImage, Booted>;

TraceTally CutTrace(const TracedKind& kind, CrashModel model, BootCache& seen,
                    const std::function<void(PowerCutFileSystem&)>& rig = {})
{
    TraceTally tally;
    const DiskImage start = kind.prepare();
    PowerCutFileSystem disk(DiskFolder, start);
    disk.actShared(kind.shared);
    if (rig)
        rig(disk);
    disk.startTrace();
    TracedRun run(disk);
    Booted initial;
    if (start.count(TableFileName) == 0)
        initial.noTable = true;
    else
        initial.records = RecordsOn(start);
    kind.run(run);
    const FileTrace& trace = disk.trace();
    const std::size_t total = trace.operations.size();
    MemoryFolder folder;
    for (std::size_t made = 0; made <= total; ++made) {
        ++tally.points;
        std::size_t reported = 0;
        while (reported < run.reportedAt_.size() && run.reportedAt_[reported] <= made)
            ++reported;
        const Booted& expected = reported == 0 ? initial : run.outcomes_[reported - 1];
        const bool underWay = reported < run.outcomes_.size() && made > (reported == 0 ? 0 : run.reportedAt_[reported - 1]);
        for (const DiskImage& image : CrashStates(trace, made, model)) {
            ++tally.states;
            auto it = seen.find(image);
            if (it == seen.end()) {
                it = seen.emplace(image, BootDisk(image, folder)).first;
                ++tally.booted;
            }
            const Booted& now = it->second;
            std::string problem = now.problem;
            if (problem.empty() && !Same(now, expected) && !(underWay && Same(now, run.outcomes_[reported])))
                problem = "holds " + Describe(now) + " where " + std::to_string(reported)
                          + " changes were reported done (" + Describe(expected) + ")"
                          + (underWay ? " and the next was under way (" + Describe(run.outcomes_[reported]) + ")" : "");
            if (problem.empty())
                continue;
            ++tally.lost;
            if (tally.losses.size() < 5) {
                const FileOperation* next = made < total ? &trace.operations[made] : nullptr;
                tally.losses.push_back(std::string(kind.name) + ", cut after call " + std::to_string(made) + " of "
                                       + std::to_string(total)
                                       + (next ? " (before a call on \"" + next->name + "\")" : std::string())
                                       + ", disk with" + DescribeFiles(image) + ": " + problem);
            }
        }
    }
    return tally;
}

const char* ModelName(CrashModel model) { return model == CrashModel::StrictPosix ? "strict POSIX" : "ext4 ordered"; }

TEST(PowerLoss, EveryCrashStateOfATracedRunHoldsEveryChangeReportedDone)
{
    std::map<const TracedKind*, BootCache> caches;
    for (const CrashModel model : {CrashModel::StrictPosix, CrashModel::Ext4Ordered}) {
        long states = 0;
        for (const TracedKind& kind : TracedKinds()) {
            const TraceTally tally = CutTrace(kind, model, caches[&kind]);
            std::printf("[ traced   ] %s, %s: %ld cut points, %ld crash states, %ld new ones booted, %ld lost\n",
                        kind.name, ModelName(model), tally.points, tally.states, tally.booted, tally.lost);
            for (const std::string& loss : tally.losses)
                ADD_FAILURE() << ModelName(model) << ": " << loss;
            EXPECT_GT(tally.states, tally.points) << kind.name << ": the model leaves too few states to tell";
            states += tally.states;
        }
        RecordProperty(model == CrashModel::StrictPosix ? "strict_posix_states" : "ext4_ordered_states",
                       static_cast<int>(states));
    }
}

// The traced states catch a commit point left unflushed and a table made without its folder
// flushed: with either, a change reported done is lost.
TEST(PowerLoss, TheTracedStatesCatchAnUnflushedCommitPoint)
{
    struct Omission {
        const char* what;
        const char* kind;
        CrashModel model;
        std::function<void(PowerCutFileSystem&)> rig;
    };
    const std::vector<Omission> omissions = {
        {"the commit point's flush", "ThreePostedEdits", CrashModel::StrictPosix,
         [](PowerCutFileSystem& d) { d.ignoreDurableWrites(); }},
        {"the commit point's flush", "ThreePostedEdits", CrashModel::Ext4Ordered,
         [](PowerCutFileSystem& d) { d.ignoreDurableWrites(); }},
        {"the folder flush", "Create", CrashModel::StrictPosix, [](PowerCutFileSystem& d) { d.ignoreFolderSyncs(); }},
    };
    for (const Omission& omission : omissions) {
        const TracedKind* kind = nullptr;
        for (const TracedKind& k : TracedKinds()) {
            if (std::string_view(k.name) == omission.kind)
                kind = &k;
        }
        ASSERT_NE(kind, nullptr);
        BootCache cache;
        const TraceTally tally = CutTrace(*kind, omission.model, cache, omission.rig);
        std::printf("[ traced   ] %s left out (%s, %s): %ld of %ld crash states lost a change reported done\n",
                    omission.what, omission.kind, ModelName(omission.model), tally.lost, tally.states);
        EXPECT_GT(tally.lost, 0) << "no state noticed " << omission.what << " left out";
    }
}

} // namespace
} // namespace velkaro::storage::testing
