// bench_engine: the native storage engine side by side with SQLite (libsqlite3), interleaved.
//
// For each table size, each piece of work is timed in repetitions; within a repetition every
// side runs once, in an order that rotates from one repetition to the next, so that drift in
// the machine's load falls on all sides alike. The table shows the medians, the ratios engine
// / SQLite, and the flushes (fsync/fdatasync of a file or a folder) each side made per unit
// of work, counted at each side's file layer (see counting_file_system.h and
// counting_sqlite_vfs.h).
//
// SQLite runs twice for changes: at synchronous=FULL, its durable default, and at NORMAL,
// which flushes a change three times, as often as the engine does for the first change of an
// open (later ones write into the journal file the open kept, and flush no folder; a timed run
// opens the table once, so that folder flush is shared out over the run's changes). Reads
// run SQLite once. A last table runs the single changes once more without flushes on either
// side (the engine's answered without reaching the disk, SQLite at synchronous=OFF), to show
// the cost besides them.
//
// Growth with the table is shown twice: from the per-size tables, whose sizes run one after
// the other, and, for the open + first 20 and the changes without flushes, from a last loop
// that runs every size on each side within each repetition, so that a slower or faster spell
// of the machine cannot pass for growth. Files made outside the timing are written out to
// the disk before timed work starts.
//
// Work: open + the first 20 records; open + full ordered scan; durable insert, modify and
// delete of single records; an import of 10,000 rows. Only the starting files are built
// outside the timing; each repetition of a change works on a fresh copy of them.
#include "bench/bench_options.h"
#include "bench/comparison_table.h"
#include "bench/engine_contestant.h"
#include "bench/sqlite_contestant.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>

#include <unistd.h>

namespace velkaro::bench {
namespace {

std::vector<Contestant*> Rotated(std::vector<Contestant*> sides, int repetition)
{
    std::rotate(sides.begin(), sides.begin() + repetition % static_cast<int>(sides.size()), sides.end());
    return sides;
}

std::string CopyName(const Contestant& side)
{
    std::string name = "work-" + side.name();
    std::replace(name.begin(), name.end(), ' ', '-');
    return name;
}

// Writes every file made so far out to the disk, outside any timed run: the starting files
// and their copies (megabytes at the largest size) would otherwise be written back by the
// system while the first timed runs go on, slowing whichever side runs then.
void SettleWriteback() { ::sync(); }

// The sides of one comparison: the engine first, then the SQLite sides in column order.
using Sides = std::vector<Contestant*>;

class Runner {
public:
    Runner(const BenchOptions& options, Sides readers, Sides changers, Sides unflushed)
        : options_(options), readers_(std::move(readers)), changers_(std::move(changers)), unflushed_(std::move(unflushed))
    {
    }

    void runSize(int rows)
    {
        std::cerr << "  " << CountText(rows) << " records: starting files" << std::endl;
        for (Contestant* side : changers_) {
            side->freshCopy(rows, CopyName(*side));
        }
        SettleWriteback();
        if (runs("open"))
            read(rows, "open + first " + std::to_string(options_.firstRows), "open", options_.firstRows);
        if (runs("scan"))
            read(rows, "open + full ordered scan", "scan", -1);
        if (!runs("changes")) {
            if (runs("import"))
                importRows(rows);
            return;
        }
        for (const std::string work : {"insert", "modify", "delete"}) {
            const ChangeWork changes = singleChanges(work, rows);
            const std::string name = "durable " + work;
            std::cerr << "  " << CountText(rows) << " records: " << name << std::endl;
            table_.add(timeChanges(changers_, rows, name, "change", options_.repetitions, options_.changes, changes));
            unflushedTable_.add(timeChanges(unflushed_, rows, work, "change", options_.repetitions, options_.changes, changes));
        }
        if (runs("import"))
            importRows(rows);
    }

    // Open + first rows at every size in one interleaved loop (see acrossSizes).
    void openAcrossSizes(const std::vector<int>& sizes, std::ostream& out)
    {
        std::cerr << "  every size: open + first " << options_.firstRows << std::endl;
        std::map<std::pair<int, const Contestant*>, int> iterations;
        std::map<std::pair<int, const Contestant*>, std::filesystem::path> files;
        for (int rows : sizes) {
            for (Contestant* side : readers_) {
                const std::filesystem::path& file = files[{rows, side}] = sizedCopy(*side, rows);
                Stopwatch warmUp;
                check(side->openAndRead(file, options_.firstRows), ExpectedTotals(rows, options_.firstRows), *side);
                const double once = warmUp.sample(1, {}, {}).wallSeconds;
                iterations[{rows, side}] = std::clamp(static_cast<int>(std::ceil(options_.readRunSeconds / once)), 1, 10000);
            }
        }
        acrossSizes(sizes, readers_, out, [&](Contestant& side, int rows, int) {
            const std::filesystem::path& file = files[{rows, &side}];
            const ReadTotals expected = ExpectedTotals(rows, options_.firstRows);
            const int times = iterations[{rows, &side}];
            const FlushCount before = side.flushes();
            Stopwatch watch;
            for (int n = 0; n < times; ++n) {
                check(side.openAndRead(file, options_.firstRows), expected, side);
            }
            return watch.sample(times, before, side.flushes());
        });
    }

    // The single changes without flushes at every size in one interleaved loop: each timed
    // run a fresh copy, opened, the changes timed, the row count checked, closed.
    void changesAcrossSizes(const std::vector<int>& sizes, std::ostream& out)
    {
        for (const std::string work : {"insert", "modify", "delete"}) {
            std::cerr << "  every size: " << work << " without flushes" << std::endl;
            out << "\n" << work << ", per change (CPU):\n\n";
            acrossSizes(sizes, unflushed_, out, [&](Contestant& side, int rows, int repetition) {
                Sample sample = timedChanges(side, sizedCopy(side, rows), work, options_.changes,
                                             singleChanges(work, rows), repetition);
                sample.wallSeconds = sample.cpuSeconds; // the table shows CPU time
                return sample;
            });
        }
    }

    const ComparisonTable& table() const { return table_; }
    const ComparisonTable& unflushedTable() const { return unflushedTable_; }

private:
    bool runs(const std::string& work) const { return options_.only.empty() || options_.only == work; }

    using ChangeWork = std::function<int(Contestant&, int repetition)>; // answers the rows expected after

    // Opens and reads a closed file; a timed run repeats that for about readRunSeconds.
    void read(int rows, const std::string& work, const std::string& unit, int count)
    {
        std::cerr << "  " << CountText(rows) << " records: " << work << std::endl;
        const ReadTotals expected = ExpectedTotals(rows, count < 0 ? rows : count);
        std::vector<std::filesystem::path> files;
        std::vector<int> iterations;
        for (Contestant* side : readers_) {
            files.push_back(side->freshCopy(rows, CopyName(*side)));
            SettleWriteback();
            Stopwatch warmUp;
            check(side->openAndRead(files.back(), count), expected, *side);
            const double once = warmUp.sample(1, {}, {}).wallSeconds;
            iterations.push_back(std::clamp(static_cast<int>(std::ceil(options_.readRunSeconds / once)), 1, 10000));
        }
        std::vector<std::vector<Sample>> samples(readers_.size());
        for (int repetition = 0; repetition < options_.repetitions; ++repetition) {
            for (Contestant* side : Rotated(readers_, repetition)) {
                const std::size_t i = index(readers_, side);
                const FlushCount before = side->flushes();
                Stopwatch watch;
                for (int n = 0; n < iterations[i]; ++n) {
                    check(side->openAndRead(files[i], count), expected, *side);
                }
                samples[i].push_back(watch.sample(iterations[i], before, side->flushes()));
            }
        }
        table_.add(result(work, unit, rows, 1, samples));
    }

    void importRows(int rows)
    {
        const std::string work = "import of " + CountText(options_.importRows) + " rows";
        std::cerr << "  " << CountText(rows) << " records: " << work << std::endl;
        const std::vector<int> keys = ImportKeys(rows, options_.importRows);
        table_.add(timeChanges(changers_, rows, work, "row", options_.importRepetitions, options_.importRows,
                               [&](Contestant& side, int) {
                                   side.import(keys);
                                   return rows + options_.importRows;
                               }));
    }

    // One run of `rows` records' single changes of one kind ("insert", "modify", "delete"),
    // each run with other keys.
    ChangeWork singleChanges(const std::string& work, int rows) const
    {
        const int count = options_.changes;
        if (work == "insert") {
            return [rows, count](Contestant& side, int repetition) {
                side.insert(InsertPlan(rows, count, static_cast<unsigned>(repetition)));
                return rows + count;
            };
        }
        if (work == "modify") {
            return [rows, count](Contestant& side, int repetition) {
                side.modify(ModifyPlan(rows, count, 100u + static_cast<unsigned>(repetition)), 1.0 + repetition);
                return rows;
            };
        }
        return [rows, count](Contestant& side, int repetition) {
            side.remove(DeletePlan(rows, count, 200u + static_cast<unsigned>(repetition)));
            return rows - count;
        };
    }

    // One timed run: the copy opened; the changes timed; the row count checked; closed.
    static Sample timedChanges(Contestant& side, const std::filesystem::path& copy, const std::string& work, int units,
                               const ChangeWork& changes, int repetition)
    {
        side.open(copy);
        const FlushCount before = side.flushes();
        Stopwatch watch;
        const int expectedRows = changes(side, repetition);
        const Sample sample = watch.sample(units, before, side.flushes());
        if (side.rowCount() != expectedRows) {
            throw std::runtime_error(side.name() + ": " + work + " left the wrong number of rows");
        }
        side.close();
        return sample;
    }

    // Each timed run on a fresh copy (see timedChanges).
    WorkResult timeChanges(const Sides& sides, int rows, const std::string& work, const std::string& unit, int repetitions,
                           int units, const ChangeWork& changes)
    {
        std::vector<std::vector<Sample>> samples(sides.size());
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            for (Contestant* side : Rotated(sides, repetition)) {
                samples[index(sides, side)].push_back(
                    timedChanges(*side, side->freshCopy(rows, CopyName(*side)), work, units, changes, repetition));
            }
        }
        return result(work, unit, rows, units, samples);
    }

    // A fresh copy, the side's own, of the starting table of `rows` records.
    static std::filesystem::path sizedCopy(Contestant& side, int rows)
    {
        return side.freshCopy(rows, CopyName(side) + "-" + std::to_string(rows));
    }

    // Runs `timedRun` for every size and side in turn, `options_.repetitions` times, the order
    // of the (size, side) pairs turning from one repetition to the next, so that a slower or
    // faster spell of the machine falls on all sizes alike and the growth from the smallest to
    // the largest table is the table's own. Prints the medians per side and size, and each
    // side's growth.
    using SizedRun = std::function<Sample(Contestant& side, int rows, int repetition)>;
    void acrossSizes(const std::vector<int>& sizes, const Sides& sides, std::ostream& out, const SizedRun& timedRun)
    {
        std::vector<std::pair<int, Contestant*>> cases;
        for (int rows : sizes) {
            for (Contestant* side : sides) {
                cases.emplace_back(rows, side);
            }
        }
        SettleWriteback();
        std::map<std::pair<int, Contestant*>, std::vector<Sample>> samples;
        for (int repetition = 0; repetition < options_.repetitions; ++repetition) {
            for (std::size_t k = 0; k < cases.size(); ++k) {
                const auto& [rows, side] = cases[(k + static_cast<std::size_t>(repetition)) % cases.size()];
                samples[{rows, side}].push_back(timedRun(*side, rows, repetition));
            }
        }
        out << "| side |";
        for (int rows : sizes)
            out << ' ' << CountText(rows) << " |";
        out << " largest / smallest |\n|---|";
        for (std::size_t i = 0; i <= sizes.size(); ++i)
            out << "--:|";
        out << '\n';
        for (Contestant* side : sides) {
            out << "| " << side->name() << " |";
            for (int rows : sizes)
                out << ' ' << TimeText(MedianSample(samples[{rows, side}]).wallSeconds) << " |";
            const double first = MedianSample(samples[{sizes.front(), side}]).wallSeconds;
            const double last = MedianSample(samples[{sizes.back(), side}]).wallSeconds;
            char growth[32];
            std::snprintf(growth, sizeof growth, "%.2fx", first > 0 ? last / first : 0.0);
            out << ' ' << growth << " |\n";
        }
    }

    static WorkResult result(const std::string& work, const std::string& unit, int rows, int units,
                             const std::vector<std::vector<Sample>>& samples)
    {
        WorkResult result{work, unit, rows, units, MedianSample(samples[0]), {}};
        for (std::size_t i = 1; i < samples.size(); ++i) {
            result.sqlite.emplace_back(MedianSample(samples[i]));
        }
        return result;
    }

    static void check(const ReadTotals& totals, const ReadTotals& expected, const Contestant& side)
    {
        if (!(totals == expected)) {
            throw std::runtime_error(side.name() + " read other rows than the table holds");
        }
    }

    static std::size_t index(const Sides& sides, const Contestant* side)
    {
        return static_cast<std::size_t>(std::find(sides.begin(), sides.end(), side) - sides.begin());
    }

    const BenchOptions& options_;
    Sides readers_;
    Sides changers_;
    Sides unflushed_;
    ComparisonTable table_{{"FULL", "NORMAL"}};
    ComparisonTable unflushedTable_{{"OFF"}};
};

int Run(const BenchOptions& options)
{
    BenchFolder folder(options.folder);
    EngineContestant engine(folder);
    EngineContestant unflushedEngine(folder, false);
    SqliteContestant full(folder, "FULL");
    SqliteContestant normal(folder, "NORMAL");
    SqliteContestant off(folder, "OFF");

    std::cout << "# bench_engine: the storage engine against SQLite " << sqlite3_libversion() << ", interleaved\n\n"
              << "Files in " << folder.path().string() << ". Medians of " << options.repetitions << " runs per side ("
              << options.importRepetitions << " for the import); a change run makes " << options.changes
              << " changes, each durable before the next.\n"
#ifndef NDEBUG
              << "WARNING: this is not a release build; the engine's times mean little.\n"
#endif
              << "SQLite: rollback journal (journal_mode=DELETE), autocommit; FULL is its durable default, NORMAL "
                 "flushes a change three times, as the engine does for its first change of an open.\n"
              << "Import: engine: " << engine.describeImport() << "; SQLite: " << full.describeImport() << ".\n\n";

    Runner runner(options, {&engine, &full}, {&engine, &full, &normal}, {&unflushedEngine, &off});
    for (int rows : options.sizes) {
        runner.runSize(rows);
    }
    runner.table().print(std::cout);
    std::cout << "\nReads run SQLite once: the synchronous level does not touch them. Flushes: fsync/fdatasync calls "
                 "of a file (+) of a folder. The engine flushes the journal's folder only when a change makes the "
                 "journal file: the first of an open, as each timed run opens the table once; its later changes "
                 "write into the journal file it kept, so that one folder flush is shared out over a run's changes. CPU: this thread's CPU time, user and system (which includes the "
                 "kernel's work for each flush); its ratio is against SQLite NORMAL for changes.\n\n"
              << "Growth with the table (cost at the largest size / at the smallest; SQLite NORMAL for changes):\n\n";
    runner.table().printGrowth(std::cout);
    if (options.sizes.size() > 1 && (options.only.empty() || options.only == "open")) {
        std::cout << "\nOpen + first " << options.firstRows << " with the sizes interleaved as well (medians of "
                  << options.repetitions << " runs; each run opens every size on each side in turn):\n\n";
        runner.openAcrossSizes(options.sizes, std::cout);
    }
    if (runner.unflushedTable().empty())
        return 0;
    std::cout << "\nSingle changes without flushes (the engine's flushes answered without reaching the disk; SQLite "
                 "synchronous=OFF): what a change costs besides its flushes.\n\n";
    runner.unflushedTable().print(std::cout);
    std::cout << '\n';
    runner.unflushedTable().printGrowth(std::cout);
    if (options.sizes.size() > 1) {
        std::cout << "\nThe same changes with the sizes interleaved as well: this thread's CPU per change, medians of "
                  << options.repetitions << " runs; each run changes every size on each side in turn.\n";
        runner.changesAcrossSizes(options.sizes, std::cout);
    }
    return 0;
}

} // namespace
} // namespace velkaro::bench

int main(int argc, char** argv)
{
    using namespace velkaro::bench;
    try {
        const BenchOptions options = ParseOptions(argc, argv);
        if (options.help) {
            std::cout << OptionsHelp();
            return 0;
        }
        return Run(options);
    } catch (const std::invalid_argument& error) {
        std::cerr << "bench_engine: " << error.what() << "\n\n" << OptionsHelp();
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "bench_engine: " << error.what() << '\n';
        return 1;
    }
}
