/*
 * Reads the command line from left to right into a PagingOptions, starting from that type's
 * defaults, so a later option overrides an earlier one that sets the same field. Input it cannot
 * accept throws std::invalid_argument with a message naming the option. A request for help only
 * sets a flag and parsing goes on, so a bad option after it still throws. The help text spells out
 * the defaults and must be changed along with them.
 */
#include "bench/paging_options.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace velkaro::bench {

namespace {

int PositiveNumber(std::string_view text, std::string_view option)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number: "12x" stops short of the end, an empty text or one too
    // large for an int sets the error, and "0" and "-5" parse but are refused by the last test.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0)
        throw std::invalid_argument(std::string(option) + " needs a positive number, not \"" + std::string(text) + "\"");
    return value;
}

} // namespace

PagingOptions ParsePagingOptions(int argc, char** argv)
{
    PagingOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Moves i on to the value, so the loop does not take it for an option; call it once per
        // option. The next argument is taken whatever it looks like: in "--reps --quick" the value
        // is "--quick", which PositiveNumber then refuses.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc)
                throw std::invalid_argument(std::string(option) + " needs a value");
            return argv[++i];
        };
        if (option == "--help" || option == "-h") {
            options.help = true;
        } else if (option == "--quick") {
            // Shares its field with --reps, so "--quick --reps 9" runs 9 times and "--reps 9
            // --quick" 5 times.
            options.repetitions = 5;
        } else if (option == "--reps") {
            options.repetitions = PositiveNumber(value(), option);
        } else if (option == "--pages") {
            options.pages = PositiveNumber(value(), option);
        } else if (option == "--folder") {
            options.folder = std::string(value());
        } else if (option == "--grab") {
            options.grab = std::string(value());
        } else if (option == "--side") {
            options.side = std::string(value());
            if (options.side != "program" && options.side != "bare" && options.side != "bare-qt")
                throw std::invalid_argument("--side is program, bare or bare-qt");
        } else if (option == "--sizes") {
            // Emptied first, so the given sizes replace the defaults instead of joining them.
            options.sizes.clear();
            std::string_view list = value();
            while (!list.empty()) {
                // For "1000,65535" the first pass stores 1000 and leaves "65535"; the second finds
                // no comma, stores the rest and empties the list. A comma at the end is accepted,
                // but an empty piece before a comma is refused as not a number.
                const auto comma = list.find(',');
                options.sizes.push_back(PositiveNumber(list.substr(0, comma), option));
                list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
            // Reached with no sizes only when the value itself is empty.
            if (options.sizes.empty())
                throw std::invalid_argument("--sizes needs at least one size");
        } else {
            throw std::invalid_argument("unknown option " + std::string(option));
        }
    }
    return options;
}

std::string PagingOptionsHelp()
{
    return "bench_paging: CPU per PageDown in the program's window against a bare Qt table view\n"
           "  --sizes N,M   records of the goods tables (default 1000,65535; at most 65535)\n"
           "  --reps N      timed runs of each side at each size (default 15; --quick: 5)\n"
           "  --pages N     PageDown presses per run, from the top (default 40)\n"
           "  --folder DIR  where the table files go (default $TMPDIR or /tmp)\n"
           "  --side S      time only the side S (program, bare or bare-qt), to profile it\n"
           "  --grab PREFIX save PREFIX-N.png images of the program's window in a few states, time nothing\n"
           "The offscreen platform is used unless QT_QPA_PLATFORM names another (xcb under Xvfb).\n";
}

} // namespace velkaro::bench
