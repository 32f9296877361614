#include "data/storage/check/table_check.h"

#include "data/storage/check/byte_reader.h"
#include "data/storage/check/index_file_check.h"
#include "data/storage/check/problem_list.h"
#include "data/storage/check/table_file_check.h"
#include "data/storage/format/primary_index_path.h"

namespace velkaro::storage::check {
namespace {

std::string BaseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

CheckResult CheckTable(const std::string& dbPath) { return CheckTable(dbPath, PrimaryIndexPath(dbPath)); }

CheckResult CheckTable(const std::string& dbPath, const std::string& indexPath)
{
    CheckResult result;
    ProblemList tableProblems(result.problems, BaseName(dbPath));
    Bytes table;
    std::string error;
    if (!ReadWholeFile(dbPath, table, error)) {
        tableProblems.add("cannot be read: " + error);
        return result;
    }
    TableFacts facts = CheckTableFile(table, tableProblems);
    tableProblems.finish();
    for (const ChainBlock& block : facts.chain) {
        result.chain.push_back(block.number);
    }
    result.keys = std::move(facts.keys);

    ProblemList indexProblems(result.problems, BaseName(indexPath));
    const bool indexExists = FileExists(indexPath);
    if (!facts.keyed) {
        if (indexExists && table.size() >= 5 && table[4] == 2) {
            indexProblems.add("an unkeyed table has a primary index file");
        }
        return result;
    }
    if (!indexExists) {
        indexProblems.add("missing: a keyed table needs its primary index file");
        return result;
    }
    if (!facts.headerUsable) {
        return result; // without the table's key layout the index cannot be judged
    }
    Bytes index;
    if (!ReadWholeFile(indexPath, index, error)) {
        indexProblems.add("cannot be read: " + error);
        return result;
    }
    CheckIndexFile(index, facts, indexProblems);
    indexProblems.finish();
    return result;
}

} // namespace velkaro::storage::check
