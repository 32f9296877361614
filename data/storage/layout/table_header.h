// Decoding and checking the headers of a table file and of its primary index file. The
// parser validates every offset, count and size against the bytes it was given and against
// the file size before using it, and says which rule a damaged header breaks. The headers of
// a new table are written here too (EncodeNewTableHeaders), beside the rules they must meet.
#pragma once

#include "data/storage/engine.h"
#include "data/storage/status.h"
#include "data/storage/table_layout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::storage {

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

// Puts right, in the table file header a change writes (at least HeaderProbeSize bytes), what
// every table file holds and a writer sets: the constants 0F 1F at 0x3E and 0x20 at 0x56,
// 0xFF00FF00 at 0x25 from version 4 on, and the index-update flag at 0x4F cleared (every
// change leaves the index file agreeing with the table). `velkaro-table check` notes a table
// that holds other bytes there as one its next change puts right.
void PutHeaderConstants(std::vector<std::uint8_t>& header, const TableLayout& layout);

// Whether a descriptor's type byte is one of the field types (FieldType).
bool IsKnownFieldType(std::uint8_t code);

// Parses a table file header. `header` holds the first `available` bytes of the file (at
// least the declared header size when the file has that many). A failure's detail says what
// is wrong in a short sentence; it names no file.
Status ParseTableHeader(const std::uint8_t* header, std::size_t available, std::uint64_t fileSize,
                        TableLayout& layout);

// The headers of a new, empty table with these fields (in file order: raw names in the
// table's code page, types and sizes in bytes; the first `keyFieldCount` form the key): the
// table file's (`table`, a whole number of 0x0800-byte units) and its primary index file's
// (`index`). Written as version 5.x when a field type needs it, else as 4.x, with 2 KiB blocks.
// `tableName` and `indexName` are the file names as the headers keep them (code page bytes).
// False, with nothing written, when the table file header would grow beyond 0xF800 bytes.
bool EncodeNewTableHeaders(const std::vector<FieldLayout>& fields, int keyFieldCount, std::uint16_t codePage,
                           std::string_view tableName, std::string_view indexName,
                           std::vector<std::uint8_t>& table, std::vector<std::uint8_t>& index);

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
