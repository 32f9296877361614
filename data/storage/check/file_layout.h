// Where things are in a table file (.db) and its primary index file (.px), as far as the
// table checker needs to know. The checker keeps its own copy of this knowledge on purpose:
// it must not share the engine's, so that one misreading cannot hide in both.
//
//   table header   0x00 record size, 0x02 header size, 0x04 file type, 0x05 block size code,
//                  0x06 records, 0x0A blocks in use, 0x0C blocks total, 0x0E first block,
//                  0x10 last block, 0x21 fields, 0x23 key fields, 0x29 sort order code,
//                  0x39 version, 0x3A = 0x0C, 0x4D first free block; from version 4 on an
//                  extension at 0x58..0x77 and the variable part at 0x78, else at 0x58.
//   variable part  descriptors (2n), table-name slot (4), field-name slots (4n, table only),
//                  table name (79), field names (NUL-terminated), field numbers (2n),
//                  sort order name (NUL-terminated), zeros up to the header size.
//   index header   the fixed part, then from 0x58 the k key descriptors (2k), a slot (4) and
//                  the index name (79), zeros up to the header size.
//   block          u16 next, u16 previous, s16 offset of the last record, then records.
//   index entry    key bytes, SBE block number, SBE statistic, 2 unused bytes (00 00).
#pragma once

#include <cstddef>

namespace velkaro::storage::check {

inline constexpr std::size_t FixedHeaderEnd = 0x58;
inline constexpr std::size_t ExtendedHeaderEnd = 0x78;
inline constexpr std::size_t SlotSize = 4;
inline constexpr std::size_t ClassicTableNameSize = 79;
inline constexpr std::size_t BlockHeaderSize = 6;
inline constexpr std::size_t IndexEntryTail = 6;
inline constexpr int MaxKeyFields = 16;
inline constexpr int MaxIndexLevels = 8;
inline constexpr std::size_t MaxFieldNameLength = 25;

} // namespace velkaro::storage::check
