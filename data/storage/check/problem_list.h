// Collects the problems of one file for the table checker, and the number formats its
// messages use. Problems that can repeat once per record or index entry are capped, so a
// badly damaged file still gives a readable report.
#pragma once

#include "data/storage/check/table_check.h"

#include <cstddef>
#include <string>
#include <vector>

namespace velkaro::storage::check {

// "0x" and the value in `digits` upper-case hexadecimal digits.
std::string Hex(unsigned value, int digits);
std::string Num(long long value);

// Adds to a list it does not own; the list must outlive it.
class ProblemList {
public:
    ProblemList(std::vector<Problem>& problems, std::string fileName);

    void add(const std::string& message);
    // A problem of one record or index entry: listed while under the cap, else only counted.
    void addRepeated(const std::string& message);
    // Adds the line that counts the repeated problems past the cap, if there were any.
    void finish();

private:
    std::vector<Problem>& problems_;
    std::string fileName_;
    std::size_t repeated_ = 0;
};

} // namespace velkaro::storage::check
