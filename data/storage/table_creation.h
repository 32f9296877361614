// Creating a new, empty keyed table: the table file (.db) and its primary index file (.px),
// both header only (no blocks, no records).
//
// Contract:
//   - `dbPath` names the table file to create, e.g. "Robe.db" or "/data/Robe.db" (a bare or
//     relative name is taken against the current working directory). The index file is the
//     same path with the extension ".px". Neither file may exist: an existing file is never
//     overwritten (FileExists), and nothing is left behind when creation fails. A file name
//     with nothing but dots before its extension ("dir/", ".db", "..") is refused
//     (InvalidArgument).
//   - The definition lists the fields in file order; the first `keyFieldCount` fields form
//     the primary key. Alpha fields give their width in `size` (1..255); for the fixed-size
//     types (Short, Long, AutoIncrement, Number, Currency, Date, Time, Logical) `size` may be
//     0 or the type's own size. Blob, BCD, bytes and timestamp fields are refused
//     (FieldTypeNotWritable).
//   - Field names: 1..25 characters, not starting with a blank, unique without regard to
//     letter case, and representable in the code page (like the table name, the file name
//     without its directory, which must fit in 79 code-page bytes).
//   - The header written for the goods definition (Sifra S, Naziv A30, Jed_mere A3,
//     Kolicina N, Cena N; one key field; code page 1250) is byte for byte the known empty
//     "Robe.db"/"Robe.px" pair: version 4.x, 2 KiB blocks, 0x0800-byte headers. Tables with
//     Long, AutoIncrement, Time or Logical fields are written as version 5.x, because the
//     4.x layout does not know those types.
//   - A failure's code tells what went wrong, its native code is the operating system's errno
//     (0 when none) and its context names the file or field concerned.
#pragma once

#include "data/storage/engine.h"
#include "data/storage/file_io.h"
#include "data/storage/status.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::storage {

struct FieldDefinition {
    std::string name;       // UTF-8
    FieldType type = FieldType::Alpha;
    std::uint16_t size = 0; // alpha width; 0 (or the type's own size) for fixed-size types
};

struct TableDefinition {
    std::vector<FieldDefinition> fields;
    int keyFieldCount = 1;
    std::uint16_t codePage = 1250;
};

// Writes the empty table pair through `fileSystem`. Fails with FileExists, InvalidArgument,
// FieldTypeNotWritable, TextNotInCodePage, CodePageUnavailable, WriteError, ... Both files and their folder are flushed before it
// answers Ok.
Status CreateTable(FileSystem& fileSystem, std::string_view dbPath, const TableDefinition& definition);

} // namespace velkaro::storage
