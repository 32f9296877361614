// The protection record of a protected table (format/protection_format.h) decoded: how its
// key is derived from the password, the salt, and the verifier that tells a wrong password
// without decrypting a block. Holds nothing secret.
#pragma once

#include "data/storage/status.h"
#include "data/storage/table_protection.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velkaro::storage {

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
