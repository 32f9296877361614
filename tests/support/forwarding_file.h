// A file that hands every call to the file it wraps: test file systems derive from it and
// override only the calls they watch or answer differently.
#pragma once

#include "data/storage/file_io.h"

#include <memory>
#include <utility>

namespace velkaro::storage::testing {

// The methods return the wrapped file's result unchanged, including its error codes and output
// arguments. A derived class that overrides one and still wants the real call must name it as
// ForwardingFile::read(...), since an unqualified call would come back to its own override.
class ForwardingFile : public File {
public:
    // Takes over ownership of the file, which must not be null: the methods use it without
    // checking.
    explicit ForwardingFile(std::unique_ptr<File> inner) : inner_(std::move(inner)) {}

    int read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& done) override
    {
        return inner_->read(offset, buffer, length, done);
    }
    int write(std::uint64_t offset, const void* buffer, std::size_t length) override
    {
        return inner_->write(offset, buffer, length);
    }
    int sync() override { return inner_->sync(); }
    int stamp(FileStamp& stamp) override { return inner_->stamp(stamp); }
    int truncate(std::uint64_t size) override { return inner_->truncate(size); }
    int lock(LockKind kind, std::uint64_t start, std::uint64_t length, bool wait) override
    {
        return inner_->lock(kind, start, length, wait);
    }
    int testLock(LockKind kind, std::uint64_t start, std::uint64_t length, bool& conflict) override
    {
        return inner_->testLock(kind, start, length, conflict);
    }
    int ownership(FileOwnership& ownership) override { return inner_->ownership(ownership); }
    int changeGroup(std::uint32_t group) override { return inner_->changeGroup(group); }
    int changeMode(std::uint32_t mode) override { return inner_->changeMode(mode); }
    bool onSharedFileSystem() const override { return inner_->onSharedFileSystem(); }
    int dropClientCaches() override { return inner_->dropClientCaches(); }

private:
    // Private, so derived classes reach the wrapped file only through the methods above. It is
    // destroyed together with the wrapper.
    std::unique_ptr<File> inner_;
};

} // namespace velkaro::storage::testing
