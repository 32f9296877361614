// check FILE: validates the table file and its primary index byte by byte.
#include "tools/command.h"

#include "data/storage/check/table_check.h"

#include <ostream>

namespace velkaro::tool {
namespace {

int RunCheck(const Arguments& arguments, CommandStreams& streams)
{
    ExpectOperands(arguments, 1, 1);
    const storage::check::CheckResult result = storage::check::CheckTable(arguments[0]);
    const std::vector<storage::check::Problem>& problems = result.problems;
    for (const storage::check::Problem& note : result.notes) {
        streams.out << note.line() << '\n';
    }
    for (const storage::check::Problem& problem : problems) {
        streams.out << problem.line() << '\n';
    }
    if (problems.empty()) {
        streams.out << arguments[0] << ": no problems found\n";
        return 0;
    }
    streams.err << "velkaro-table check: " << problems.size() << " problem" << (problems.size() == 1 ? "" : "s") << " found in "
                << arguments[0] << '\n';
    return 1;
}

} // namespace

const Command& CheckCommand()
{
    static const Command command{
        "check",
        "check FILE",
        "Check table FILE and its primary index against the file format.",
        "Reads both files byte by byte, without the storage engine: header fields, block\n"
        "chain, block counts, key order within and across blocks, stored values, free list,\n"
        "and the primary index against the table. Prints each problem on its own line and\n"
        "exits with 0 only when there is none. Notes (\"note:\") tell what the file format\n"
        "allows and a reader ignores, and a change pending in the table's journal: the files\n"
        "are then checked as its rollback at the next open will leave them.\n",
        &RunCheck,
    };
    return command;
}

} // namespace velkaro::tool
