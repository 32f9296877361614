// The table checker's access to the raw bytes of a file: the bytes read of it into memory,
// and bounds-checked reads of the little-endian words of headers and block headers and of
// the sortable words of index entries. A read outside the file gives 0, so a damaged file
// can be walked without care at every step; callers check sizes first where it matters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkaro::storage::check {

using Bytes = std::vector<std::uint8_t>;

// A file as the checker holds it: its first bytes, as far as they were read, and the size of
// the whole file, which may be larger (file_image.h).
struct FileImage {
    Bytes bytes;
    std::uint64_t size = 0;
};

// Reads from bytes it does not own; the bytes must outlive the reader. Every read is checked
// against the bytes actually held, never against the file's size.
class ByteReader {
public:
    explicit ByteReader(const Bytes& bytes) : bytes_(bytes), fileSize_(bytes.size()) {}
    explicit ByteReader(const FileImage& image) : bytes_(image.bytes), fileSize_(image.size) {}

    // The bytes held.
    std::size_t size() const { return bytes_.size(); }
    // The size of the whole file.
    std::uint64_t fileSize() const { return fileSize_; }
    bool has(std::size_t offset, std::size_t length) const
    {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    std::uint8_t u8(std::size_t offset) const { return has(offset, 1) ? bytes_[offset] : 0; }
    std::uint16_t u16(std::size_t offset) const
    {
        return static_cast<std::uint16_t>(u8(offset) | (u8(offset + 1) << 8));
    }
    std::int16_t s16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::uint32_t u32(std::size_t offset) const
    {
        return static_cast<std::uint32_t>(u16(offset)) | (static_cast<std::uint32_t>(u16(offset + 2)) << 16);
    }
    // A sortable 16-bit word (index block numbers and statistics): big-endian, top bit inverted.
    std::uint16_t sbe16(std::size_t offset) const
    {
        return static_cast<std::uint16_t>(((u8(offset) << 8) | u8(offset + 1)) ^ 0x8000);
    }
    // The `length` bytes at offset, or null when they do not all exist.
    const std::uint8_t* at(std::size_t offset, std::size_t length) const { return has(offset, length) ? bytes_.data() + offset : nullptr; }
    // The bytes at offset, or none when they do not all exist.
    Bytes slice(std::size_t offset, std::size_t length) const;
    // The NUL-terminated text at offset, if its NUL lies before `end`.
    std::optional<std::string> cString(std::size_t offset, std::size_t end) const;
    // Whether every byte from offset up to end (or the end of the file) is zero.
    bool allZero(std::size_t offset, std::size_t end) const;

private:
    const Bytes& bytes_;
    std::uint64_t fileSize_;
};

} // namespace velkaro::storage::check
