// What may stand at the name of a file beside a table that an open writes into (the primary
// index file, the lock holder file): nothing, or a regular file that has no other name. A
// symbolic link, a pipe, a device, a socket or a folder is refused for what it is (file_io.h
// never opens one), and a file with a second name (a hard link) because every byte written
// into it would change that other file too: the other name may be another table's file, the
// table file itself, or a copy that a backup linked. The journal is held to the same rule by
// the files it takes (rollback_journal.h).
//
// A refusal comes before this open writes a byte: the change, or the open for writing, is
// refused and every file stays as it was. It names the file ("File: <path>").
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/status.h"

#include <string>

namespace velkaro::storage {

// The answer, beside the errno values and those of file_io.h, for a file with a second name.
inline constexpr int SecondNameError = 0x10003;

// 0 when `file`, open at `path`'s name, has that name only; SecondNameError when it has more;
// the errno of the failed call.
int CompanionNameError(File& file);

// The refusal for `error` (an answer of FileSystem::open, or SecondNameError) of the companion
// at `path`, with `usual` the code of what the engine was doing for any other failure.
Status CompanionRefusal(ResultCode usual, int error, const std::string& path);

// Whether `error` says what stands at a companion's name may not be written (as against a
// failure of the system, or nothing there).
bool RefusesCompanion(int error);

} // namespace velkaro::storage
