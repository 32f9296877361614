// Rolling back a hot journal: one left by a change that did not finish (rollback_journal.h).
// It is undone before anything of the table is read: at open, at the start of every read and
// of every change. The open that finds it rolls it back under the table write lock if it can
// open both files for writing, whatever its own mode; one that cannot answers
// UnfinishedChange and reads nothing.
//
// On a shared folder a journal that the folder's client still shows after the server removed
// it is never rolled back: it is read past the client's caches, and one that the server says
// is gone, or whose saved state the commit token (commit_token.h) shows was committed and
// replaced since, is looked for again for about two seconds; StaleSharedFolder when the
// client keeps showing it.
#pragma once

#include "data/storage/journal/rollback_journal.h"
#include "data/storage/status.h"
#include "data/storage/journal/table_files.h"
#include "data/storage/reading/table_reader.h"

namespace velkaro::storage {

// Rolls back the table's hot journal while this open holds no table lock (an open for
// reading only opens both files again for the rollback). Whatever the rollback changed,
// `reader` forgets what it remembered of the file.
Status RecoverHotJournal(const TableFiles& files, TableReader& reader);

// With the table write lock held by this open for writing, at the start of a change: rolls
// back a journal that another open left, `outcome` telling whether there was one.
Status RecoverBeforeChange(const TableFiles& files, Recovery& outcome);

} // namespace velkaro::storage
