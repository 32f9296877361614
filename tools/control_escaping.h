// Text made safe for one line of the listing: every control character is written as an escape,
// so that each record stays on one line and in its own column and nothing in a table reaches
// the terminal as a control sequence. Tab, line ends and backslash become \t, \n, \r and \\,
// the other C0 controls and DEL \xHH, the C1 controls U+0080..U+009F \uHHHH; every other
// byte is copied as it is.
#pragma once

#include <string>
#include <string_view>

namespace velkaro::tool {

// Appends `text` (UTF-8) to `out` with its control characters escaped, and `separator` too
// (as \xHH) when the listing's cells are separated by a character other than a tab.
void AppendEscaped(std::string& out, std::string_view text, char separator = '\t');

} // namespace velkaro::tool
