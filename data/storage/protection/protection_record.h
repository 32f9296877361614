// The protection record of a protected table (format/protection_format.h) decoded: how its
// key is derived from the password, the salt, and the verifier that tells a wrong password
// without decrypting a block. Holds nothing secret.
#pragma once

#include "data/storage/status.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkaro::storage {

// Argon2id's cost: passes over the memory, and the memory in KiB.
struct KdfParameters {
    std::uint32_t passes = 0;
    std::uint32_t memoryKiB = 0;
    bool operator==(const KdfParameters&) const = default;
};

// What a new protection uses: about 0.3 s on a desktop computer of 2024 (2 passes over
// 256 MiB, libsodium's moderate memory setting).
inline constexpr KdfParameters DefaultKdfParameters{2, 256u * 1024u};
// The least libsodium accepts; for tests, which must not spend a third of a second per open.
inline constexpr KdfParameters SmallestKdfParameters{1, 8};

// Whether a reader accepts these parameters from a file (format/protection_format.h).
bool AcceptableKdfParameters(const KdfParameters& parameters);

struct ProtectionRecord {
    KdfParameters kdf;
    std::array<std::uint8_t, 16> salt{};
    std::array<std::uint8_t, 32> verifier{};
};

// Decodes the record at the start of `at` (`available` bytes from there): CorruptHeader with
// the broken rule as detail when it is no intact record of a version this program knows.
// The caller has seen the marker.
Status DecodeProtectionRecord(const std::uint8_t* at, std::size_t available, ProtectionRecord& record);
std::vector<std::uint8_t> EncodeProtectionRecord(const ProtectionRecord& record);
// The bytes the verifier covers: the encoded record up to the verifier.
std::vector<std::uint8_t> VerifiedPart(const ProtectionRecord& record);

} // namespace velkaro::storage
