// What an open of a protected table works with once its password is known: AES-256-XTS
// (OpenSSL's libcrypto) over whole blocks of the table file and of its index file, and a
// keyed name for each record lock, so that neither a block's contents nor a record's key
// reaches a file in the clear.
//
// Keys: Argon2id (libsodium's crypto_pwhash) turns the password, the table's salt and its
// cost parameters into a 32-byte master key, from which libsodium's crypto_kdf derives three
// keys of their own: the 64-byte XTS key (id 1), the verifier key (id 2) and the lock-name key
// (id 3). The master key lives only during the derivation; the derived keys live in locked
// memory (secret_bytes.h) and are wiped when the cipher goes. OpenSSL keeps its expanded key
// schedule in its cipher contexts, which it wipes when they are freed.
//
// A block of `length` bytes (at least 16) is one XTS data unit; its tweak is the block number
// as a little-endian u64 followed by the file's byte (0 table file, 1 index file) and zeros,
// so that no two blocks of a table share a tweak. XTS keeps the length, which the format's
// fixed blocks need; it does not authenticate (see the README on what protection covers).
#pragma once

#include "data/storage/protection/protection_record.h"
#include "data/storage/secret_bytes.h"
#include "data/storage/status.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velkaro::storage {

enum class CipherTarget : std::uint8_t { Table = 0, Index = 1 };

class TableCipher {
public:
    // Derives the keys from `password` with the record's parameters and salt. Does not check
    // the verifier (see verifies()). Fails with OutOfMemory when the derivation cannot have its
    // memory, or a libcrypto failure as ReadError.
    static Status derive(std::string_view password, const ProtectionRecord& record, std::unique_ptr<TableCipher>& cipher);
    // A new protection for `password`: a random salt, `parameters`, the keys and the record
    // with its verifier.
    static Status create(std::string_view password, const KdfParameters& parameters, ProtectionRecord& record,
                         std::unique_ptr<TableCipher>& cipher);
    ~TableCipher();
    TableCipher(const TableCipher&) = delete;
    TableCipher& operator=(const TableCipher&) = delete;

    // Whether these keys are those the record's verifier was made with (constant time).
    bool verifies(const ProtectionRecord& record) const;

    // Encrypts or decrypts one block in place: false when libcrypto fails (never for a block
    // of 16 bytes or more with keys that derive() made).
    bool encrypt(CipherTarget file, std::uint64_t block, std::uint8_t* bytes, std::size_t length) const;
    bool decrypt(CipherTarget file, std::uint64_t block, std::uint8_t* bytes, std::size_t length) const;

    // The name under which a record lock on `key` is taken and announced: 16 bytes of keyed
    // BLAKE2b, the same for every open that knows the password.
    std::string lockName(std::string_view key) const;

private:
    TableCipher();
    Status start(const SecretBytes& master);
    std::array<std::uint8_t, 32> verifierOf(const ProtectionRecord& record) const;
    bool run(bool encrypting, CipherTarget file, std::uint64_t block, std::uint8_t* bytes, std::size_t length) const;

    SecretBytes xtsKey_;
    SecretBytes verifierKey_;
    SecretBytes lockKey_;
    struct Contexts;
    std::unique_ptr<Contexts> contexts_;
};

} // namespace velkaro::storage
