// Protecting a table with a password, changing its password, and taking its protection away.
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
#include "data/storage/protection/protection_record.h"
#include "data/storage/protection/secret_bytes.h"
#include "data/storage/status.h"

#include <string>

namespace velkaro::storage {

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
