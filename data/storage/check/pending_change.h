// A table's rollback journal as the table checker reads it. The checker keeps its own reading
// of the journal's layout, as it does of the table files, and shares no code with the engine
// that writes it:
//   name   the table file's path with "-journal" appended ("Robe.db" -> "Robe.db-journal")
//   0x00   8  magic "VLKJRNL1"
//   0x08   4  u32 length of the whole journal, checksum included (the file may be longer)
//   0x0C   4  u32 number of saved ranges
//   0x10   8  u64 size of the table file before the change
//   0x18   8  u64 size of the index file before the change
//   0x20      saved ranges: u8 file (0 table, 1 index), 3 bytes, u32 length n, u64 offset, n bytes
//   end-4  4  u32 CRC-32 (IEEE) of every byte before it
// A journal of zero length, or whose first 8 bytes are zero, is none (the commit point zeroes
// them, and an open keeps its journal so between changes). An
// intact journal is hot: the change it saved was not committed, and the next open that may
// write the table writes the saved bytes back and restores both sizes. A journal that is cut
// short or garbled belonged to a change that never touched the table; the next open removes it.
#pragma once

#include "data/storage/check/byte_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velkaro::storage::check {

enum class JournalState {
    None,    // no journal, or one holding no change
    Pending, // an intact journal: its change will be rolled back
    Garbled, // cut short or garbled: it will be removed, the table stays as it is
    Refused, // not a regular file, or unreadable; the reason says which
};

enum class SavedFile { Table, Index };

// One saved range: `length` bytes of the journal from `start` go back to `offset` of the file.
struct SavedRange {
    SavedFile file = SavedFile::Table;
    std::uint64_t offset = 0;
    std::size_t start = 0;
    std::size_t length = 0;
};

struct PendingChange {
    Bytes journal;
    std::uint64_t tableSize = 0; // the sizes the rollback restores
    std::uint64_t indexSize = 0;
    std::vector<SavedRange> ranges;
};

std::string JournalPath(const std::string& tablePath);

// Reads the journal at path; `reason` says what is wrong with one that is garbled or refused.
JournalState ReadJournal(const std::string& path, PendingChange& change, std::string& reason);

// Turns `image` (the start of the file as it is now, read up to the size the rollback
// restores) into the file as the rollback will leave it: the saved ranges written back, and
// cut or extended with zeros to the saved size. False, with the reason, when the journal
// restores a file larger than the file and the journal together hold, which no journal of a
// change to this file does (and which the checker will not build in memory).
bool RollBack(const PendingChange& change, SavedFile file, std::uint64_t journalSize, FileImage& image, std::string& reason);

} // namespace velkaro::storage::check
