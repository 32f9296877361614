// Writing a whole output file so that it is either complete or absent: the text goes to a
// temporary file in the same folder, is flushed to disk and then renamed over the target.
#pragma once

#include <string>
#include <string_view>

namespace velkaro::tool {

// Throws EDatabaseError naming the file and the system's reason when any step fails; the
// temporary file is removed then and the target is left as it was.
void WriteFileAtomically(const std::string& path, std::string_view content);

// Reads a whole file; throws EDatabaseError naming the file and the system's reason.
std::string ReadWholeFile(const std::string& path);

} // namespace velkaro::tool
