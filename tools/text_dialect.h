// The dialect of a CSV file or a listing: its separator, its decimal symbol, its encoding and,
// for what the tool writes, whether a UTF-8 byte order mark goes in front. The defaults are
// RFC 4180's: ',' and '.', UTF-8 without a byte order mark; a spreadsheet set up for Serbian,
// Croatian or German writes ';', ',' and often Windows-1250.
//
// The options that choose it, shared by import, export and list:
//   --separator C       ',' ';' or any one character; "tab" (or "\t") for a tab
//   --decimal-comma     the same as --decimal ,
//   --decimal C         '.' or ','
//   --encoding NAME     UTF-8, or a code page: 1250, CP852, windows-1252, ...
//   --bom               (writing only) a UTF-8 byte order mark in front
#pragma once

#include "tools/command_line.h"
#include "tools/text_encoding.h"

#include <optional>
#include <vector>

namespace velkaro::tool {

struct TextDialect {
    std::optional<char> separator; // unset: the command's own (found from the header, ',', tab)
    char decimal = '.';
    TextEncoding encoding;
    bool bom = false;
};

// The option rules of the dialect; `writing` adds --bom.
std::vector<OptionRule> TextDialectOptions(bool writing);

// The dialect the options ask for; throws UsageError for a value it cannot take.
TextDialect TextDialectOf(const CommandLine& commandLine);

// Encodes `utf8` in the dialect's encoding (with the byte order mark when asked) and writes it
// to `target` (file_output.h). Throws EDatabaseError "TARGET: ..." naming the line and the
// character when the code page cannot hold one.
void WriteInDialect(const std::string& target, std::string_view utf8, const TextDialect& dialect);

} // namespace velkaro::tool
