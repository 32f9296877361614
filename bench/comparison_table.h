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
    int unitsPerRun = 1; // units of work in one timed run (changes, rows of an import)
    Sample engine;
    // One per SQLite column of the table; reads fill only the first, as the synchronous
    // level plays no part in them.
    std::vector<std::optional<Sample>> sqlite;
};

class ComparisonTable {
public:
    // The SQLite sides' column names, e.g. {"FULL", "NORMAL"}.
    explicit ComparisonTable(std::vector<std::string> sqliteColumns) : columns_(std::move(sqliteColumns)) {}

    void add(WorkResult result) { results_.push_back(std::move(result)); }
    bool empty() const { return results_.empty(); }
    void print(std::ostream& out) const;
    // Per work: the cost at the largest size over the cost at the smallest, for the engine and
    // for the last SQLite side the work has.
    void printGrowth(std::ostream& out) const;

private:
    std::vector<std::string> columns_;
    std::vector<WorkResult> results_;
};

std::string TimeText(double seconds);
// 65536 as "65,536".
std::string CountText(int count);

} // namespace velkaro::bench
