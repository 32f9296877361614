// Text conversion between UTF-8 and a table's code page. One object per open table; the
// conversion tables are shared by every table with the same code page (code_page_tables.h),
// and two iconv converters answer what the tables do not know.
#pragma once

#include "data/storage/text/code_page_tables.h"
#include "data/storage/status.h"

#include <cstdint>
#include <memory>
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
    Status fromUtf8ByIconv(std::string_view utf8, bool substitute, std::string& out) const;
    std::string toUtf8ByIconv(std::string_view text) const;

    std::uint16_t number_;
    std::shared_ptr<const CodePageTables> tables_;
    void* toCodePage_;
    void* fromCodePage_;
};

} // namespace velkaro::storage
