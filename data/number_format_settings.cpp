// Reading the separators from the C library's locale data for LC_NUMERIC.
//
// The locale is opened with newlocale() for its own use, never installed for the process or
// the thread beyond the decoding below, so nothing else (Qt, the C library's number
// functions) changes. The symbols are multibyte strings in the charset of the locale they
// come from; they are decoded under that locale's LC_CTYPE, and a symbol counts as one
// character when it decodes to one code point, whatever its length in bytes (fr_FR's
// narrow no-break space U+202F is three bytes in UTF-8 and one character).
#include "data/number_format_settings.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <string>

namespace velkaro {

namespace {

// The locale name that LC_NUMERIC of the user's environment stands for, by the usual order:
// LC_ALL, then LC_NUMERIC, then LANG, then the C locale.
std::string EnvironmentNumericLocale()
{
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const char* name = std::getenv(variable);
        if (name && *name)
            return name;
    }
    return "C";
}

// The symbol decoded as code points of the locale's charset; nothing when it does not decode.
std::optional<std::u32string> DecodeSymbol(const char* bytes, locale_t locale)
{
    const locale_t previous = uselocale(locale);
    std::u32string decoded;
    std::mbstate_t state{};
    const char* p = bytes;
    std::size_t left = std::strlen(bytes);
    bool ok = true;
    while (left > 0) {
        wchar_t character = 0;
        const std::size_t used = std::mbrtowc(&character, p, left, &state);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2) || used == 0) {
            ok = false;
            break;
        }
        decoded.push_back(static_cast<char32_t>(character));
        p += used;
        left -= used;
    }
    uselocale(previous);
    if (!ok)
        return std::nullopt;
    return decoded;
}

bool IsValidCharacter(char32_t c)
{
    return c != 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

} // namespace

NumberFormatSettings& FormatSettings()
{
    static NumberFormatSettings settings;
    return settings;
}

NumberFormatSettings ReadNumberFormatSettings(const char* localeName)
{
    NumberFormatSettings settings; // "." and "," wherever a symbol is unavailable
    const std::string name = localeName && *localeName ? std::string(localeName) : EnvironmentNumericLocale();
    // LC_CTYPE of the same locale gives the charset in which its symbols are written.
    const locale_t locale = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return settings;

    // The decimal separator must be one character that a QChar holds; an empty decimal
    // symbol would leave numbers without a separator, so it counts as unavailable too.
    if (const auto decimal = DecodeSymbol(nl_langinfo_l(RADIXCHAR, locale), locale);
        decimal && decimal->size() == 1 && IsValidCharacter((*decimal)[0]) && (*decimal)[0] <= 0xFFFF) {
        settings.decimalSeparator = QChar(static_cast<char16_t>((*decimal)[0]));
    }
    // The grouping symbol may be empty (no grouping) or one character.
    if (const auto grouping = DecodeSymbol(nl_langinfo_l(THOUSEP, locale), locale); grouping) {
        if (grouping->empty())
            settings.thousandsSeparator.clear();
        else if (grouping->size() == 1 && IsValidCharacter((*grouping)[0]))
            settings.thousandsSeparator = QString::fromUcs4(grouping->data(), 1);
    }
    freelocale(locale);
    return settings;
}

void LoadNumberFormatSettings()
{
    FormatSettings() = ReadNumberFormatSettings();
}

} // namespace velkaro
