// A command's output file, written so that it never harms what the name points at, and the
// input files it reads whole.
//
// WriteOutput decides by what the name is:
//   "-"                         standard output;
//   the file standard output    written through standard output (/dev/stdout when it is
//   is open on                  redirected to a file: the file is not replaced);
//   a device, a FIFO, a socket  written straight into (never replaced, never truncated);
//   a regular file or nothing   replaced atomically: the text goes to a temporary file in the
//                               same folder (QSaveFile), is flushed to the disk and renamed
//                               over the target, so the target is either the old file or the
//                               whole new one. An existing file keeps its permission bits,
//                               owner and group (as far as the user may set them);
//   a symbolic link             followed: its final target is written as above and the link
//                               stays (a link to nothing is refused).
// The engine's file layer (data/storage/file_io.h) is not used here: it opens regular files
// only, never through a link, and renames nothing, which is right for a table's own files and
// wrong for what a user names as an output.
#pragma once

#include <string>
#include <string_view>

namespace velkaro::tool {

// The name that stands for standard input or output in place of a file.
inline constexpr std::string_view StandardStream = "-";

// Throws EDatabaseError "TARGET: reason" (the system's reason, such as "No space left on
// device") when any step fails; a replaced file is left as it was then.
void WriteOutput(const std::string& target, std::string_view content);

// Reads a whole file ("-": standard input); throws EDatabaseError "PATH: reason".
std::string ReadWholeFile(const std::string& path);

} // namespace velkaro::tool
