// The structure of a table as its header describes it: the fields with their places in a
// record, the block size, the key. The engine reads it from the header (table_header.h) and
// keeps it while the table is open; salvage hands it to its callers with the records read.
#pragma once

#include "data/storage/engine.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::storage {

struct FieldLayout {
    std::string rawName; // in the table's code page
    FieldType type = FieldType::Alpha;
    std::uint8_t sizeByte = 0;
    std::uint16_t size = 0;   // bytes in a record
    std::uint16_t offset = 0; // start in a record
};

// The structure of a table, fixed while it is open.
struct TableLayout {
    std::uint16_t recordSize = 0;
    std::uint16_t headerSize = 0;
    std::uint8_t blockSizeCode = 0;
    std::uint32_t blockSize = 0;
    std::uint8_t version = 0;
    bool extended = false; // has the 0x58..0x77 part (4.x and later)
    std::uint16_t codePage = 0;
    std::uint8_t sortOrder = 0;
    std::string sortOrderName;
    int keyFieldCount = 0;
    std::uint16_t keySize = 0;
    std::vector<FieldLayout> fields;
    bool encrypted = false;
    // Where in the header the protection record of a table protected by this program begins
    // (format/protection_format.h); 0 when it is not such a table.
    std::uint16_t protectionAt = 0;
    // Where the field names end in the header: the format's encryption data begins there.
    std::uint16_t namesEnd = 0;
    bool writeProtected = false;
    bool needsRepair = false;
    int autoIncrementField = -1; // index into fields, -1 when none

    std::uint32_t capacity() const { return (blockSize - 6) / recordSize; }
    // Keys of this table sort in plain byte order (no alpha key under a non-"ascii" order).
    bool byteOrderedKeys() const;
    // The key of a record: its leading keySize bytes.
    std::string keyOf(std::string_view record) const { return std::string(record.substr(0, keySize)); }
    // Whether one of the record's key fields is blank (records need every key field).
    bool hasBlankKeyField(const std::string& record) const;
    bool operator==(const TableLayout&) const = default;
};

// The size a field of this type takes; 0 for the types whose size byte gives it.
std::uint16_t FixedFieldSize(FieldType type);

} // namespace velkaro::storage
