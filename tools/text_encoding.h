// The encoding of a CSV file or a listing: UTF-8, or one of the code pages the storage engine
// converts (Windows-1250, 852, ...), named as `--encoding` takes it: "UTF-8" (or "utf8"),
// "1250", "CP1250", "windows-1250" (letter case does not matter).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkaro::tool {

class TextEncoding {
public:
    TextEncoding() = default; // UTF-8

    // The encoding of a name; nullopt when the name is none of the forms above, or names a
    // code page that cannot be converted on this system.
    static std::optional<TextEncoding> named(std::string_view name);

    bool isUtf8() const { return codePage_ == 0; }
    // "UTF-8" or "windows-1250" style, for messages.
    std::string name() const;

    // A file's bytes as UTF-8. A byte order mark (UTF-8, UTF-16 little or big endian) always
    // decides, whatever the encoding; it is not part of the text. Bytes of a code page that
    // stand for no character become U+FFFD; UTF-8 is taken as it is (the reader checks it).
    std::string decode(std::string_view bytes) const;

    // UTF-8 text in this encoding, with a UTF-8 byte order mark in front when `bom`. False,
    // with the first character the code page lacks in `missing` and its byte offset in the
    // UTF-8 text in `offset`, when the code page cannot hold the text.
    bool encode(std::string_view utf8, bool bom, std::string& out, char32_t& missing, std::size_t& offset) const;

private:
    explicit TextEncoding(std::uint16_t codePage) : codePage_(codePage) {}
    std::uint16_t codePage_ = 0; // 0: UTF-8
};

} // namespace velkaro::tool
