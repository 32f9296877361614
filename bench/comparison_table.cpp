/*
 * Writes benchmark results as Markdown tables: one with a row per result, giving times, ratios and
 * flushes, and one showing how the costs of each work grow from its smallest table to its largest.
 * Both build their cells with small helpers that turn seconds, counts and ratios into text, with a
 * dash for a missing side or a denominator that is not above zero. A result's SQLite samples are
 * matched to the column titles by position.
 */
#include "bench/comparison_table.h"

#include <cstdio>
#include <map>

namespace velkaro::bench {
namespace {

std::string Format(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string Ratio(double numerator, double denominator)
{
    return denominator > 0 ? Format("%.2fx", numerator / denominator) : "-";
}

std::string Number(double value) { return Format("%.3g", value); }

// Flushes per unit, with the file and folder flushes that make them up; below one per unit,
// the flushes of a whole run ("4 in 10,000").
std::string Flushes(const Sample& sample, int unitsPerRun)
{
    if (sample.flushes == 0) {
        return "0";
    }
    // One scale serves the total and both its parts, so that they stay comparable: 0.0004 flushes
    // per unit over 10,000 units prints as 4 in 10,000.
    const double scale = sample.flushes < 1 ? unitsPerRun : 1;
    const std::string per = sample.flushes < 1 ? " in " + CountText(unitsPerRun) : "";
    return Number(sample.flushes * scale) + per + " (" + Number(sample.fileFlushes * scale) + "+" +
           Number(sample.folderFlushes * scale) + ")";
}

// The SQLite side a work's CPU and growth are compared with: the last one it has (NORMAL for
// changes, which flushes as often as the engine).
const Sample& Baseline(const WorkResult& result)
{
    for (auto side = result.sqlite.rbegin(); side != result.sqlite.rend(); ++side) {
        if (*side) {
            return **side;
        }
    }
    // With no SQLite sample the engine is compared with itself, which gives 1.00x for any time
    // above zero.
    return result.engine;
}

} // namespace

std::string TimeText(double seconds)
{
    if (seconds < 1e-3) {
        return Format("%.1f us", seconds * 1e6);
    }
    if (seconds < 1) {
        return Format("%.3g ms", seconds * 1e3);
    }
    return Format("%.3g s", seconds);
}

std::string CountText(int count)
{
    std::string digits = std::to_string(count);
    // Works from the right, so that a comma never shifts the positions still to come: 1234567
    // becomes 1234,567 and then 1,234,567. Stopping before 0 keeps 100 from getting a leading
    // comma.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

void ComparisonTable::print(std::ostream& out) const
{
    std::string flushHeader = "engine";
    out << "| work | records | engine |";
    for (const std::string& column : columns_) {
        out << " SQLite " << column << " | engine / " << column << " |";
        flushHeader += " / " + column;
    }
    out << " flushes per unit (file+folder): " << flushHeader << " | engine CPU | CPU engine / SQLite |\n|---|--:|--:|";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        out << "--:|--:|";
    }
    out << "---|--:|--:|\n";
    for (const WorkResult& r : results_) {
        out << "| " << r.work << ", per " << r.unit << " | " << CountText(r.rows) << " | " << TimeText(r.engine.wallSeconds) << " |";
        std::string flushes = Flushes(r.engine, r.unitsPerRun);
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            // A result may have fewer samples than there are columns, or an empty one among them;
            // the index test comes first to keep the access in range.
            const bool present = i < r.sqlite.size() && r.sqlite[i];
            out << ' ' << (present ? TimeText(r.sqlite[i]->wallSeconds) : "-") << " | "
                << (present ? Ratio(r.engine.wallSeconds, r.sqlite[i]->wallSeconds) : "-") << " |";
            flushes += " / " + (present ? Flushes(*r.sqlite[i], r.unitsPerRun) : "-");
        }
        out << ' ' << flushes << " | " << TimeText(r.engine.cpuSeconds) << " | " << Ratio(r.engine.cpuSeconds, Baseline(r).cpuSeconds)
            << " |\n";
    }
}

void ComparisonTable::printGrowth(std::ostream& out) const
{
    std::map<std::string, std::pair<const WorkResult*, const WorkResult*>> smallestAndLargest;
    std::vector<std::string> order;
    for (const WorkResult& r : results_) {
        // The first result of a work starts as both its smallest and its largest. The map sorts by
        // name, so order separately keeps the works as they first appeared.
        auto [entry, added] = smallestAndLargest.try_emplace(r.work, &r, &r);
        if (added) {
            order.push_back(r.work);
        }
        if (r.rows < entry->second.first->rows) {
            entry->second.first = &r;
        }
        if (r.rows > entry->second.second->rows) {
            entry->second.second = &r;
        }
    }
    out << "| work | from / to records | engine time | engine CPU | SQLite time | SQLite CPU |\n|---|---|--:|--:|--:|--:|\n";
    for (const std::string& work : order) {
        const auto [small, large] = smallestAndLargest.at(work);
        // Both pointers still name one result when the work ran at a single size, and then there
        // is no growth to show.
        if (small == large) {
            continue;
        }
        out << "| " << work << " | " << CountText(small->rows) << " / " << CountText(large->rows) << " | "
            << Ratio(large->engine.wallSeconds, small->engine.wallSeconds) << " | "
            << Ratio(large->engine.cpuSeconds, small->engine.cpuSeconds) << " | "
            << Ratio(Baseline(*large).wallSeconds, Baseline(*small).wallSeconds) << " | "
            << Ratio(Baseline(*large).cpuSeconds, Baseline(*small).cpuSeconds) << " |\n";
    }
}

} // namespace velkaro::bench
