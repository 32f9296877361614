// Constants of the table file format: where things are in the table file (.db) and in the
// primary index file (.px). All header words are little-endian.
//
//   file:   [header: headerSize bytes][block 1][block 2]...   block n at headerSize + (n-1)*B
//   header: 0x00 u16 record size       0x02 u16 header size    0x04 u8 file type
//           0x05 u8 block size code (B = code * 1024)          0x06 u32 record count
//           0x0A u16 blocks in use     0x0C u16 blocks total   0x0E u16 first block
//           0x10 u16 last block        0x14 u8 repair flag     0x1E u16 (.px) root block
//           0x20 u8 (.px) levels       0x21 u8 field count     0x23 u8 key field count
//           0x25 u32 encryption (3.x)  0x2A u8 repair flag 2   0x2D u8 header change count
//           0x38 u8 write protection   0x39 u8 version         0x3A u16 maximum blocks
//           0x49 u32 next auto-increment value                 0x4D u16 first free block
//           0x4F u8 index update flag
//           4.x and later table files only: 0x58 u16 version word, 0x5C u32 encryption,
//           0x64 u16 next field identifier, 0x6A u16 code page
//   variable part from 0x78 (0x58 in 3.x table files and in every .px):
//           field descriptors (type, size) x n, table-name slot (4), field-name slots (4 x n,
//           table files only), table name (79 bytes; 261 or 271 in 7.x), field names (NUL
//           terminated), field numbers (u16 x n), sort order name (NUL terminated)
//   block:  0 u16 next, 2 u16 previous, 4 s16 offset of the last record ((count-1)*size),
//           then the records (or index entries: key bytes, block SBE, statistic SBE, 00 00)
#pragma once

#include <cstdint>

namespace velkaro::storage::format {

inline constexpr std::uint32_t RecordSize = 0x00;
inline constexpr std::uint32_t HeaderSize = 0x02;
inline constexpr std::uint32_t FileType = 0x04;
inline constexpr std::uint32_t BlockSizeCode = 0x05;
inline constexpr std::uint32_t RecordCount = 0x06;
inline constexpr std::uint32_t BlocksInUse = 0x0A;
inline constexpr std::uint32_t BlocksTotal = 0x0C;
inline constexpr std::uint32_t FirstBlock = 0x0E;
inline constexpr std::uint32_t LastBlock = 0x10;
inline constexpr std::uint32_t RepairFlag = 0x14;
inline constexpr std::uint32_t IndexRoot = 0x1E;
inline constexpr std::uint32_t IndexLevels = 0x20;
inline constexpr std::uint32_t FieldCount = 0x21;
inline constexpr std::uint32_t KeyFieldCount = 0x23;
inline constexpr std::uint32_t EncryptionOld = 0x25;
inline constexpr std::uint32_t SortOrder = 0x29;
inline constexpr std::uint32_t RepairFlag2 = 0x2A;
inline constexpr std::uint32_t ChangeCount = 0x2D;
inline constexpr std::uint32_t WriteProtection = 0x38;
inline constexpr std::uint32_t Version = 0x39;
inline constexpr std::uint32_t MaximumBlocks = 0x3A;
inline constexpr std::uint32_t AuxiliaryPasswords = 0x3D;
inline constexpr std::uint32_t NextAutoIncrement = 0x49;
inline constexpr std::uint32_t FirstFreeBlock = 0x4D;
inline constexpr std::uint32_t IndexUpdateFlag = 0x4F;
inline constexpr std::uint32_t FixedPartEnd = 0x58;
inline constexpr std::uint32_t VersionWord = 0x58;
inline constexpr std::uint32_t VersionWord2 = 0x5A;
inline constexpr std::uint32_t EncryptionNew = 0x5C;
inline constexpr std::uint32_t NextFieldId = 0x64;
inline constexpr std::uint32_t CodePage = 0x6A;
inline constexpr std::uint32_t ExtensionEnd = 0x78;

inline constexpr std::uint8_t KeyedTable = 0;
inline constexpr std::uint8_t PrimaryIndex = 1;
inline constexpr std::uint8_t UnkeyedTable = 2;

inline constexpr std::uint32_t BlockHeaderSize = 6;
inline constexpr std::uint32_t IndexEntryExtra = 6; // block number, statistic, unknown word
inline constexpr std::uint32_t TableNameLength = 79;
inline constexpr std::uint32_t MaxBlocks = 65535;
inline constexpr std::uint32_t DefaultHeaderSize = 0x0800;
inline constexpr std::uint16_t OldCodePage = 437; // 3.x files record none

} // namespace velkaro::storage::format
