// Whether an open for reading and writing may write the table, decided once at open. The
// table is refused (TableNeedsRepair) when it is marked as needing repair; it is readable
// only (ReadableOnly, with the reason as detail) when it is write-protected, has secondary
// index files this engine cannot keep up to date, sorts text keys in an order other than
// plain bytes, or when its folder, its table file or its index file may not be written.
// Otherwise both files are opened for reading and writing; a missing index file is made anew
// (the table file holds everything it derives from).
#pragma once

#include "data/storage/status.h"
#include "data/storage/journal/table_files.h"
#include "data/storage/layout/table_header.h"
#include "data/storage/table_paths.h"

namespace velkaro::storage {

// On success `files` holds both files open for writing and is no longer read-only; its index
// path names the index file (the one to create when there was none).
Status OpenForWriting(TableFiles& files, const TablePaths& paths, const TableLayout& layout);

} // namespace velkaro::storage
