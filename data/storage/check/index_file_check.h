// The index-file check: a primary index file (.px) on its own and against the table it
// belongs to. Its header against the table's, every level chained in key order, each
// entry's key, block number and statistic against the block it names, level 1 against the
// table's chain one for one, its free list, and its header's own counts.
#pragma once

#include "data/storage/check/byte_reader.h"
#include "data/storage/check/problem_list.h"
#include "data/storage/check/table_facts.h"

namespace velkaro::storage::check {

// `table` is what the table-file check found; its header must have been usable.
void CheckIndexFile(const FileImage& file, const TableFacts& table, ProblemList& problems);

} // namespace velkaro::storage::check
