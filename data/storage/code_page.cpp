/*
 * Converts text through two iconv descriptors, opened in the constructor and closed in the
 * destructor. Conversion into the code page runs over the whole text and can resume after a
 * character that fails; conversion out of it goes byte by byte. Both reset their descriptor first,
 * since it carries state between calls, so one object must not convert on two threads at once.
 */
#include "data/storage/code_page.h"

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

// U+20AC, for example, takes the three-byte branch and gives E2 82 AC. Surrogates and values above
// U+10FFFF are not refused here; canHold filters them out before its call.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

CodePage::CodePage(std::uint16_t number)
    : number_(number)
{
    const std::string name = IconvName(number);
    toTable_ = iconv_open(name.c_str(), "UTF-8");
    fromTable_ = iconv_open("UTF-8", name.c_str());
}

CodePage::~CodePage()
{
    if (toTable_ != InvalidConversion)
        iconv_close(static_cast<iconv_t>(toTable_));
    if (fromTable_ != InvalidConversion)
        iconv_close(static_cast<iconv_t>(fromTable_));
}

bool CodePage::available() const { return toTable_ != InvalidConversion && fromTable_ != InvalidConversion; }

Status CodePage::fromUtf8(std::string_view utf8, bool substitute, std::string& out) const
{
    out.clear();
    if (!available())
        return Status(Result::CodePageUnavailable);
    auto cd = static_cast<iconv_t>(toTable_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    std::string buffer(utf8.size() + 4, '\0');
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        // iconv moves `in` and `inLeft` past what it converted even when it fails, so the output
        // so far is kept and `in` stands at the character that stopped it.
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
        // The lead byte gives the length to step over, so a three-byte character costs one '?';
        // the limit keeps a cut-off sequence from running past the end.
        std::size_t skip = std::min(Utf8Length(static_cast<unsigned char>(*in)), inLeft);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // A single-byte code page: every character is one byte; anything else is not ours.
    return Status();
}

std::string CodePage::toUtf8(std::string_view text) const
{
    std::string out;
    if (!available()) {
        // With no converter, bytes below 0x80 are taken as ASCII and each higher byte becomes
        // U+FFFD.
        for (unsigned char c : text)
            AppendUtf8(out, c < 0x80 ? c : 0xFFFD);
        return out;
    }
    auto cd = static_cast<iconv_t>(fromTable_);
    // One byte per call confines a failure to that byte: the rest of the text still converts.
    for (std::size_t i = 0; i < text.size(); ++i) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in[1] = {text[i]};
        char* inPtr = in;
        std::size_t inLeft = 1;
        char buffer[8];
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
            AppendUtf8(out, 0xFFFD);
        else
            out.append(buffer, sizeof buffer - outLeft);
    }
    return out;
}

bool CodePage::canHold(char32_t character) const
{
    if (character == 0 || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
        return false;
    std::string utf8;
    AppendUtf8(utf8, character);
    std::string out;
    // The size test also refuses a character that a multi-byte code page would write as two bytes.
    return fromUtf8(utf8, false, out).ok() && out.size() == 1;
}

} // namespace velkaro::storage
