// LockCountingFileSystem: the real file system, counting how often the table lock is taken
// shared, which is what every locked read of a table's header does (each takes it, checks the
// file and, on a shared folder, drops the client's caches). Everything else goes straight on.
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/format/lock_offsets.h"
#include "support/forwarding_file.h"

#include <memory>
#include <string>
#include <vector>

namespace velkaro::storage::testing {

class LockCountingFileSystem final : public FileSystem {
public:
    int sharedTableLocks() const { return sharedTableLocks_; }
    void resetCount() { sharedTableLocks_ = 0; }

    int open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file) override
    {
        std::unique_ptr<File> inner;
        const int e = real_.open(path, purpose, inner);
        if (e == 0)
            file = std::make_unique<CountingFile>(std::move(inner), sharedTableLocks_);
        return e;
    }
    int resolve(const std::string& path, std::string& resolved) override { return real_.resolve(path, resolved); }
    int exists(const std::string& path) override { return real_.exists(path); }
    int existsWithContent(const std::string& path) override { return real_.existsWithContent(path); }
    int identify(const std::string& path, FileStamp& stamp) override { return real_.identify(path, stamp); }
    int canWrite(const std::string& path) override { return real_.canWrite(path); }
    int list(const std::string& folder, std::vector<std::string>& names) override { return real_.list(folder, names); }
    int remove(const std::string& path) override { return real_.remove(path); }
    int renameNew(const std::string& from, const std::string& to) override { return real_.renameNew(from, to); }
    int syncFolder(const std::string& folder) override { return real_.syncFolder(folder); }

private:
    class CountingFile final : public ForwardingFile {
    public:
        CountingFile(std::unique_ptr<File> inner, int& count) : ForwardingFile(std::move(inner)), count_(count) {}
        int lock(LockKind kind, std::uint64_t start, std::uint64_t length, bool wait) override
        {
            const int e = ForwardingFile::lock(kind, start, length, wait);
            if (e == 0 && kind == LockKind::Shared && start == TableLockOffset)
                ++count_;
            return e;
        }

    private:
        int& count_;
    };

    FileSystem& real_ = ThePosixFileSystem();
    int sharedTableLocks_ = 0;
};

} // namespace velkaro::storage::testing
