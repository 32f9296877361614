// Which hot journal may be rolled back. Rolling back writes the journal's bytes into the
// table, so a journal is trusted only when its owner could have written the table (root, the
// table's owner, a member of the table's group where the group may write the table, anyone
// where others may write it) and nobody else may have changed it since: others may not write
// it, and its group may write it only where that group may write the table too. Any other
// journal is refused (UntrustedJournal): it is neither applied nor removed.
#pragma once

#include "data/storage/file_io.h"

#include <string>

namespace velkaro::storage {

// Empty when the journal with `journal`'s ownership may be rolled back into the table with
// `table`'s; else the sentence that says why not.
std::string JournalDistrust(const FileOwnership& journal, const FileOwnership& table);

} // namespace velkaro::storage
