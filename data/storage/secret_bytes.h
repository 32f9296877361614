// A buffer for a secret (a password, a key): allocated by libsodium in memory of its own that
// is locked against swapping, fenced by guard pages and wiped when the buffer goes. Move-only;
// the bytes are never copied into ordinary memory by this class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velkaro::storage {

class SecretBytes {
public:
    SecretBytes() = default;
    // `size` zero bytes (an empty buffer for 0). Throws std::bad_alloc when no locked memory
    // can be had.
    explicit SecretBytes(std::size_t size);
    // A copy of `text`.
    static SecretBytes copyOf(std::string_view text);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }
    // Constant-time comparison of contents (sizes are not secret).
    bool equals(const SecretBytes& other) const;
    // Constant-time comparison of `length` bytes.
    static bool sameBytes(const void* a, const void* b, std::size_t length);

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Makes libsodium ready; false when it cannot be (then nothing secret may be made).
bool SodiumReady();

} // namespace velkaro::storage
