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
#include <functional>
#include <iostream>
#include <stdexcept>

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
        if (runs("open"))
            read(rows, "open + first " + std::to_string(options_.firstRows), "open", options_.firstRows);
        if (runs("scan"))
            read(rows, "open + full ordered scan", "scan", -1);
        if (!runs("changes")) {
            if (runs("import"))
                importRows(rows);
            return;
        }
        const ChangeWork insert = [&](Contestant& side, int repetition) {
            side.insert(InsertPlan(rows, options_.changes, static_cast<unsigned>(repetition)));
            return rows + options_.changes;
        };
        const ChangeWork modify = [&](Contestant& side, int repetition) {
            side.modify(ModifyPlan(rows, options_.changes, 100u + static_cast<unsigned>(repetition)), 1.0 + repetition);
            return rows;
        };
        const ChangeWork remove = [&](Contestant& side, int repetition) {
            side.remove(DeletePlan(rows, options_.changes, 200u + static_cast<unsigned>(repetition)));
            return rows - options_.changes;
        };
        for (const auto& [work, changes] : {std::pair{"insert", insert}, std::pair{"modify", modify}, std::pair{"delete", remove}}) {
            const std::string name = std::string("durable ") + work;
            std::cerr << "  " << CountText(rows) << " records: " << name << std::endl;
            table_.add(timeChanges(changers_, rows, name, "change", options_.repetitions, options_.changes, changes));
            unflushedTable_.add(timeChanges(unflushed_, rows, work, "change", options_.repetitions, options_.changes, changes));
        }
        if (runs("import"))
            importRows(rows);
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

    // Each timed run: a fresh copy, opened; the changes timed; the row count checked; closed.
    WorkResult timeChanges(const Sides& sides, int rows, const std::string& work, const std::string& unit, int repetitions,
                           int units, const ChangeWork& changes)
    {
        std::vector<std::vector<Sample>> samples(sides.size());
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            for (Contestant* side : Rotated(sides, repetition)) {
                side->open(side->freshCopy(rows, CopyName(*side)));
                const FlushCount before = side->flushes();
                Stopwatch watch;
                const int expectedRows = changes(*side, repetition);
                samples[index(sides, side)].push_back(watch.sample(units, before, side->flushes()));
                if (side->rowCount() != expectedRows) {
                    throw std::runtime_error(side->name() + ": " + work + " left the wrong number of rows");
                }
                side->close();
            }
        }
        return result(work, unit, rows, units, samples);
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
    if (runner.unflushedTable().empty())
        return 0;
    std::cout << "\nSingle changes without flushes (the engine's flushes answered without reaching the disk; SQLite "
                 "synchronous=OFF): what a change costs besides its flushes.\n\n";
    runner.unflushedTable().print(std::cout);
    std::cout << '\n';
    runner.unflushedTable().printGrowth(std::cout);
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
