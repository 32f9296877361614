// Text conversion between UTF-8 and any code page the engine converts, for text that is not
// a table's: the files the tool reads and writes (CSV in Windows-1250, say). The same
// conversion as the tables' own text (text/code_page.h), with the same answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velkaro::storage {

class CodePage;

class TextConversion {
public:
    explicit TextConversion(std::uint16_t codePage);
    ~TextConversion();
    TextConversion(const TextConversion&) = delete;
    TextConversion& operator=(const TextConversion&) = delete;

    // False when this system has no converter for the code page.
    bool available() const;
    // Code page to UTF-8; a byte with no character in the code page becomes U+FFFD.
    std::string toUtf8(std::string_view text) const;
    // UTF-8 to the code page; false when a character has no byte in it (or the UTF-8 is
    // malformed), `out` then undefined.
    bool fromUtf8(std::string_view utf8, std::string& out) const;
    bool canHold(char32_t character) const;

private:
    std::unique_ptr<CodePage> codePage_;
};

} // namespace velkaro::storage
