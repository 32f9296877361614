// Power loss: a killed process loses nothing the system holds, a machine that loses power
// everything not yet flushed, so only a cut of the power tests the order of the flushes.
// Every kind of change runs on a simulated disk (power_cut_file_system.h) whose power fails
// after each of the change's file calls in turn. Every state the disk can be in after a cut
// (what was not flushed kept in any part or lost, a file created or removed since the
// folder's last flush there or not) is written to real files and booted: a fresh engine opens
// the table, which rolls back a journal and mends the index. The table must then be valid by
// the checker and hold exactly the records from before the change or those from after it.
// The same cuts with one kind of flush left out must lose data, or the test could not tell.
#include "power_cut_file_system.h"
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"
#include "data/storage/format/primary_index_path.h"

#include <cstdio>
#include <functional>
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
    TempFolder folder;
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
// also meets: then the table may also be found as before the last step, and as nothing else.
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

// Boots these files in `boot` and checks the table; empty when it holds one of the outcomes.
std::string BootAndCheck(const DiskImage& image, const TempFolder& boot, const Outcomes& outcomes, bool hasFirst,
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
    if (now == outcomes.before) {
        ++tally.before;
        return {};
    }
    if (now == outcomes.after) {
        ++tally.after;
        return {};
    }
    if (hasFirst && now == outcomes.beforeFirst) {
        ++tally.beforeFirst;
        return {};
    }
    return "neither before nor after the change: " + FirstDifference(now, outcomes.before) + " before, "
           + FirstDifference(now, outcomes.after) + " after";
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
    TempFolder boot;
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
            const std::string problem = BootAndCheck(image, boot, outcomes, !kind.earlier.empty(), tally);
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

} // namespace
} // namespace velkaro::storage::testing
