/*
 * Registers a second SQLite VFS, copied from the default one, whose open gives each file a method
 * table with a counting xSync. Folder flushes are caught by a hook placed in the default VFS
 * itself, so they are counted for connections that use either VFS. The count, the inner VFS and
 * the copied tables belong to the whole process. The install step must come before a connection is
 * opened under the new name.
 */
#include "bench/counting_sqlite_vfs.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace velkaro::bench {
namespace {

constexpr const char* VfsName = "velkaro-counting";

FlushCount gCount;
sqlite3_vfs* gInner = nullptr;
sqlite3_vfs gVfs;

// A method table whose xSync counts; `methods` comes first so that a file's pMethods pointer
// leads back to the whole entry.
struct CountingMethods {
    sqlite3_io_methods methods;
    const sqlite3_io_methods* original;
};
// Keyed by the original table, so files with the same methods share one copy. Entries are not
// erased, because open files keep pointing into them.
std::map<const sqlite3_io_methods*, std::unique_ptr<CountingMethods>> gMethodTables;

int CountingSync(sqlite3_file* file, int flags)
{
    ++gCount.files;
    const auto* entry = reinterpret_cast<const CountingMethods*>(file->pMethods);
    return entry->original->xSync(file, flags);
}

const sqlite3_io_methods* CountingMethodsFor(const sqlite3_io_methods* original)
{
    auto& entry = gMethodTables[original];
    if (!entry) {
        entry = std::make_unique<CountingMethods>();
        // Copying the whole table keeps its version and its other methods, so SQLite sees the same
        // abilities as before.
        entry->methods = *original;
        entry->methods.xSync = CountingSync;
        entry->original = original;
    }
    return &entry->methods;
}

int CountingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    const int rc = gInner->xOpen(gInner, name, file, flags, outFlags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open, so the pointer
    // decides here and not rc.
    if (file->pMethods != nullptr) {
        file->pMethods = CountingMethodsFor(file->pMethods);
    }
    return rc;
}

using OpenDirectoryCall = int (*)(const char*, int*);
OpenDirectoryCall gOpenDirectory = nullptr;

// The default VFS opens a folder only to flush it.
int CountingOpenDirectory(const char* path, int* fd)
{
    const int rc = gOpenDirectory(path, fd);
    if (rc == SQLITE_OK) {
        ++gCount.folders;
    }
    return rc;
}

} // namespace

void CountingSqliteVfs::install()
{
    // Hooking twice would store CountingOpenDirectory as its own original, and its next call would
    // recurse without end.
    if (gInner != nullptr) {
        return;
    }
    sqlite3_initialize();
    sqlite3_vfs* inner = sqlite3_vfs_find(nullptr);
    if (inner == nullptr || inner->iVersion < 3 || inner->xGetSystemCall == nullptr) {
        throw std::runtime_error("the default SQLite VFS has no system call hooks");
    }
    gOpenDirectory = reinterpret_cast<OpenDirectoryCall>(inner->xGetSystemCall(inner, "openDirectory"));
    if (gOpenDirectory == nullptr ||
        inner->xSetSystemCall(inner, "openDirectory", reinterpret_cast<sqlite3_syscall_ptr>(CountingOpenDirectory)) != SQLITE_OK) {
        throw std::runtime_error("the default SQLite VFS does not let its folder flushes be counted");
    }
    gInner = inner;
    // The copy keeps szOsFile, so SQLite sets aside as much room per file as the inner xOpen
    // needs.
    gVfs = *inner;
    gVfs.zName = VfsName;
    gVfs.pNext = nullptr;
    gVfs.xOpen = CountingOpen;
    if (sqlite3_vfs_register(&gVfs, 0) != SQLITE_OK) {
        throw std::runtime_error("registering the counting SQLite VFS");
    }
}

const char* CountingSqliteVfs::name() { return VfsName; }

FlushCount CountingSqliteVfs::count() { return gCount; }

} // namespace velkaro::bench
