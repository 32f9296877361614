// The field types of the table file format as the table checker knows them: the size rule
// of each type code, and where a field lies in a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velkaro::storage::check {

struct TypeRule {
    std::uint8_t code;
    char letter;
    int fixedBytes;  // bytes in a record; 0 when the size byte gives them
    int minSizeByte; // allowed size bytes
    int maxSizeByte;
};

// The rule of a type code, or null for a code the format does not describe.
const TypeRule* FindTypeRule(std::uint8_t code);

bool IsBlobType(std::uint8_t code);

// One field of the table as its descriptor and name give it.
struct FieldLayout {
    std::uint8_t type = 0;
    std::uint8_t sizeByte = 0;
    std::size_t bytes = 0;  // bytes in a record
    std::size_t offset = 0; // from the start of the record
    std::string name;
};

} // namespace velkaro::storage::check
