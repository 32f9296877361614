#include "data/storage/check/byte_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velkaro::storage::check {

bool ReadWholeFile(const std::string& path, Bytes& bytes, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (got < sizeof buffer) {
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "read error";
        return false;
    }
    return true;
}

bool FileExists(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file) {
        std::fclose(file);
        return true;
    }
    return false;
}

Bytes ByteReader::slice(std::size_t offset, std::size_t length) const
{
    if (!has(offset, length)) {
        return {};
    }
    return Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), bytes_.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

std::optional<std::string> ByteReader::cString(std::size_t offset, std::size_t end) const
{
    end = std::min(end, bytes_.size());
    for (std::size_t i = offset; i < end; ++i) {
        if (bytes_[i] == 0) {
            return std::string(reinterpret_cast<const char*>(bytes_.data() + offset), i - offset);
        }
    }
    return std::nullopt;
}

bool ByteReader::allZero(std::size_t offset, std::size_t end) const
{
    end = std::min(end, bytes_.size());
    for (std::size_t i = offset; i < end; ++i) {
        if (bytes_[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace velkaro::storage::check
