/*
 * Turns a password and a protection record into the cipher of one table, then answers block and
 * lock-name requests with it. derive() stretches the password into a master key and hands it to
 * start(), which splits it into subkeys and loads the XTS key into one OpenSSL context per
 * direction. create() goes the same way with a fresh salt and then fills in the verifier that
 * verifies() recomputes and compares. encrypt() and decrypt() both end in run(), which changes the
 * shared context of its direction, so calls on one cipher must not overlap although they are
 * const.
 */
#include "data/storage/protection/table_cipher.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cerrno>
#include <new>

namespace velkaro::storage {

namespace {

// The context of every subkey of a table's master key (crypto_kdf needs 8 bytes).
constexpr char KdfContext[crypto_kdf_CONTEXTBYTES + 1] = "VLKTABLE";
// The ids are part of the file format, as the context is: changing one derives another key, and
// tables already written no longer open.
constexpr std::uint64_t XtsKeyId = 1;
constexpr std::uint64_t VerifierKeyId = 2;
constexpr std::uint64_t LockKeyId = 3;

Status CryptoFailure(const char* what)
{
    return Status(Result::ReadError).addDetail(std::string("The cryptographic library failed to ") + what + ".");
}

} // namespace

// Either pointer may still be null when start() stopped early; freeing a null context does
// nothing.
struct TableCipher::Contexts {
    EVP_CIPHER_CTX* encrypting = nullptr;
    EVP_CIPHER_CTX* decrypting = nullptr;
    ~Contexts()
    {
        // Freeing a context wipes the key schedule it holds.
        EVP_CIPHER_CTX_free(encrypting);
        EVP_CIPHER_CTX_free(decrypting);
    }
};

TableCipher::TableCipher() : contexts_(std::make_unique<Contexts>()) {}
// Defined here because the unique_ptr can only delete Contexts where that type is complete.
TableCipher::~TableCipher() = default;

// Runs once, on a new object: a second call would overwrite the context pointers without freeing
// them. `master` must hold crypto_kdf_KEYBYTES bytes.
Status TableCipher::start(const SecretBytes& master)
{
    // AES-256-XTS takes two 32-byte keys, one for the data and one for the tweak, hence 64 bytes.
    xtsKey_ = SecretBytes(64);
    verifierKey_ = SecretBytes(32);
    lockKey_ = SecretBytes(32);
    if (crypto_kdf_derive_from_key(xtsKey_.data(), xtsKey_.size(), XtsKeyId, KdfContext, master.data()) != 0
        || crypto_kdf_derive_from_key(verifierKey_.data(), verifierKey_.size(), VerifierKeyId, KdfContext,
                                      master.data())
               != 0
        || crypto_kdf_derive_from_key(lockKey_.data(), lockKey_.size(), LockKeyId, KdfContext, master.data()) != 0)
        return CryptoFailure("derive the table's keys");
    contexts_->encrypting = EVP_CIPHER_CTX_new();
    contexts_->decrypting = EVP_CIPHER_CTX_new();
    // Only the key is set here, with no tweak yet; run() supplies one per block, so the key
    // schedule is expanded once per direction.
    if (!contexts_->encrypting || !contexts_->decrypting
        || EVP_EncryptInit_ex(contexts_->encrypting, EVP_aes_256_xts(), nullptr, xtsKey_.data(), nullptr) != 1
        || EVP_DecryptInit_ex(contexts_->decrypting, EVP_aes_256_xts(), nullptr, xtsKey_.data(), nullptr) != 1)
        return CryptoFailure("set up AES-256-XTS");
    return Status();
}

Status TableCipher::derive(std::string_view password, const ProtectionRecord& record,
                           std::unique_ptr<TableCipher>& cipher)
{
    if (!SodiumReady())
        return CryptoFailure("start");
    // The costs may come from a file, so they are checked before they decide how much time and
    // memory the derivation takes.
    if (!AcceptableKdfParameters(record.kdf))
        return Status(Result::CorruptHeader).addDetail("The table's key derivation costs are outside the accepted range.");
    SecretBytes master(crypto_kdf_KEYBYTES);
    // The cost is kept in KiB and crypto_pwhash takes bytes: 65536 KiB becomes 67108864. It is
    // widened to size_t before the product, which at 4194304 KiB would no longer fit 32 bits.
    if (crypto_pwhash(master.data(), master.size(), password.data(), password.size(), record.salt.data(),
                      record.kdf.passes, std::size_t{record.kdf.memoryKiB} * 1024u, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return Status::fromSystem(Result::OutOfMemory, ENOMEM)
            .addDetail("The key derivation could not have the memory it needs ("
                       + std::to_string(record.kdf.memoryKiB / 1024) + " MiB).");
    // The constructor is private, so make_unique cannot reach it. The caller's `cipher` is
    // replaced only once start() has succeeded.
    std::unique_ptr<TableCipher> made(new TableCipher);
    if (Status s = made->start(master); !s.ok())
        return s;
    cipher = std::move(made);
    return Status();
}

Status TableCipher::create(std::string_view password, const KdfParameters& parameters, ProtectionRecord& record,
                           std::unique_ptr<TableCipher>& cipher)
{
    if (!SodiumReady())
        return CryptoFailure("start");
    record = ProtectionRecord{};
    record.kdf = parameters;
    randombytes_buf(record.salt.data(), record.salt.size());
    if (Status s = derive(password, record, cipher); !s.ok())
        return s;
    // Comes last because the verifier covers the costs and the salt and needs the derived key.
    // When derive() fails, the record keeps its new salt but a zeroed verifier and must not be
    // stored.
    record.verifier = cipher->verifierOf(record);
    return Status();
}

// A keyed BLAKE2b hash of the record without its verifier field, so the result is the same whether
// that field is still empty, as in create(), or filled, as in verifies().
std::array<std::uint8_t, 32> TableCipher::verifierOf(const ProtectionRecord& record) const
{
    const std::vector<std::uint8_t> covered = VerifiedPart(record);
    std::array<std::uint8_t, 32> verifier{};
    crypto_generichash(verifier.data(), verifier.size(), covered.data(), covered.size(), verifierKey_.data(),
                       verifierKey_.size());
    return verifier;
}

// A wrong password and a record whose salt or costs changed after its verifier was made both give
// false; the caller cannot tell them apart.
bool TableCipher::verifies(const ProtectionRecord& record) const
{
    const std::array<std::uint8_t, 32> expected = verifierOf(record);
    return sodium_memcmp(expected.data(), record.verifier.data(), expected.size()) == 0;
}

bool TableCipher::run(bool encrypting, CipherTarget file, std::uint64_t block, std::uint8_t* bytes,
                      std::size_t length) const
{
    // XTS needs at least one full AES block of 16 bytes, and OpenSSL takes the length as an int.
    if (length < 16 || length > 0x7FFFFFFF)
        return false;
    // Block 258 of the index file gives the bytes 02 01, six zeros, 01 and seven zeros. The layout
    // is fixed by what is already on disk: another byte order would decrypt existing blocks to
    // noise.
    std::uint8_t tweak[16] = {};
    for (int i = 0; i < 8; ++i)
        tweak[i] = static_cast<std::uint8_t>(block >> (8 * i));
    tweak[8] = static_cast<std::uint8_t>(file);
    EVP_CIPHER_CTX* ctx = encrypting ? contexts_->encrypting : contexts_->decrypting;
    // The key stays set; only the tweak changes per block.
    if (EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, tweak, encrypting ? 1 : 0) != 1)
        return false;
    int done = 0;
    // Input and output are the same buffer, so after a failure its contents must not be used. XTS
    // gives out the whole data unit in this one call, even when the length is no multiple of 16.
    if (EVP_CipherUpdate(ctx, bytes, &done, bytes, static_cast<int>(length)) != 1 || done != static_cast<int>(length))
        return false;
    int tail = 0;
    return EVP_CipherFinal_ex(ctx, bytes + done, &tail) == 1 && tail == 0;
}

bool TableCipher::encrypt(CipherTarget file, std::uint64_t block, std::uint8_t* bytes, std::size_t length) const
{
    return run(true, file, block, bytes, length);
}

bool TableCipher::decrypt(CipherTarget file, std::uint64_t block, std::uint8_t* bytes, std::size_t length) const
{
    return run(false, file, block, bytes, length);
}

// The result is raw bytes, not text, and may contain zeros, so it is built with an explicit
// length.
std::string TableCipher::lockName(std::string_view key) const
{
    unsigned char name[16];
    crypto_generichash(name, sizeof name, reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                       lockKey_.data(), lockKey_.size());
    return std::string(reinterpret_cast<const char*>(name), sizeof name);
}

} // namespace velkaro::storage
