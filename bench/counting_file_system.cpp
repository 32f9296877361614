/*
 * Each file that the inner file system opens is wrapped in an object that forwards its calls
 * unchanged, except for sync, which goes back to the owning file system. There a single flag
 * decides whether a flush is counted and passed on or simply answered as done. The flag is looked
 * at on every flush, so switching it also affects files that are already open. The wrappers refer
 * to their owner, which must therefore outlive them.
 */
#include "bench/counting_file_system.h"

namespace velkaro::bench {
namespace {

// A file of the real file system whose flushes go through the counting file system.
class CountingFile final : public storage::File {
public:
    CountingFile(CountingFileSystem& owner, std::unique_ptr<storage::File> inner) : owner_(owner), inner_(std::move(inner)) {}

    int read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& done) override
    {
        return inner_->read(offset, buffer, length, done);
    }
    int write(std::uint64_t offset, const void* buffer, std::size_t length) override
    {
        return inner_->write(offset, buffer, length);
    }
    int sync() override { return owner_.syncFile(*inner_); }
    int stamp(storage::FileStamp& stamp) override { return inner_->stamp(stamp); }
    int truncate(std::uint64_t size) override { return inner_->truncate(size); }
    int lock(storage::LockKind kind, std::uint64_t start, std::uint64_t length, bool wait) override
    {
        return inner_->lock(kind, start, length, wait);
    }
    int ownership(storage::FileOwnership& ownership) override { return inner_->ownership(ownership); }
    int changeGroup(std::uint32_t group) override { return inner_->changeGroup(group); }
    int changeMode(std::uint32_t mode) override { return inner_->changeMode(mode); }

private:
    CountingFileSystem& owner_;
    std::unique_ptr<storage::File> inner_;
};

} // namespace

int CountingFileSystem::open(const std::string& path, storage::OpenFor purpose, std::unique_ptr<storage::File>& file)
{
    // The inner file lands in a local first, so when the open fails the caller's pointer stays as
    // it was.
    std::unique_ptr<storage::File> inner;
    const int error = inner_.open(path, purpose, inner);
    if (error == 0) {
        file = std::make_unique<CountingFile>(*this, std::move(inner));
    }
    return error;
}

int CountingFileSystem::syncFile(storage::File& file)
{
    if (!flushing_) {
        return 0;
    }
    // Counted before the call, so a flush that then fails is in the count too.
    ++count_.files;
    return file.sync();
}

int CountingFileSystem::syncFolder(const std::string& folder)
{
    if (!flushing_) {
        return 0;
    }
    ++count_.folders;
    return inner_.syncFolder(folder);
}

} // namespace velkaro::bench
