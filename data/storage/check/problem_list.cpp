#include "data/storage/check/problem_list.h"

#include <utility>

namespace velkaro::storage::check {
namespace {

// Past this many problems inside records the rest are summed up in one line.
constexpr std::size_t MaxRecordProblems = 50;

} // namespace

std::string Hex(unsigned value, int digits)
{
    static const char HexDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = HexDigits[value & 0xF];
        value >>= 4;
    }
    return "0x" + text;
}

std::string Num(long long value) { return std::to_string(value); }

ProblemList::ProblemList(std::vector<Problem>& problems, std::string fileName)
    : problems_(problems), fileName_(std::move(fileName))
{
}

void ProblemList::add(const std::string& message) { problems_.push_back(Problem{fileName_, message}); }

void ProblemList::addRepeated(const std::string& message)
{
    ++repeated_;
    if (repeated_ <= MaxRecordProblems) {
        add(message);
    }
}

void ProblemList::finish()
{
    if (repeated_ > MaxRecordProblems) {
        add(Num(static_cast<long long>(repeated_ - MaxRecordProblems)) + " further problems of records or index entries not listed");
    }
}

} // namespace velkaro::storage::check
