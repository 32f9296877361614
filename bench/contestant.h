// Contestant: one side of the comparison (the engine, or SQLite at one synchronous level),
// with the work every benchmark asks of it. The runner times the calls; what a side does
// before and after the timed calls (copying its starting file, opening it for changes,
// closing it) is not timed.
#pragma once

#include "bench/bench_rows.h"
#include "bench/flush_count.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velkaro::bench {

class Contestant {
public:
    virtual ~Contestant() = default;

    virtual std::string name() const = 0;
    // The flushes this side has asked for so far.
    virtual FlushCount flushes() const = 0;

    // A fresh copy of this side's starting file of `rows` rows, named after `copyName`.
    virtual std::filesystem::path freshCopy(int rows, const std::string& copyName) = 0;

    // Reads, each from a closed file to a closed file: open, read the first `count` rows in
    // key order (all of them when count < 0), decoding every field, close.
    virtual ReadTotals openAndRead(const std::filesystem::path& file, int count) = 0;

    // Changes, between open and close; each change is durable when its call returns.
    virtual void open(const std::filesystem::path& file) = 0;
    virtual void close() = 0;
    virtual void insert(const std::vector<PlannedChange>& plan) = 0;
    virtual void modify(const std::vector<PlannedChange>& plan, double newPrice) = 0;
    virtual void remove(const std::vector<PlannedChange>& plan) = 0;
    // Adds the rows as one batch, as an import does: as one transaction where the side has
    // transactions. `describeImport` says how this side does it.
    virtual void import(const std::vector<int>& keys) = 0;
    virtual std::string describeImport() const = 0;
    // The number of rows of the open file.
    virtual int rowCount() = 0;
};

} // namespace velkaro::bench
