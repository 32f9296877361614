#include "tools/control_escaping.h"

#include <array>

namespace velkaro::tool {
namespace {

// The bytes that cannot be copied as they are: the C0 controls, backslash, DEL, and 0xC2,
// the lead byte of the C1 controls in UTF-8 (which also leads other characters).
constexpr std::array<bool, 256> StopBytes = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 0x20; ++c)
        stops[c] = true;
    stops['\\'] = true;
    stops[0x7F] = true;
    stops[0xC2] = true;
    return stops;
}();

constexpr char HexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& out, unsigned char byte)
{
    out += HexDigits[byte >> 4];
    out += HexDigits[byte & 0x0F];
}

} // namespace

void AppendEscaped(std::string& out, std::string_view text, char separator)
{
    const std::size_t size = text.size();
    const bool tabSeparated = separator == '\t';
    std::size_t i = 0;
    while (i < size) {
        // Copies the run of plain bytes up to the next byte that may need an escape at once.
        std::size_t end = i;
        while (end < size && !StopBytes[static_cast<unsigned char>(text[end])] && (tabSeparated || text[end] != separator))
            ++end;
        out.append(text.data() + i, end - i);
        if (end == size)
            return;
        const auto c = static_cast<unsigned char>(text[end]);
        i = end + 1;
        if (!tabSeparated && c == static_cast<unsigned char>(separator) && c != '\\') {
            out += "\\x";
            AppendHex(out, c);
            continue;
        }
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        case 0xC2: {
            const auto following = i < size ? static_cast<unsigned char>(text[i]) : 0;
            if (following >= 0x80 && following <= 0x9F) { // U+0080..U+009F
                out += "\\u00";
                AppendHex(out, following);
                ++i;
            } else {
                out += static_cast<char>(c);
            }
            break;
        }
        default: // the other C0 controls and DEL
            out += "\\x";
            AppendHex(out, c);
            break;
        }
    }
}

} // namespace velkaro::tool
