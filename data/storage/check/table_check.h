// The table checker: an independent validator of a table file (.db) and its primary index
// file (.px). It reads the raw bytes itself and shares no code with the engine that writes
// them, so a writing fault of the engine cannot hide behind the same fault in its reader;
// the build keeps it so (it links no engine code, and a build step refuses any include from
// outside data/storage/check/ and the shared file-name rule of data/storage/format/).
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
//     against the table's chain one for one, and the index header's own counts;
//   - the rollback journal beside the table (pending_change.h): with an intact one, a change
//     is pending, and both files are judged as its rollback at the next open will leave them.
//
// What the format allows and a reader ignores (bytes after the last record, a file longer
// than its blocks, ...) is a note quoting the format's rule, not a problem.
//
// Contract: never throws for a bad file (only for running out of memory), never writes,
// never blocks on a file that is no regular file and never reads more of a file than its
// header says it holds (file_image.h), and every read is checked against the bytes read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkaro::storage::check {

// One rule a file breaks, or (a note) something worth knowing that is no damage: what the
// format allows and a reader ignores, or a change that is pending in the journal.
struct Problem {
    std::string file;    // the name of the file, without folder ("Robe.db", "Robe.px")
    std::string message; // the place in the file and what is wrong there
    bool note = false;

    // The problem as one line of a report: "Robe.db: header 0x06: ...", "Robe.db: note: ...".
    std::string line() const { return file + ": " + (note ? "note: " : "") + message; }
};

// What a check found. The chain and the keys are read from the table file as far as its
// chain can be followed (up to a broken link; nothing for an encrypted table or a header
// that cannot be laid out), so tests can compare them with what they wrote.
struct CheckResult {
    std::vector<Problem> problems;               // in the order found; none when both files are valid
    std::vector<Problem> notes;                  // in the order found; they do not make a file invalid
    std::vector<std::uint16_t> chain;            // the table's block numbers in chain order
    std::vector<std::vector<std::uint8_t>> keys; // each record's key bytes in chain order (keyed tables only)
    bool unreadable = false;                     // the table file, a keyed table's index file or the journal
                                                 // could not be read at all (a missing table, no regular file,
                                                 // a read error)
};

// Checks the table file at dbPath and, for a keyed table, the .px beside it
// (PrimaryIndexPath, the name the engine uses), as a journal beside them ("<dbPath>-journal")
// says the next open will leave them.
CheckResult CheckTable(const std::string& dbPath);
// The same with the index file named by the caller (the one found beside the table, in
// whatever letter case it has on disk).
CheckResult CheckTable(const std::string& dbPath, const std::string& indexPath);

} // namespace velkaro::storage::check
