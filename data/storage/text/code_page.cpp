#include "data/storage/text/code_page.h"

#include "data/storage/text/utf8_sequence.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace velkaro::storage {

namespace {

const iconv_t InvalidConversion = reinterpret_cast<iconv_t>(-1);

std::string IconvName(std::uint16_t number) { return "CP" + std::to_string(number); }

// Length of the UTF-8 sequence starting with byte `lead` (1 for a stray byte).
std::size_t Utf8Length(unsigned char lead)
{
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return 4;
}

} // namespace

CodePage::CodePage(std::uint16_t number)
    : number_(number)
{
    const std::string name = IconvName(number);
    toCodePage_ = iconv_open(name.c_str(), "UTF-8");
    fromCodePage_ = iconv_open("UTF-8", name.c_str());
    const bool converters = toCodePage_ != InvalidConversion && fromCodePage_ != InvalidConversion;
    tables_ = converters ? CodePageTables::of(number) : CodePageTables::none();
}

CodePage::~CodePage()
{
    if (toCodePage_ != InvalidConversion)
        iconv_close(static_cast<iconv_t>(toCodePage_));
    if (fromCodePage_ != InvalidConversion)
        iconv_close(static_cast<iconv_t>(fromCodePage_));
}

// The tables are built with converters of their own; should loading one have failed there
// and not here, the code page counts as unavailable, as when it fails here.
bool CodePage::available() const { return tables_->available(); }

Status CodePage::fromUtf8(std::string_view utf8, bool substitute, std::string& out) const
{
    out.clear();
    if (!available())
        return Status(Result::CodePageUnavailable);
    // Through the tables while every character is one they know; anything else (a character
    // the code page lacks, one iconv maps one way only, malformed UTF-8) leaves the whole text
    // to iconv, which answers it as it always has.
    out.reserve(utf8.size());
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end) {
        char32_t character = 0;
        const std::size_t length = ReadUtf8(p, static_cast<std::size_t>(end - p), character);
        const int byte = length > 0 ? tables_->byteOf(character) : -1;
        if (byte < 0)
            return fromUtf8ByIconv(utf8, substitute, out);
        out += static_cast<char>(byte);
        p += length;
    }
    return Status();
}

Status CodePage::fromUtf8ByIconv(std::string_view utf8, bool substitute, std::string& out) const
{
    out.clear();
    auto cd = static_cast<iconv_t>(toCodePage_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    std::string buffer(utf8.size() + 4, '\0');
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        if (r != static_cast<std::size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ (no such character, or malformed UTF-8) or EINVAL (cut-off sequence).
        if (!substitute)
            return Status(Result::TextNotInCodePage);
        out += '?';
        std::size_t skip = std::min(Utf8Length(static_cast<unsigned char>(*in)), inLeft);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return Status();
}

std::string CodePage::toUtf8(std::string_view text) const
{
    if (!tables_->bytewise())
        return toUtf8ByIconv(text);
    std::size_t size = 0;
    for (unsigned char c : text)
        size += tables_->utf8Of(c).size();
    std::string out(size, '\0');
    char* p = out.data();
    for (unsigned char c : text)
        for (char b : tables_->utf8Of(c))
            *p++ = b;
    return out;
}

std::string CodePage::toUtf8ByIconv(std::string_view text) const
{
    // The converter may hold a byte back until it sees the next one (to join a letter and its
    // mark), so the text goes through whole and the converter is flushed at the end and
    // before each U+FFFD, which keeps the characters in order.
    auto cd = static_cast<iconv_t>(fromCodePage_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char buffer[256];
    const auto flush = [&] {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
    };
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, sizeof buffer - outLeft);
        if (r != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ (a byte with no character) or EINVAL (a sequence cut off by the end).
        flush();
        AppendUtf8(out, 0xFFFD);
        ++in;
        --inLeft;
    }
    flush();
    return out;
}

bool CodePage::canHold(char32_t character) const
{
    if (character == 0 || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
        return false;
    if (tables_->byteOf(character) >= 0)
        return true;
    std::string utf8;
    AppendUtf8(utf8, character);
    std::string out;
    return fromUtf8(utf8, false, out).ok() && out.size() == 1;
}

} // namespace velkaro::storage
