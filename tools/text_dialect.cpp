/*
 * Turns the command line's options into a TextDialect, refusing values that cannot work together,
 * and writes finished UTF-8 text out in that dialect. Options that are not given leave the
 * struct's defaults in place.
 */
#include "tools/text_dialect.h"

#include "data/errors.h"
#include "tools/file_output.h"

#include <QString>

#include <algorithm>
#include <cstdio>

namespace velkaro::tool {

std::vector<OptionRule> TextDialectOptions(bool writing)
{
    std::vector<OptionRule> rules = {{"--separator", true}, {"--decimal-comma", false}, {"--decimal", true}, {"--encoding", true}};
    if (writing)
        rules.push_back({"--bom", false});
    return rules;
}

TextDialect TextDialectOf(const CommandLine& commandLine)
{
    TextDialect dialect;
    if (const auto separator = commandLine.value("--separator")) {
        // A tab may come as the word, as a backslash and a t, or as the character itself.
        // Otherwise the separator must be a single ASCII byte: "§" takes two bytes in UTF-8 and is
        // refused.
        if (*separator == "tab" || *separator == "\\t" || *separator == "\t")
            dialect.separator = '\t';
        else if (separator->size() == 1 && (*separator)[0] != '"' && (*separator)[0] != '\r' && (*separator)[0] != '\n'
                 && static_cast<unsigned char>((*separator)[0]) < 0x80)
            dialect.separator = (*separator)[0];
        else
            throw UsageError("--separator needs one character other than a quote or a line end, such as ';', or tab");
    }
    if (commandLine.has("--decimal-comma"))
        dialect.decimal = ',';
    if (const auto decimal = commandLine.value("--decimal")) {
        if (*decimal != "." && *decimal != ",")
            throw UsageError("--decimal needs '.' or ','");
        // The two options may appear together if they agree: "--decimal ," passes, "--decimal ."
        // throws.
        if (commandLine.has("--decimal-comma") && *decimal != ",")
            throw UsageError("--decimal " + *decimal + " contradicts --decimal-comma");
        dialect.decimal = (*decimal)[0];
    }
    if (const auto name = commandLine.value("--encoding")) {
        const auto encoding = TextEncoding::named(*name);
        if (!encoding)
            throw UsageError("--encoding '" + *name + "' is neither UTF-8 nor a code page this system converts (such as"
                             " windows-1250, 1252 or CP852)");
        dialect.encoding = *encoding;
    }
    dialect.bom = commandLine.has("--bom");
    // Comes after --encoding has been resolved, since the test depends on it.
    if (dialect.bom && !dialect.encoding.isUtf8())
        throw UsageError("--bom is for UTF-8; " + dialect.encoding.name() + " has no byte order mark");
    return dialect;
}

void WriteInDialect(const std::string& target, std::string_view utf8, const TextDialect& dialect)
{
    std::string bytes;
    char32_t missing = 0;
    std::size_t offset = 0;
    // The whole text is encoded before the target is touched, so a character that does not fit
    // leaves an existing file as it was.
    if (!dialect.encoding.encode(utf8, dialect.bom, bytes, missing, offset)) {
        const auto line = 1 + std::count(utf8.begin(), utf8.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
        // The longest code, "U+10FFFF", takes 9 bytes with its terminator.
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(missing));
        const std::string name = target == StandardStream ? "standard output" : target;
        throw EDatabaseError(QString::fromStdString(name + ": line " + std::to_string(line) + ": " + dialect.encoding.name()
                                                    + " has no character " + code + "; nothing was written"));
    }
    WriteOutput(target, bytes);
}

} // namespace velkaro::tool
