// What one timed run of a piece of work yields, per unit of that work (one change, one open,
// one scan, one imported row): wall time, CPU time of this thread, and flushes.
#pragma once

#include "bench/flush_count.h"

#include <vector>

namespace velkaro::bench {

struct Sample {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double flushes = 0;
    double fileFlushes = 0;
    double folderFlushes = 0;
};

// Times a stretch of work: wall clock and this thread's CPU clock, started at construction.
class Stopwatch {
public:
    Stopwatch();
    // The time since construction and the flushes since `before`, divided by `units`.
    Sample sample(int units, const FlushCount& before, const FlushCount& after) const;

private:
    double wallStart_;
    double cpuStart_;
};

double Median(std::vector<double> values);

// The medians of each measure over a set of samples.
Sample MedianSample(const std::vector<Sample>& samples);

} // namespace velkaro::bench
