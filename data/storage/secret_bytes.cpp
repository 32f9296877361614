/*
 * Owns one libsodium allocation for a non-empty buffer; an empty one holds a null pointer and size
 * 0, and construction, moves and destruction rely on that pairing.
 */
#include "data/storage/secret_bytes.h"

#include <sodium.h>

#include <cstring>
#include <new>
#include <utility>

namespace velkaro::storage {

bool SodiumReady()
{
    // Runs once, even when several threads arrive together; a failure is remembered and not
    // retried.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

SecretBytes::SecretBytes(std::size_t size)
{
    if (size == 0)
        return;
    if (!SodiumReady())
        throw std::bad_alloc();
    // sodium_malloc locks the pages (sodium_mlock) and puts guard pages around them.
    data_ = static_cast<std::uint8_t*>(sodium_malloc(size));
    if (!data_)
        throw std::bad_alloc();
    // sodium_malloc fills new memory with a non-zero pattern, so the promised zeros are written
    // here.
    std::memset(data_, 0, size);
    size_ = size;
}

SecretBytes SecretBytes::copyOf(std::string_view text)
{
    SecretBytes bytes(text.size());
    if (!text.empty())
        std::memcpy(bytes.data_, text.data(), text.size());
    return bytes;
}

SecretBytes::~SecretBytes()
{
    // sodium_free wipes the bytes before it unlocks and frees them.
    if (data_)
        sodium_free(data_);
}

// Leaves `other` empty, so its destructor frees nothing.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        if (data_)
            sodium_free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool SecretBytes::equals(const SecretBytes& other) const
{
    if (size_ != other.size_)
        return false;
    return size_ == 0 || sameBytes(data_, other.data_, size_);
}

bool SecretBytes::sameBytes(const void* a, const void* b, std::size_t length)
{
    // Without a ready libsodium, even identical bytes count as different.
    return SodiumReady() && sodium_memcmp(a, b, length) == 0;
}

} // namespace velkaro::storage
