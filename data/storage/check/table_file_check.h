// The table-file check: the header of a table file (table_header_check.h), then its file
// size, its block chain with every record, its free list and that every block is in one of
// the two. What it finds out about the table goes to the index-file check and the result.
#pragma once

#include "data/storage/check/byte_reader.h"
#include "data/storage/check/problem_list.h"
#include "data/storage/check/table_facts.h"

namespace velkaro::storage::check {

TableFacts CheckTableFile(const FileImage& file, ProblemList& problems);

} // namespace velkaro::storage::check
