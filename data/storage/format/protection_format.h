// The layout of the protection record: what a table protected by this program (velkaro-table
// protect) keeps in its table file header, shared by the storage engine and the table
// checker. Header only, nothing but the standard library.
//
// A protected table is marked encrypted the way the file format marks it: the encryption
// word of a table file of version 4.x or later (0x5C) and that of its index file (0x25) hold
// ProtectedWord. The table file's encryption data, which the format places between the field
// names and the field numbers, is this record (little-endian):
//   0x00  7  marker "VLKPROT"
//   0x07  1  version of the record (1)
//   0x08  2  u16 length of the record in bytes (RecordLength), so that a reader finds the
//            field numbers after it
//   0x0A  1  key derivation: 1 = Argon2id version 1.3
//   0x0B  1  cipher: 1 = AES-256-XTS, each block of both files one data unit, its tweak the
//            block number (u64 little-endian) followed by the file (0 table file, 1 index
//            file) and seven zero bytes
//   0x0C  4  u32 Argon2id passes (opslimit)
//   0x10  4  u32 Argon2id memory in KiB (memlimit / 1024)
//   0x14 16  salt, random per protection
//   0x24 32  verifier: BLAKE2b-256, keyed with the verifier key, of bytes 0x00..0x23
//   0x44     end
// The headers themselves stay in the clear; every block after them, in both files, is
// encrypted whole. Encryption data that does not begin with the marker belongs to another
// program, whose cipher is not ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velkaro::storage::protection_format {

inline constexpr char Marker[7] = {'V', 'L', 'K', 'P', 'R', 'O', 'T'};
inline constexpr std::uint8_t Version = 1;
inline constexpr std::uint8_t KdfArgon2id13 = 1;
inline constexpr std::uint8_t CipherAes256Xts = 1;

inline constexpr std::size_t VersionAt = 0x07;
inline constexpr std::size_t LengthAt = 0x08;
inline constexpr std::size_t KdfAt = 0x0A;
inline constexpr std::size_t CipherAt = 0x0B;
inline constexpr std::size_t PassesAt = 0x0C;
inline constexpr std::size_t MemoryAt = 0x10;
inline constexpr std::size_t SaltAt = 0x14;
inline constexpr std::size_t SaltLength = 16;
inline constexpr std::size_t VerifierAt = 0x24;
inline constexpr std::size_t VerifierLength = 32;
inline constexpr std::size_t RecordLength = 0x44;

// The encryption words of a protected table's files ("VKP1" as bytes).
inline constexpr std::uint32_t ProtectedWord = 0x31504B56u;

// Key derivation parameters a reader accepts from a file: outside these the header is taken
// as damaged (a planted file must not make an open allocate without bound).
inline constexpr std::uint32_t MinPasses = 1;
inline constexpr std::uint32_t MaxPasses = 64;
inline constexpr std::uint32_t MinMemoryKiB = 8;
inline constexpr std::uint32_t MaxMemoryKiB = 4u << 20; // 4 GiB

// Whether the bytes at `at` (with `available` bytes from there) begin with the marker.
inline bool StartsWithMarker(const std::uint8_t* at, std::size_t available)
{
    return available >= sizeof Marker && std::memcmp(at, Marker, sizeof Marker) == 0;
}

} // namespace velkaro::storage::protection_format
