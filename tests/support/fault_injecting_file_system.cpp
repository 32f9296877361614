/*
 * Puts a call budget in front of a real file system, so that a test can make any chosen call fail
 * or kill the process there. Each budgeted method first asks take(), passing whether it changes
 * anything, and hands the call on only when that returns 0. Files opened here are wrapped and
 * report back to the same object, so file and folder calls draw on one shared budget in the order
 * they are made.
 */
#include "support/fault_injecting_file_system.h"

#include <csignal>
#include <utility>

namespace velkaro::storage {

namespace {

// Holds a reference to the file system that opened it, which must therefore outlive the file.
class FaultInjectingFile final : public File {
public:
    FaultInjectingFile(FaultInjectingFileSystem& owner, std::unique_ptr<File> inner)
        : owner_(owner), inner_(std::move(inner)) {}

    int read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& done) override
    {
        // Set before the budget check, so that an injected failure reports no bytes read instead
        // of leaving the caller's old count.
        done = 0;
        if (int e = owner_.take(false))
            return e;
        return inner_->read(offset, buffer, length, done);
    }
    int write(std::uint64_t offset, const void* buffer, std::size_t length) override
    {
        if (int e = owner_.take(true))
            return e;
        return inner_->write(offset, buffer, length);
    }
    int sync() override
    {
        if (int e = owner_.take(true))
            return e;
        return inner_->sync();
    }
    int writeDurably(std::uint64_t offset, const void* buffer, std::size_t length) override
    {
        // Counts as a single call, so the budget can run out before the durable write but not
        // partway through it.
        if (int e = owner_.take(true))
            return e;
        return inner_->writeDurably(offset, buffer, length);
    }
    int stamp(FileStamp& stamp) override
    {
        if (int e = owner_.take(false))
            return e;
        return inner_->stamp(stamp);
    }
    int truncate(std::uint64_t size) override
    {
        if (int e = owner_.take(true))
            return e;
        return inner_->truncate(size);
    }
    int lock(LockKind kind, std::uint64_t start, std::uint64_t length, bool wait) override
    {
        // Unlocking always goes through: a failed unlock would only leak a lock.
        if (kind != LockKind::Unlock) {
            // Locks count as calls that change nothing, so they pass freely under
            // countOnlyChanges(true).
            if (int e = owner_.take(false))
                return e;
        }
        return inner_->lock(kind, start, length, wait);
    }
    int testLock(LockKind kind, std::uint64_t start, std::uint64_t length, bool& conflict) override
    {
        conflict = false;
        if (int e = owner_.take(false))
            return e;
        return inner_->testLock(kind, start, length, conflict);
    }
    int ownership(FileOwnership& ownership) override
    {
        if (int e = owner_.take(false))
            return e;
        return inner_->ownership(ownership);
    }
    // These go straight to the wrapped file without take(), so they neither use the budget nor
    // show up in callsMade().
    int changeGroup(std::uint32_t group) override { return inner_->changeGroup(group); }
    int changeMode(std::uint32_t mode) override { return inner_->changeMode(mode); }
    bool onSharedFileSystem() const override { return inner_->onSharedFileSystem(); }
    // Changes nothing in the file, and does nothing at all on a local disk: never counted.
    int dropClientCaches() override { return inner_->dropClientCaches(); }

private:
    FaultInjectingFileSystem& owner_;
    std::unique_ptr<File> inner_;
};

} // namespace

// Returns 0 to let a call through, or the errno it should fail with. With failAfter(2) the first
// two counted calls lower the budget to 1 and then 0; the third fails, and so do later ones,
// because the budget stays at 0.
int FaultInjectingFileSystem::take(bool isChange)
{
    // Comes before the counting, so in this mode reads still work after the budget is spent.
    if (onlyChanges_ && !isChange)
        return 0;
    // Counted even without a limit and for calls that then fail. An unlimited run thus tells a
    // test how many points there are to stop at.
    ++calls_;
    if (budget_ < 0)
        return 0;
    if (budget_ == 0) {
        // SIGKILL cannot be caught, so no destructor or exit handler runs, much as in a crash.
        if (kill_)
            ::raise(SIGKILL);
        return error_;
    }
    --budget_;
    return 0;
}

int FaultInjectingFileSystem::open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file)
{
    // Opening is a change only when it creates a file; other purposes count as reads.
    if (int e = take(purpose == OpenFor::CreatingNew || purpose == OpenFor::CreatingPrivate))
        return e;
    std::unique_ptr<File> inner;
    if (int e = inner_.open(path, purpose, inner))
        return e;
    // Wrapped only after the inner open succeeded; on an error the caller's pointer is left as it
    // was.
    file = std::make_unique<FaultInjectingFile>(*this, std::move(inner));
    return 0;
}

int FaultInjectingFileSystem::resolve(const std::string& path, std::string& resolved)
{
    if (int e = take(false))
        return e;
    return inner_.resolve(path, resolved);
}

int FaultInjectingFileSystem::exists(const std::string& path)
{
    if (int e = take(false))
        return e;
    return inner_.exists(path);
}

int FaultInjectingFileSystem::existsWithContent(const std::string& path)
{
    if (int e = take(false))
        return e;
    return inner_.existsWithContent(path);
}

int FaultInjectingFileSystem::canWrite(const std::string& path)
{
    if (int e = take(false))
        return e;
    return inner_.canWrite(path);
}

int FaultInjectingFileSystem::list(const std::string& folder, std::vector<std::string>& names)
{
    if (int e = take(false))
        return e;
    return inner_.list(folder, names);
}

int FaultInjectingFileSystem::remove(const std::string& path)
{
    if (int e = take(true))
        return e;
    return inner_.remove(path);
}

int FaultInjectingFileSystem::renameNew(const std::string& from, const std::string& to)
{
    if (int e = take(true))
        return e;
    return inner_.renameNew(from, to);
}

int FaultInjectingFileSystem::syncFolder(const std::string& folder)
{
    if (int e = take(true))
        return e;
    return inner_.syncFolder(folder);
}

} // namespace velkaro::storage
