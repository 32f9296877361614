/*
 * Resolves encoding names and converts whole texts between UTF-8 and a code page. Code page 0
 * stands for UTF-8 throughout, so those texts bypass the engine's TextConversion.
 */
#include "tools/text_encoding.h"

#include "data/storage/text_conversion.h"
#include "tools/field_values.h"

#include <QString>

#include <charconv>

namespace velkaro::tool {
namespace {

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LittleBom = "\xFF\xFE";
constexpr std::string_view Utf16BigBom = "\xFE\xFF";

std::string Folded(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    // The division rounds down, so the loop never reads past an odd end: 5 bytes give 2 units. The
    // bytes 41 00 make 0x0041 in little endian order, as 00 41 do in big endian.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    // An odd last byte is half a character: U+FFFD, as for any byte that is no character.
    std::string text = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString();
    if (bytes.size() % 2 != 0)
        text += "\xEF\xBF\xBD";
    return text;
}

} // namespace

std::optional<TextEncoding> TextEncoding::named(std::string_view name)
{
    const std::string folded = Folded(name);
    if (folded == "utf-8" || folded == "utf8")
        return TextEncoding();
    std::string_view digits = folded;
    // At most one prefix is removed: "windows-1250" leaves "1250", but "windows-cp1250" leaves
    // "cp1250", which is no number.
    for (std::string_view prefix : {"windows-", "cp"})
        if (digits.substr(0, prefix.size()) == prefix) {
            digits.remove_prefix(prefix.size());
            break;
        }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // 0 is refused because it would mean UTF-8 here, and 65535 is the most the 16-bit field can
    // hold.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || number == 0 || number > 65535)
        return std::nullopt;
    if (!storage::TextConversion(static_cast<std::uint16_t>(number)).available())
        return std::nullopt;
    return TextEncoding(static_cast<std::uint16_t>(number));
}

std::string TextEncoding::name() const { return isUtf8() ? "UTF-8" : "windows-" + std::to_string(codePage_); }

std::string TextEncoding::decode(std::string_view bytes) const
{
    // substr shortens to what is there, so files shorter than a mark simply do not match.
    if (bytes.substr(0, Utf8Bom.size()) == Utf8Bom)
        return std::string(bytes.substr(Utf8Bom.size()));
    if (bytes.substr(0, 2) == Utf16LittleBom || bytes.substr(0, 2) == Utf16BigBom)
        return Utf16ToUtf8(bytes.substr(2), bytes.substr(0, 2) == Utf16BigBom);
    if (isUtf8())
        return std::string(bytes);
    return storage::TextConversion(codePage_).toUtf8(bytes);
}

bool TextEncoding::encode(std::string_view utf8, bool bom, std::string& out, char32_t& missing, std::size_t& offset) const
{
    out.clear();
    if (isUtf8()) {
        if (bom)
            out = Utf8Bom;
        out += utf8;
        return true;
    }
    const storage::TextConversion codePage(codePage_);
    // The usual case ends here; the walk below runs only after a failure, to find the character to
    // report.
    if (codePage.fromUtf8(utf8, out))
        return true;
    // Which character it is: the first one the code page cannot hold.
    std::u32string character;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        // The lead byte gives the length: in "a€" the euro sign starts at offset 1 with 0xE2, so 3
        // bytes are taken, and a code page without it reports U+20AC at offset 1. A stray
        // continuation byte counts as 1.
        const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (!DecodeUtf8(utf8.substr(at, length), character) || !codePage.canHold(character.front())) {
            missing = character.size() == 1 ? character.front() : 0xFFFD;
            offset = at;
            return false;
        }
        at += length;
    }
    // The conversion failed although each character passed by itself, so a placeholder at the
    // start of the text is reported.
    missing = 0xFFFD;
    offset = 0;
    return false;
}

} // namespace velkaro::tool
