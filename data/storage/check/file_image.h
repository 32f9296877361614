// How the table checker reads a file: opened without blocking, refused unless it is a regular
// file (a named pipe, a device or a folder is reported before a byte is read), and read no
// further than the checker needs, so that neither a link to an endless device nor a huge file
// makes it wait or grow without bound.
#pragma once

#include "data/storage/check/byte_reader.h"

#include <cstdint>
#include <string>

namespace velkaro::storage::check {

enum class FileRead {
    Read,    // the image holds the file's first bytes and its size
    Missing, // there is no such file
    Refused, // not a regular file, or it could not be opened or read; the reason says which
};

// Reads at most `limit` bytes from the start of the file at path.
FileRead ReadFileStart(const std::string& path, std::uint64_t limit, FileImage& image, std::string& reason);

// Reads a table file or an index file as far as its header says the file holds (the header
// size and the block count at 0x0C in blocks of the size coded at 0x05, and at least the
// largest header there can be), never past the file's end; the rest of a longer file is only
// counted in the image's size.
FileRead ReadBlockFile(const std::string& path, FileImage& image, std::string& reason);

} // namespace velkaro::storage::check
