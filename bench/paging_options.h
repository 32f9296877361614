// PagingOptions: what a run of bench_paging measures and how often, from its command line.
#pragma once

#include <string>
#include <vector>

namespace velkaro::bench {

struct PagingOptions {
    std::vector<int> sizes = {1000, 65535}; // records of the goods tables
    int repetitions = 15;                    // timed runs of each side at each size
    int pages = 40;                          // PageDown presses in one timed run, from the top
    std::string folder;                      // where the files go (default $TMPDIR or /tmp)
    std::string grab;                        // a file prefix: save images of the program's window, time nothing
    std::string side;                        // "program", "bare" or "bare-qt": time that side alone
    bool help = false;
};

// Reads --sizes, --reps, --pages, --folder, --side, --grab, --quick and --help; throws std::invalid_argument
// on a wrong one.
PagingOptions ParsePagingOptions(int argc, char** argv);
std::string PagingOptionsHelp();

} // namespace velkaro::bench
