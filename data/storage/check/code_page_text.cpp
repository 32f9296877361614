/*
 * Checks text by converting it to UTF-8 with iconv and discarding the output; only success or
 * failure matters.
 */
#include "data/storage/check/code_page_text.h"

#include <cerrno>
#include <string>

namespace velkaro::storage::check {

CodePageText::CodePageText(unsigned codePage)
{
    const std::string name = "CP" + std::to_string(codePage);
    handle_ = iconv_open("UTF-8", name.c_str());
}

CodePageText::~CodePageText()
{
    if (available()) {
        iconv_close(handle_);
    }
}

bool CodePageText::valid(const std::uint8_t* text, std::size_t length)
{
    if (!available()) {
        return true;
    }
    // Returns the descriptor to its initial state, so an earlier text that failed midway cannot
    // affect this one.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text));
    std::size_t inLeft = length;
    char out[1024];
    while (inLeft > 0) {
        char* outPtr = out;
        std::size_t outLeft = sizeof out;
        // E2BIG only means out is full: iconv has advanced in and inLeft, and the loop continues
        // there.
        if (iconv(handle_, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) && errno != E2BIG) {
            return false;
        }
    }
    return true;
}

} // namespace velkaro::storage::check
