// ComparisonTable: the medians of each piece of work at each table size, side by side, with
// the ratios engine / SQLite and the flushes each side made per unit of work; printed as a
// Markdown table, followed by how each side's cost grows with the table.
#pragma once

#include "bench/measurement.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velkaro::bench {

struct WorkResult {
    std::string work; // e.g. "durable insert"
    std::string unit; // e.g. "change"
    int rows = 0;
    Sample engine;
    Sample sqliteFull;                  // for reads: the one SQLite side
    std::optional<Sample> sqliteNormal; // none for reads, where the synchronous level plays no part
};

class ComparisonTable {
public:
    void add(WorkResult result) { results_.push_back(std::move(result)); }
    void print(std::ostream& out) const;
    // Per work: the cost at the largest size over the cost at the smallest.
    void printGrowth(std::ostream& out) const;

private:
    std::vector<WorkResult> results_;
};

std::string TimeText(double seconds);

} // namespace velkaro::bench
