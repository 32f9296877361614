// The table checker: an independent validator of a table file (.db) and its primary index
// file (.px). It reads the raw bytes itself and shares no code with the engine that writes
// them, so a writing fault of the engine cannot hide behind the same fault in its reader.
// Crash, soak and tool tests call it after every scenario; `velkaro-table check` prints it.
//
// What it checks:
//   - the header fields a writer must set right (sizes, type, block size code, version words,
//     counts, field descriptors, names, field numbers, sort order, constants, flags, the zero
//     fill after the variable part) and the file size they imply;
//   - the block chain from block 1: every link in range and seen once, previous links,
//     offset words, no empty block in a chain of several, unused bytes zero, record count;
//   - the records: keys unique and ascending within and across blocks, no blank key, field
//     values the format can hold (no NaN, infinity or -0.0 in a number, text zero-padded and
//     made of characters of the table's code page, logical and time values in range, every
//     auto-increment value below the header's next value);
//   - the free list and that every block is either chained or free;
//   - the primary index: its header against the table's, every level chained in key order,
//     each entry's key, block number and statistic against the block it names, level 1
//     against the table's chain one for one, and the index header's own counts.
//
// Contract: never throws for a bad file (only for running out of memory), never writes.
#pragma once

#include <string>
#include <vector>

namespace velkaro::storage {

// Checks the table file at dbPath and, for a keyed table, the .px beside it. Returns one
// line per problem, each naming the file and the place; an empty list means valid.
std::vector<std::string> CheckTable(const std::string& dbPath);
// The same with the index file named by the caller (the one found beside the table).
std::vector<std::string> CheckTable(const std::string& dbPath, const std::string& indexPath);

// The .px path that belongs to a table path ("Robe.db" -> "Robe.px", "ROBE.DB" -> "ROBE.PX").
std::string PrimaryIndexPath(const std::string& dbPath);

} // namespace velkaro::storage
