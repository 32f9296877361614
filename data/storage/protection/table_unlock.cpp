#include "data/storage/protection/table_unlock.h"

#include "data/storage/layout/table_format.h"
#include "data/storage/protection/cipher_file.h"
#include "data/storage/protection/protection_record.h"

#include <cerrno>
#include <new>

namespace velkaro::storage {

namespace {

Status TryPasswords(const std::vector<std::uint8_t>& header, const TableLayout& layout,
                    const std::vector<SecretBytes>* passwords, TableFiles& files)
{
    ProtectionRecord record;
    if (Status s = DecodeProtectionRecord(header.data() + layout.protectionAt, header.size() - layout.protectionAt,
                                          record);
        !s.ok())
        return s.inContext(files.context);
    if (passwords) {
        // The latest first: each try costs a key derivation, and the password given last is
        // the one most likely meant for this table.
        for (auto it = passwords->rbegin(); it != passwords->rend(); ++it) {
            const SecretBytes& password = *it;
            std::unique_ptr<TableCipher> cipher;
            if (Status s = TableCipher::derive(password.view(), record, cipher); !s.ok())
                return s.inContext(files.context);
            if (cipher->verifies(record)) {
                files.cipher = std::make_shared<CipherSlot>();
                files.cipher->cipher = std::move(cipher);
                return Status();
            }
        }
    }
    return files.failure(Result::RightsNotSufficient);
}

} // namespace

Status UnlockProtectedTable(const std::vector<std::uint8_t>& header, const TableLayout& layout,
                            const std::vector<SecretBytes>* passwords, TableFiles& files)
{
    // Locked memory for the keys may be refused; the engine answers that as any failure.
    try {
        return TryPasswords(header, layout, passwords, files);
    } catch (const std::bad_alloc&) {
        return Status::fromSystem(Result::OutOfMemory, ENOMEM).inContext(files.context);
    }
}

void WrapProtectedFiles(TableFiles& files, const TableLayout& layout)
{
    if (!files.cipher)
        return;
    WrapInCipher(files.db, CipherTarget::Table, files.cipher, layout.headerSize, layout.blockSize);
    WrapInCipher(files.px, CipherTarget::Index, files.cipher, format::DefaultHeaderSize, layout.blockSize);
}

} // namespace velkaro::storage
