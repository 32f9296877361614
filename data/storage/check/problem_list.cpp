/*
 * Turns findings into entries of a shared CheckResult, each tagged with the file's name and marked
 * as a problem or a note. Repeated problems are counted, and past the cap only the count grows
 * until finish reports it.
 */
#include "data/storage/check/problem_list.h"

#include <utility>

namespace velkaro::storage::check {
namespace {

// Past this many problems inside records the rest are summed up in one line.
constexpr std::size_t MaxRecordProblems = 50;

} // namespace

// Fills the digits from the right and drops what does not fit: 0x1234 in two digits gives 0x34.
std::string Hex(unsigned value, int digits)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = hexDigits[value & 0xF];
        value >>= 4;
    }
    return "0x" + text;
}

std::string Num(long long value) { return std::to_string(value); }

ProblemList::ProblemList(CheckResult& result, std::string fileName)
    : result_(result), fileName_(std::move(fileName))
{
}

void ProblemList::add(const std::string& message) { result_.problems.push_back(Problem{fileName_, message, false}); }

void ProblemList::note(const std::string& message) { result_.notes.push_back(Problem{fileName_, message, true}); }

void ProblemList::allowed(const std::string& what, const std::string& rule)
{
    note(what + ", which the format allows: \"" + rule + "\"");
}

void ProblemList::addRepeated(const std::string& message)
{
    ++repeated_;
    if (repeated_ <= MaxRecordProblems) {
        add(message);
    }
}

// Call it once, after the last repeated problem. With 53 of them, 50 are listed and this line says
// 3 further; a second call would add the line again.
void ProblemList::finish()
{
    if (repeated_ > MaxRecordProblems) {
        add(Num(static_cast<long long>(repeated_ - MaxRecordProblems)) + " further problems of records or index entries not listed");
    }
}

} // namespace velkaro::storage::check
