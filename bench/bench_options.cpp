/*
 * Turns the command line into a BenchOptions, starting from its defaults and applying the
 * arguments from left to right, so a later option overrides an earlier one. Bad input leaves as
 * std::invalid_argument, with a message naming the problem. Asking for help just sets a flag and
 * parsing goes on, so a bad argument after it still throws.
 */
#include "bench/bench_options.h"

#include <sstream>
#include <stdexcept>

namespace velkaro::bench {
namespace {

int PositiveNumber(const std::string& option, const std::string& text)
{
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        // stoi throws both for text without a number and for one too large for int. value is then
        // still 0, which rejects even an empty text, where used equals the length.
        used = 0;
    }
    // stoi stops at the first character that does not belong to the number: for '12x' used is 2
    // and the length 3, so trailing text is refused.
    if (used != text.size() || value <= 0) {
        throw std::invalid_argument(option + " needs a positive whole number, not '" + text + "'");
    }
    return value;
}

} // namespace

BenchOptions ParseOptions(int argc, char** argv)
{
    BenchOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument(option + " needs a value");
            }
            // Moves i on to the value, so that the loop does not read it as an option next; a
            // value that begins with dashes is taken as it stands.
            return argv[++i];
        };
        if (option == "--quick") {
            // Sets these fields at its place in the line: '--quick --reps 5' makes 5 repetitions,
            // '--reps 5 --quick' makes 3.
            options.repetitions = 3;
            options.importRepetitions = 1;
            options.changes = 50;
            options.readRunSeconds = 0.02;
        } else if (option == "--sizes") {
            // The given list replaces the default sizes. An empty item, as in '1000,,5000',
            // reaches PositiveNumber as empty text and throws.
            options.sizes.clear();
            std::stringstream list(value());
            std::string size;
            while (std::getline(list, size, ',')) {
                options.sizes.push_back(PositiveNumber(option, size));
            }
        } else if (option == "--reps") {
            options.repetitions = PositiveNumber(option, value());
        } else if (option == "--import-reps") {
            options.importRepetitions = PositiveNumber(option, value());
        } else if (option == "--changes") {
            options.changes = PositiveNumber(option, value());
        } else if (option == "--import-rows") {
            options.importRows = PositiveNumber(option, value());
        } else if (option == "--read-ms") {
            // Dividing by a double keeps the fraction: 50 becomes 0.05 seconds, where whole-number
            // division would give 0.
            options.readRunSeconds = PositiveNumber(option, value()) / 1000.0;
        } else if (option == "--only") {
            options.only = value();
            if (options.only != "open" && options.only != "scan" && options.only != "changes" && options.only != "import") {
                throw std::invalid_argument("--only takes open, scan, changes or import, not '" + options.only + "'");
            }
        } else if (option == "--folder") {
            options.folder = value();
        } else if (option == "--help" || option == "-h") {
            options.help = true;
        } else {
            throw std::invalid_argument("unknown option '" + option + "'");
        }
    }
    // Checked after the loop because --sizes and --changes may come in either order. With 200
    // changes a size of 200 passes and 199 throws, whatever --only selects.
    for (int size : options.sizes) {
        if (size < options.changes) {
            throw std::invalid_argument("every size must hold at least --changes rows");
        }
    }
    return options;
}

std::string OptionsHelp()
{
    return "Usage: bench_engine [--quick] [--sizes N,N,..] [--reps N] [--import-reps N] [--changes N]\n"
           "                    [--import-rows N] [--read-ms N] [--only WORK] [--folder DIR]\n"
           "The storage engine side by side with SQLite, interleaved; prints medians, ratios and flushes,\n"
           "then the single changes once more without flushes on either side.\n"
           "  --quick        3 runs (1 of the import) of 50 changes: under a minute\n"
           "  --sizes        rows of the starting tables (default 1000,10000,65536)\n"
           "  --reps         timed runs of each side for reads and single changes (default 7)\n"
           "  --import-reps  timed runs of each side's import (default 3)\n"
           "  --changes      single changes in one timed run (default 200)\n"
           "  --import-rows  rows of one import (default 10000)\n"
           "  --read-ms      how long one timed run of a read repeats it, in milliseconds (default 50, 20 quick)\n"
           "  --only         run one piece of work alone: open, scan, changes or import (for profiling)\n"
           "  --folder       where the files go (default $TMPDIR or /tmp); use a real disk\n";
}

} // namespace velkaro::bench
