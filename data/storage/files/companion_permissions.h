// The permissions of the files the engine creates beside a table: its journal, a primary
// index file made anew and the lock holder file. Each gets the table file's permissions and
// group, not the umask's, so that nobody may read or change a companion who may not read or
// change the table (a journal holds records, the index their keys). Each is created private
// to its owner (OpenFor::CreatingPrivate) and given these before anything is written into it.
//
// The permission bits are the table's without execute and set-id bits. The group is the
// table's where this process may give the file to it; where it may not, the group gets no
// access at all (the file's group is then another one). A journal is never writable by
// others, whatever the table (journal_trust.h would refuse it).
#pragma once

#include "data/storage/file_io.h"

namespace velkaro::storage {

enum class Companion { Journal, Index, LockHolders };

// Best effort: a file whose permissions could not be set stays private to its owner.
void ShareLikeTable(File& companion, const FileOwnership& table, Companion kind);

} // namespace velkaro::storage
