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

// Adds to a result it does not own; the result must outlive it.
class ProblemList {
public:
    ProblemList(CheckResult& result, std::string fileName);

    void add(const std::string& message);
    void note(const std::string& message);
    // A note on what the format allows, citing its rule: "<what>, which the format allows: "<rule>"".
    void allowed(const std::string& what, const std::string& rule);
    // A problem of one record or index entry: listed while under the cap, else only counted.
    void addRepeated(const std::string& message);
    // Adds the line that counts the repeated problems past the cap, if there were any.
    void finish();

private:
    CheckResult& result_;
    std::string fileName_;
    std::size_t repeated_ = 0;
};

} // namespace velkaro::storage::check
