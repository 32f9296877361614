/*
 * Converts a table's protection record between its fields and the fixed-length bytes kept in the
 * table header. Decoding checks marker, version, length, algorithms and costs in that order before
 * it copies salt and verifier. Encoding builds on VerifiedPart, which lays out everything that
 * precedes the verifier.
 */
#include "data/storage/protection/protection_record.h"

#include "data/storage/format/protection_format.h"
#include "data/storage/layout/value_encoding.h"

#include <algorithm>

namespace velkaro::storage {

namespace pf = protection_format;

Status DecodeProtectionRecord(const std::uint8_t* at, std::size_t available, ProtectionRecord& record)
{
    auto damaged = [](const char* why) {
        return Status(Result::CorruptHeader).addDetail(std::string("The table's protection record ") + why);
    };
    // Comes first because every later read uses a fixed offset within RecordLength.
    if (available < pf::RecordLength || !pf::StartsWithMarker(at, available))
        return damaged("is cut short.");
    // Checked before length and algorithms, so that a record of another version answers
    // UnknownVersion and not CorruptHeader.
    if (at[pf::VersionAt] != pf::Version)
        return Status(Result::UnknownVersion)
            .addDetail("The table is protected by a later version of this program (protection record version "
                       + std::to_string(at[pf::VersionAt]) + ").");
    if (encoding::ReadU16(at + pf::LengthAt) != pf::RecordLength)
        return damaged("has a wrong length.");
    if (at[pf::KdfAt] != pf::KdfArgon2id13 || at[pf::CipherAt] != pf::CipherAes256Xts)
        return damaged("names a key derivation or cipher this program does not know.");
    record.kdf.passes = encoding::ReadU32(at + pf::PassesAt);
    record.kdf.memoryKiB = encoding::ReadU32(at + pf::MemoryAt);
    // The costs come from the file and are bounded here, before a key derivation could spend that
    // much time or memory. They are already stored in `record` by now, so it is only meaningful
    // when the Status is ok.
    if (!AcceptableKdfParameters(record.kdf))
        return damaged("asks for key derivation costs outside the accepted range.");
    std::copy_n(at + pf::SaltAt, pf::SaltLength, record.salt.begin());
    std::copy_n(at + pf::VerifierAt, pf::VerifierLength, record.verifier.begin());
    return Status();
}

std::vector<std::uint8_t> EncodeProtectionRecord(const ProtectionRecord& record)
{
    std::vector<std::uint8_t> bytes = VerifiedPart(record);
    // VerifiedPart returns exactly VerifierAt bytes, so the verifier lands at the offset where
    // decoding looks for it.
    bytes.insert(bytes.end(), record.verifier.begin(), record.verifier.end());
    return bytes;
}

std::vector<std::uint8_t> VerifiedPart(const ProtectionRecord& record)
{
    // Starting from zeros gives any byte that no field covers a fixed value, so equal records
    // encode to equal bytes.
    std::vector<std::uint8_t> bytes(pf::VerifierAt, 0);
    std::copy(std::begin(pf::Marker), std::end(pf::Marker), bytes.begin());
    bytes[pf::VersionAt] = pf::Version;
    // The length stated is that of the whole record, verifier included, although these bytes end
    // before it.
    encoding::WriteU16(&bytes[pf::LengthAt], pf::RecordLength);
    bytes[pf::KdfAt] = pf::KdfArgon2id13;
    bytes[pf::CipherAt] = pf::CipherAes256Xts;
    encoding::WriteU32(&bytes[pf::PassesAt], record.kdf.passes);
    encoding::WriteU32(&bytes[pf::MemoryAt], record.kdf.memoryKiB);
    std::copy(record.salt.begin(), record.salt.end(), bytes.begin() + pf::SaltAt);
    return bytes;
}

} // namespace velkaro::storage
