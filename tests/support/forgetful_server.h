// A test file system that stands for a shared folder whose server forgets every lock while
// the workstation goes on: a file server restarted under it (lock_loss_test.cpp and the goods
// table's tests of a post after a restart use it).
#pragma once

#include "support/forwarding_file.h"
#include "support/forwarding_file_system.h"

#include <cerrno>
#include <functional>
#include <set>
#include <string>

namespace velkaro::storage::testing {

// The workstation's view of a shared folder: every file reports that it lives on a shared file
// system, and restart() makes the server forget every lock taken through this view (the locks
// are really released, so that other opens can take them), while the files stay open and
// usable, as a GlusterFS client does with its default settings; with `strict_` (its
// client.strict-locks on) every open that held a lock is dead after it (EBADFD), while the
// others and new opens work. With `answersLockTests_` off
// its files cannot tell whether a lock is held (ENOTSUP), so that only the commit token is
// left to notice. `beforeSync_`, when set, runs before a file of this view is flushed.
class ForgetfulServer final : public ForwardingFileSystem {
public:
    bool answersLockTests_ = true;
    bool strict_ = false;
    std::function<void(const std::string& path)> beforeSync_;

    void restart()
    {
        for (ServerFile* file : files_)
            file->forgetLocks();
    }

    int open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file) override
    {
        std::unique_ptr<File> inner;
        if (int e = ThePosixFileSystem().open(path, purpose, inner))
            return e;
        file = std::make_unique<ServerFile>(*this, path, std::move(inner));
        return 0;
    }

private:
    class ServerFile final : public ForwardingFile {
    public:
        ServerFile(ForgetfulServer& server, std::string path, std::unique_ptr<File> inner)
            : ForwardingFile(std::move(inner)), server_(server), path_(std::move(path))
        {
            server_.files_.insert(this);
        }
        ~ServerFile() override { server_.files_.erase(this); }

        int read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& done) override
        {
            done = 0;
            return dead_ ? EBADFD : ForwardingFile::read(offset, buffer, length, done);
        }
        int write(std::uint64_t offset, const void* buffer, std::size_t length) override
        {
            return dead_ ? EBADFD : ForwardingFile::write(offset, buffer, length);
        }
        int stamp(FileStamp& stamp) override { return dead_ ? EBADFD : ForwardingFile::stamp(stamp); }
        int truncate(std::uint64_t size) override { return dead_ ? EBADFD : ForwardingFile::truncate(size); }
        int lock(LockKind kind, std::uint64_t start, std::uint64_t length, bool wait) override
        {
            if (dead_)
                return EBADFD;
            const int e = ForwardingFile::lock(kind, start, length, wait);
            if (e == 0 && kind == LockKind::Unlock)
                held_.erase(start);
            else if (e == 0)
                held_.insert(start);
            return e;
        }
        int testLock(LockKind kind, std::uint64_t start, std::uint64_t length, bool& conflict) override
        {
            if (dead_)
                return EBADFD;
            if (!server_.answersLockTests_)
                return ENOTSUP;
            return ForwardingFile::testLock(kind, start, length, conflict);
        }
        int sync() override
        {
            if (server_.beforeSync_)
                server_.beforeSync_(path_);
            return dead_ ? EBADFD : ForwardingFile::sync();
        }
        bool onSharedFileSystem() const override { return true; }
        int dropClientCaches() override { return dead_ ? EBADFD : 0; }

        void forgetLocks()
        {
            dead_ = dead_ || (server_.strict_ && !held_.empty());
            for (std::uint64_t start : held_)
                ForwardingFile::lock(LockKind::Unlock, start, 1, false);
            held_.clear();
        }

    private:
        ForgetfulServer& server_;
        std::string path_;
        std::set<std::uint64_t> held_;
        bool dead_ = false;
    };

    std::set<ServerFile*> files_;
};

} // namespace velkaro::storage::testing
