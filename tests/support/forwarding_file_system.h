// A file system that hands every call to the real one: test file systems derive from it and
// override only the calls they watch or answer differently (as ForwardingFile for a file). The
// calls the interface answers itself through open() (existsWithContent, identify, renameNew)
// are left to it, so that a file system that watches open() sees those too.
#pragma once

#include "data/storage/file_io.h"

#include <memory>
#include <string>
#include <vector>

namespace velkaro::storage::testing {

class ForwardingFileSystem : public FileSystem {
public:
    int open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file) override
    {
        return ThePosixFileSystem().open(path, purpose, file);
    }
    int resolve(const std::string& path, std::string& resolved) override
    {
        return ThePosixFileSystem().resolve(path, resolved);
    }
    int exists(const std::string& path) override { return ThePosixFileSystem().exists(path); }
    int canWrite(const std::string& path) override { return ThePosixFileSystem().canWrite(path); }
    int list(const std::string& folder, std::vector<std::string>& names) override
    {
        return ThePosixFileSystem().list(folder, names);
    }
    int remove(const std::string& path) override { return ThePosixFileSystem().remove(path); }
    int syncFolder(const std::string& folder) override { return ThePosixFileSystem().syncFolder(folder); }
};

} // namespace velkaro::storage::testing
