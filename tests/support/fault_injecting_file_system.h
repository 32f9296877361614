// A file system for tests that makes calls fail, or stops the process, once a budget of calls
// is used up: failing disks and crashes at any chosen point of a change.
#pragma once

#include "data/storage/file_io.h"

#include <memory>
#include <string>
#include <vector>

namespace velkaro::storage {

// Wraps a file system; every call on it and on its files uses up one unit of the budget
// (but for unlocking and permission changes, which always go through).
// Once the budget is spent, every further call fails with the chosen errno, or (stopAfter)
// the process kills itself with SIGKILL at the call, as a crash would stop it. Used by tests
// to make writes fail, or to stop a change midway.
class FaultInjectingFileSystem final : public FileSystem {
public:
    explicit FaultInjectingFileSystem(FileSystem& inner) : inner_(inner) {}

    // Allows `calls` more calls; then fails with `error`. Negative: no limit.
    void failAfter(long calls, int error = 5 /* EIO */) { budget_ = calls; error_ = error; kill_ = false; }
    // Allows `calls` more calls; the next one kills the process instead of being made.
    void stopAfter(long calls) { budget_ = calls; kill_ = true; }
    // Only changes use up the budget: writes, syncs, truncations, creating and removing files
    // and flushing folders (reads, stamps and locks pass).
    void countOnlyChanges(bool only) { onlyChanges_ = only; }
    long callsMade() const { return calls_; }

    int open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file) override;
    int resolve(const std::string& path, std::string& resolved) override;
    int exists(const std::string& path) override;
    int existsWithContent(const std::string& path) override;
    int canWrite(const std::string& path) override;
    int list(const std::string& folder, std::vector<std::string>& names) override;
    int remove(const std::string& path) override;
    int renameNew(const std::string& from, const std::string& to) override;
    int syncFolder(const std::string& folder) override;

    // Internal: decides whether one call may go through (0) or fails (its errno).
    int take(bool isChange);

private:
    FileSystem& inner_;
    long budget_ = -1;
    int error_ = 5;
    bool onlyChanges_ = false;
    bool kill_ = false;
    long calls_ = 0;
};

} // namespace velkaro::storage
