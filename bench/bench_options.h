// BenchOptions: what a run of bench_engine measures and how often, from its command line.
#pragma once

#include <string>
#include <vector>

namespace velkaro::bench {

struct BenchOptions {
    std::vector<int> sizes = {1000, 10000, 65536}; // rows of the starting tables
    int repetitions = 7;        // timed runs of each side, for reads and single changes
    int importRepetitions = 3;  // timed runs of each side's import
    int changes = 200;          // single changes in one timed run
    int importRows = 10000;     // rows of one import
    int firstRows = 20;         // rows read after an open
    double readRunSeconds = 0.05; // a timed run of a read repeats it for about this long
    std::string folder;         // where the files go (default $TMPDIR or /tmp)
    std::string only;           // one piece of work to run alone (open, scan, changes, import); empty: all
    bool help = false;
};

// Reads the options (--quick, --sizes, --reps, --import-reps, --changes, --import-rows,
// --read-ms, --only, --folder, --help); throws std::invalid_argument on a wrong one.
BenchOptions ParseOptions(int argc, char** argv);
std::string OptionsHelp();

} // namespace velkaro::bench
