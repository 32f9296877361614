// What the commands protect, unprotect and password share: the cost of the key derivation
// for a new password, and running a change of a table's protection with its failure told as
// the other commands tell theirs.
//
// The cost is the engine's default (about 0.3 s on a desktop computer) unless the environment
// variable VELKARO_TABLE_KDF says "PASSES:KIB" (Argon2id passes and memory in KiB, at least
// 1:8). It exists for tests, which must not spend a third of a second on every password: a
// lower cost makes a stolen table's password quicker to guess.
#pragma once

#include "data/storage/table_protection.h"

#include <string>

namespace velkaro::tool {

// The cost for a new password; throws velkaro::Exception for a malformed VELKARO_TABLE_KDF.
storage::KdfParameters NewPasswordCost();

// Runs the change on the table at `path`; throws EDBEngineError with `action` as the first
// line when it fails.
void ChangeProtection(const std::string& path, const storage::ProtectionChange& change, const std::string& action);

} // namespace velkaro::tool
