#include "data/storage/check/table_check.h"

#include "data/storage/check/byte_reader.h"
#include "data/storage/check/file_image.h"
#include "data/storage/check/index_file_check.h"
#include "data/storage/check/pending_change.h"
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

// One file of the table as the checker read it.
struct ReadFile {
    FileRead outcome = FileRead::Missing;
    FileImage image;
    std::string reason;
};

struct TableFiles {
    ReadFile table;
    ReadFile index;
    bool rolledBack = false; // both are the files as a pending rollback will leave them
};

// Reads the table file and its index. With an intact journal beside them they are read as its
// rollback will leave them: a pending change is no damage, and judging the half-written files
// would report what the next open undoes anyway. A journal that cannot be applied is reported,
// and the files are read as they are.
TableFiles ReadTableFiles(const std::string& dbPath, const std::string& indexPath, CheckResult& result)
{
    TableFiles files;
    const std::string journalPath = JournalPath(dbPath);
    ProblemList journalProblems(result, BaseName(journalPath));
    PendingChange change;
    std::string reason;
    switch (ReadJournal(journalPath, change, reason)) {
    case JournalState::None:
        break;
    case JournalState::Refused:
        journalProblems.add(reason);
        result.unreadable = true;
        break;
    case JournalState::Garbled:
        journalProblems.note("an unfinished journal that is cut short or garbled (" + reason +
                             "): the change it belonged to never touched the table, and the next open removes it");
        break;
    case JournalState::Pending: {
        files.table.outcome = ReadFileStart(dbPath, change.tableSize, files.table.image, files.table.reason);
        files.index.outcome = ReadFileStart(indexPath, change.indexSize, files.index.image, files.index.reason);
        bool applied = true;
        if (files.table.outcome == FileRead::Read) {
            applied = RollBack(change, SavedFile::Table, change.journal.size(), files.table.image, reason);
        }
        // The rollback leaves an index file alone that is not there.
        if (applied && files.index.outcome == FileRead::Read) {
            applied = RollBack(change, SavedFile::Index, change.journal.size(), files.index.image, reason);
        }
        if (applied) {
            journalProblems.note("a change is pending and will be rolled back at the next open; " + BaseName(dbPath) + " and " + BaseName(indexPath) +
                                 " are checked as the rollback will leave them");
            files.rolledBack = true;
            return files;
        }
        journalProblems.add("no change of this table saved this journal: " + reason);
        break;
    }
    }
    files.table.outcome = ReadBlockFile(dbPath, files.table.image, files.table.reason);
    files.index.outcome = ReadBlockFile(indexPath, files.index.image, files.index.reason);
    return files;
}

} // namespace

CheckResult CheckTable(const std::string& dbPath) { return CheckTable(dbPath, PrimaryIndexPath(dbPath)); }

CheckResult CheckTable(const std::string& dbPath, const std::string& indexPath)
{
    CheckResult result;
    const TableFiles files = ReadTableFiles(dbPath, indexPath, result);
    const std::string suffix = files.rolledBack ? " (as rolled back)" : "";
    ProblemList tableProblems(result, BaseName(dbPath) + suffix);
    if (files.table.outcome != FileRead::Read) {
        tableProblems.add(files.table.outcome == FileRead::Missing ? "missing: there is no such file" : files.table.reason);
        result.unreadable = true;
        return result;
    }
    TableFacts facts = CheckTableFile(files.table.image, tableProblems);
    tableProblems.finish();
    for (const ChainBlock& block : facts.chain) {
        result.chain.push_back(block.number);
    }
    result.keys = std::move(facts.keys);

    ProblemList indexProblems(result, BaseName(indexPath) + suffix);
    const ReadFile& index = files.index;
    if (!facts.keyed) {
        const Bytes& table = files.table.image.bytes;
        if (index.outcome != FileRead::Missing && table.size() >= 5 && table[4] == 2) {
            indexProblems.add("an unkeyed table has a primary index file");
        }
        return result;
    }
    if (index.outcome != FileRead::Read) {
        indexProblems.add(index.outcome == FileRead::Missing ? "missing: a keyed table needs its primary index file" : index.reason);
        result.unreadable = index.outcome != FileRead::Missing;
        return result;
    }
    if (!facts.headerUsable) {
        return result; // without the table's key layout the index cannot be judged
    }
    CheckIndexFile(files.index.image, facts, indexProblems);
    indexProblems.finish();
    return result;
}

} // namespace velkaro::storage::check
