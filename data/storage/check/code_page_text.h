// Tells the table checker whether a record's text bytes are all characters of the table's
// code page, through iconv. When the code page is unknown to iconv every text passes, and
// the checker reports the code page once instead.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>

namespace velkaro::storage::check {

class CodePageText {
public:
    explicit CodePageText(unsigned codePage);
    ~CodePageText();
    CodePageText(const CodePageText&) = delete;
    CodePageText& operator=(const CodePageText&) = delete;

    bool available() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    bool valid(const std::uint8_t* text, std::size_t length);

private:
    iconv_t handle_;
};

} // namespace velkaro::storage::check
