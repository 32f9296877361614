// Decoding and checking the headers of a table file and of its primary index file. The
// parser validates every offset, count and size against the bytes it was given and against
// the file size before using it, and says which rule a damaged header breaks.
#pragma once

#include "data/storage/engine.h"
#include "data/storage/status.h"

#include <cstddef>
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

// The header words that change with every change of the table.
struct HeaderCounts {
    std::uint32_t records = 0;
    std::uint16_t blocksInUse = 0;
    std::uint16_t blocksTotal = 0;
    std::uint16_t firstBlock = 0;
    std::uint16_t lastBlock = 0;
    std::uint16_t firstFree = 0;
    std::uint16_t maximumBlocks = 0;
    std::uint8_t changeCount = 0;
    std::uint32_t nextAutoIncrement = 0;

    static HeaderCounts read(const std::uint8_t* header);
    void write(std::uint8_t* header) const;
    bool operator==(const HeaderCounts&) const = default;
};

// The bytes of the fixed part that say whether the table changed (counts and change count).
inline constexpr std::size_t HeaderProbeSize = 0x58;

// The size a field of this type takes; 0 for the types whose size byte gives it.
std::uint16_t FixedFieldSize(FieldType type);
bool IsKnownFieldType(std::uint8_t code);

// Parses a table file header. `header` holds the first `available` bytes of the file (at
// least the declared header size when the file has that many). A failure's detail says what
// is wrong in a short sentence; it names no file.
Status ParseTableHeader(const std::uint8_t* header, std::size_t available, std::uint64_t fileSize,
                        TableLayout& layout);

struct IndexLayout {
    std::uint16_t headerSize = 0;
    std::uint32_t blockSize = 0;
    std::uint16_t entrySize = 0;
};

// Checks that an index file header belongs to a table of this layout (CorruptIndex with the
// broken rule as detail when not).
Status ParseIndexHeader(const std::uint8_t* header, std::size_t available, std::uint64_t fileSize,
                        const TableLayout& table, IndexLayout& layout);

} // namespace velkaro::storage
