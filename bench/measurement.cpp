/*
 * Turns clock readings and flush counts into costs per unit of work, and reduces a set of such
 * samples to medians. A Stopwatch keeps only its two starting times, so taking a sample does not
 * reset it.
 */
#include "bench/measurement.h"

#include <algorithm>
#include <ctime>

namespace velkaro::bench {
namespace {

double Seconds(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

// The CPU clock is that of the calling thread, so sample must be called on the thread that built
// the Stopwatch.
Stopwatch::Stopwatch() : wallStart_(Seconds(CLOCK_MONOTONIC)), cpuStart_(Seconds(CLOCK_THREAD_CPUTIME_ID)) {}

Sample Stopwatch::sample(int units, const FlushCount& before, const FlushCount& after) const
{
    const double wall = Seconds(CLOCK_MONOTONIC) - wallStart_;
    const double cpu = Seconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart_;
    const FlushCount flushes = after - before;
    // Units must be above zero, as everything is divided by it: 20 flushes over 10 changes give 2.
    const double n = units;
    return {wall / n, cpu / n, static_cast<double>(flushes.total()) / n, static_cast<double>(flushes.files) / n,
            static_cast<double>(flushes.folders) / n};
}

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // The values 4, 1, 3 give 3, while 4, 1, 3, 2 give (2 + 3) / 2 = 2.5.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

Sample MedianSample(const std::vector<Sample>& samples)
{
    // Each measure gets its own median, so the result need not equal any single sample, and the
    // file and folder medians need not add up to the median of all flushes.
    auto medianOf = [&](double Sample::*measure) {
        std::vector<double> values;
        for (const Sample& sample : samples) {
            values.push_back(sample.*measure);
        }
        return Median(values);
    };
    return {medianOf(&Sample::wallSeconds), medianOf(&Sample::cpuSeconds), medianOf(&Sample::flushes),
            medianOf(&Sample::fileFlushes), medianOf(&Sample::folderFlushes)};
}

} // namespace velkaro::bench
