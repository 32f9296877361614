// Text conversion between UTF-8 and a table's single-byte code page, with iconv. One object
// per open table; it keeps its two converters open.
#pragma once

#include "data/storage/status.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velkaro::storage {

class CodePage {
public:
    explicit CodePage(std::uint16_t number);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    // False when iconv has no converter for this code page.
    bool available() const;
    std::uint16_t number() const { return number_; }

    // UTF-8 to code page. A character the code page lacks (or a malformed UTF-8 sequence)
    // answers TextNotInCodePage, or becomes '?' with `substitute`; the failure names nothing.
    Status fromUtf8(std::string_view utf8, bool substitute, std::string& out) const;
    // Code page to UTF-8; a byte with no character in the code page becomes U+FFFD.
    std::string toUtf8(std::string_view text) const;
    bool canHold(char32_t character) const;

private:
    std::uint16_t number_;
    void* toTable_;
    void* fromTable_;
};

} // namespace velkaro::storage
