// Reading every record that can still be read from a damaged table file, for recovering it
// into a new table. The engine's reader stops where the file is damaged and its writer
// refuses such a file (chain_verification.h); this reader goes on past the damage. It only
// reads: the file is opened for reading and nothing is ever written.
//
// What it reads, and what it passes over:
//   - the header must parse (its fields are the records' structure); its counts are hints;
//   - the chain from the header's first block, as far as its links lead to blocks that lie in
//     the file (a link beyond the file or back into the chain ends it), then every other
//     block of the file that is not on the free list (so a broken link loses nothing);
//   - in each block the records its offset word counts; an offset word that no block can
//     have (not a whole number of records, or beyond the capacity) has every place of the
//     block read, and places of all zero bytes are taken as unused;
//   - a record is kept when all its bytes are in the file, its key has no blank field, and
//     no record kept before it has its key: records of the chain come first in chain order,
//     then those of the other blocks by block number. The kept records come out in key order
//     (unsigned byte order of the keys, which is the order of every table this engine writes).
// Every damage read past, and every record left out with the reason, is told in a sentence.
//
// A journal beside the table is a change that was not finished: the file is then half
// changed, and only rolling the journal back (any open of the table by the engine does)
// makes it whole. Salvage refuses such a file (UnfinishedChange) instead of reading it.
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/status.h"
#include "data/storage/table_layout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velkaro::storage {

struct SalvagedRecord {
    std::string bytes;       // the record as the file holds it (layout.recordSize bytes)
    std::uint16_t block = 0; // where it was read
    std::uint16_t place = 0; // 1-based place in the block
};

struct Salvage {
    TableLayout layout;
    std::vector<std::string> fieldNames; // UTF-8, in field order
    std::uint32_t headerRecords = 0;     // what the header's record count (0x06) says
    std::vector<SalvagedRecord> records; // in key order, keys unique and without blank fields
    std::vector<std::string> damage;     // each damage read past, in the order found
    std::vector<std::string> skipped;    // each record left out, with the reason
};

// Reads the table file at `path` (".db" added when it has no extension). Fails, naming the
// file, when it cannot be read, when its header does not parse (the code of the broken rule),
// for an encrypted table, and for a table with a journal beside it (UnfinishedChange).
Status SalvageTable(FileSystem& fileSystem, const std::string& path, Salvage& salvage);

} // namespace velkaro::storage
