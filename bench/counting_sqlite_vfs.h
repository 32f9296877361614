// CountingSqliteVfs: a SQLite VFS that is the default one with a count of its flushes.
//
// It opens files through the default VFS and then gives each file a copy of its method table
// whose xSync counts before it calls the original, so every file flush SQLite asks for is
// seen. SQLite also flushes the folder of a journal it has just created (inside the journal's
// first xSync) and, when asked, the folder of a file it deletes; both open the folder through
// the default VFS's overridable "openDirectory" system call, which is therefore replaced by
// one that counts each opened folder as a folder flush.
#pragma once

#include "bench/flush_count.h"

namespace velkaro::bench {

class CountingSqliteVfs {
public:
    // Registers the VFS (once; not as the default). Throws when the default VFS lacks the
    // hooks it needs.
    static void install();
    // The name to pass to sqlite3_open_v2.
    static const char* name();
    static FlushCount count();
};

} // namespace velkaro::bench
