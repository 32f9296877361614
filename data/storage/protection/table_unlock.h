// How an open of a protected table comes by its cipher: the protection record in the header
// is decoded, and each password the engine was given is tried against its verifier (a key
// derivation per password, no block decrypted). The first that matches gives the cipher; none
// (or no password at all) answers RightsNotSufficient, which makes the goods table ask.
#pragma once

#include "data/storage/secret_bytes.h"
#include "data/storage/status.h"
#include "data/storage/journal/table_files.h"
#include "data/storage/layout/table_header.h"

#include <cstdint>
#include <vector>

namespace velkaro::storage {

// `header` holds the table file's whole header, `layout` is parsed from it and names a
// protection record (protectionAt).
Status UnlockProtectedTable(const std::vector<std::uint8_t>& header, const TableLayout& layout,
                            const std::vector<SecretBytes>* passwords, TableFiles& files);

// Wraps the table file and the index file that `files` holds open in the cipher, when the
// table is protected; what is wrapped already stays as it is.
void WrapProtectedFiles(TableFiles& files, const TableLayout& layout);

} // namespace velkaro::storage
