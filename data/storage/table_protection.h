// Protecting a table with a password, changing its password, and taking its protection away
// (the scheme: protection/table_cipher.h, format/protection_format.h).
// Each is one change of the table (TableChanges::rewriteStored), all or nothing through the
// rollback journal like any other, also when the process is killed midway: every block of the
// table file and of its index file is rewritten (decrypted with the old key, encrypted with
// the new), and the table file's header gets, loses or replaces its protection record and
// encryption word, the index file's header its encryption word.
//
// The table is opened exclusively for it: refused (TableInUse) while any other program has it
// open, so that no open keeps reading it with a key that no longer fits. A damaged table, one
// that may only be read, and one of a format version without the header extension (3.x) are
// refused.
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/secret_bytes.h"
#include "data/storage/status.h"

#include <cstdint>
#include <string>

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

struct ProtectionChange {
    // The table's present password; null for a table in the clear.
    const SecretBytes* oldPassword = nullptr;
    // The password it is to have; null to take the protection away.
    const SecretBytes* newPassword = nullptr;
    // The cost of the new password's key derivation.
    KdfParameters kdf = DefaultKdfParameters;
};

// `path` names the table file. A table already protected answers InvalidArgument when no old
// password is given, one in the clear when one is; a wrong old password RightsNotSufficient.
Status ChangeTableProtection(FileSystem& fileSystem, const std::string& path, const ProtectionChange& change);

// Whether the table file at `path` is protected by this program (its header read and parsed,
// nothing else): 0 in the clear, 1 protected; a failure reads as the Status.
Status IsTableProtected(FileSystem& fileSystem, const std::string& path, bool& isProtected);

} // namespace velkaro::storage
