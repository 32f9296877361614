// The first half of the table-file check: the table file's header, its fixed part and its
// variable part (field descriptors and names, field numbers, sort order). It gives the
// layout that the check of the blocks walks by.
#pragma once

#include "data/storage/check/byte_reader.h"
#include "data/storage/check/field_types.h"
#include "data/storage/check/problem_list.h"
#include "data/storage/check/table_facts.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkaro::storage::check {

// How the table's blocks and records are laid out, as the header says.
struct TableLayout {
    std::uint16_t recordSize = 0;
    std::uint16_t headerSize = 0;
    std::size_t blockSize = 0;
    std::uint8_t version = 0;
    bool extended = false; // version 4 and later: the header extension at 0x58..0x77
    bool encrypted = false;
    // Encrypted by this program's own protection (format/protection_format.h): 0x5C holds its
    // word; the protection record after the field names is checked.
    bool protectedHere = false;
    bool fieldsAddUp = false; // the field sizes add up to the record size: the values can be found
    int fieldCount = 0;
    int keyFields = 0;
    std::size_t keyBytes = 0;
    unsigned codePage = 0;
    std::vector<FieldLayout> fields;
};

// Checks the header of the table file in `table`, adding what it finds to `problems` and
// what the index check needs to `facts` (as far as the header can be read). Returns
// whether the layout is complete enough to walk the blocks.
bool CheckTableHeader(const ByteReader& table, ProblemList& problems, TableLayout& layout, TableFacts& facts);

} // namespace velkaro::storage::check
