#include "bench/comparison_table.h"

#include <cmath>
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

std::string Count(double value) { return Format("%.3g", value); }

// Flushes per unit, with the file and folder flushes that make them up.
std::string Flushes(const Sample& sample)
{
    if (sample.flushes == 0) {
        return "0";
    }
    return Count(sample.flushes) + " (" + Count(sample.fileFlushes) + "+" + Count(sample.folderFlushes) + ")";
}

std::string Rows(int rows)
{
    std::string digits = std::to_string(rows);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return digits;
}

// The SQLite side a work's CPU is compared with: NORMAL where there is one (the same flushes
// as the engine), else the one SQLite side.
const Sample& CpuBaseline(const WorkResult& result) { return result.sqliteNormal ? *result.sqliteNormal : result.sqliteFull; }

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

void ComparisonTable::print(std::ostream& out) const
{
    out << "| work | records | engine | SQLite FULL | engine / FULL | SQLite NORMAL | engine / NORMAL "
           "| flushes per unit (file+folder): engine / FULL / NORMAL | engine CPU | CPU engine / SQLite |\n"
           "|---|--:|--:|--:|--:|--:|--:|---|--:|--:|\n";
    for (const WorkResult& r : results_) {
        const bool normal = r.sqliteNormal.has_value();
        out << "| " << r.work << ", per " << r.unit << " | " << Rows(r.rows) << " | " << TimeText(r.engine.wallSeconds) << " | "
            << TimeText(r.sqliteFull.wallSeconds) << " | " << Ratio(r.engine.wallSeconds, r.sqliteFull.wallSeconds) << " | "
            << (normal ? TimeText(r.sqliteNormal->wallSeconds) : "-") << " | "
            << (normal ? Ratio(r.engine.wallSeconds, r.sqliteNormal->wallSeconds) : "-") << " | " << Flushes(r.engine) << " / "
            << Flushes(r.sqliteFull) << " / " << (normal ? Flushes(*r.sqliteNormal) : "-") << " | " << TimeText(r.engine.cpuSeconds)
            << " | " << Ratio(r.engine.cpuSeconds, CpuBaseline(r).cpuSeconds) << " |\n";
    }
}

void ComparisonTable::printGrowth(std::ostream& out) const
{
    std::map<std::string, std::pair<const WorkResult*, const WorkResult*>> smallestAndLargest;
    std::vector<std::string> order;
    for (const WorkResult& r : results_) {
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
        if (small == large) {
            continue;
        }
        out << "| " << work << " | " << Rows(small->rows) << " / " << Rows(large->rows) << " | "
            << Ratio(large->engine.wallSeconds, small->engine.wallSeconds) << " | "
            << Ratio(large->engine.cpuSeconds, small->engine.cpuSeconds) << " | "
            << Ratio(CpuBaseline(*large).wallSeconds, CpuBaseline(*small).wallSeconds) << " | "
            << Ratio(CpuBaseline(*large).cpuSeconds, CpuBaseline(*small).cpuSeconds) << " |\n";
    }
}

} // namespace velkaro::bench
