// A stop request (the program is asked to end) ends what the engine waits for: a wait for
// the table lock that another process holds, and a system call that a signal interrupts,
// which the engine would otherwise make again.
#include "storage_test_support.h"

#include "data/storage/stop_request.h"
#include "data/storage/files/table_locks.h"

#include <chrono>
#include <csignal>
#include <future>
#include <pthread.h>
#include <thread>

namespace velkaro::storage::testing {
namespace {

using namespace std::chrono_literals;

// Makes the stop request after `delay` on another thread, and takes it back at the end.
class StopRequestLater {
public:
    explicit StopRequestLater(std::chrono::milliseconds delay)
        : thread_([delay] {
              std::this_thread::sleep_for(delay);
              RequestStop();
          })
    {
    }
    ~StopRequestLater()
    {
        thread_.join();
        WithdrawStopRequest();
    }

private:
    std::thread thread_;
};

TEST(StopRequest, EndsAWaitForTheTableLock)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    {
        GoodsTable seed(db);
        ASSERT_EQ(seed.insert(1), Result::Ok);
    }
    // Another open holds the table lock as a change does, for longer than any reader waits.
    std::unique_ptr<File> holder;
    ASSERT_EQ(ThePosixFileSystem().open(db, OpenFor::ReadingAndWriting, holder), 0);
    ASSERT_EQ(holder->lock(LockKind::Exclusive, TableLockOffset, 1, false), 0);

    StopRequestLater stop(200ms);
    GoodsTable table(db, false, OpenMode::ReadOnly);
    EXPECT_EQ(table.openResult_, Result::Interrupted) << "the open waited for the lock to the end";
}

void NothingToDo(int) {}

TEST(StopRequest, EndsASystemCallThatASignalInterrupts)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    { GoodsTable seed(db); }
    std::unique_ptr<File> holder;
    std::unique_ptr<File> waiter;
    ASSERT_EQ(ThePosixFileSystem().open(db, OpenFor::ReadingAndWriting, holder), 0);
    ASSERT_EQ(ThePosixFileSystem().open(db, OpenFor::ReadingAndWriting, waiter), 0);
    ASSERT_EQ(holder->lock(LockKind::Exclusive, TableLockOffset, 1, false), 0);

    // A handler without SA_RESTART, as the program installs for SIGTERM.
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = NothingToDo;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::promise<pthread_t> started;
    std::future<pthread_t> thread = started.get_future();
    std::future<int> answer = std::async(std::launch::async, [&] {
        started.set_value(pthread_self());
        return waiter->lock(LockKind::Exclusive, TableLockOffset, 1, true); // waits in the kernel
    });
    const pthread_t blocked = thread.get();
    RequestStop();
    // The signal may come before the call begins to wait: it is sent until the call ends.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (answer.wait_for(50ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
        pthread_kill(blocked, SIGUSR1);
    const bool ended = answer.wait_for(0s) == std::future_status::ready;
    holder->lock(LockKind::Unlock, TableLockOffset, 1, false); // lets a call that went on waiting end
    EXPECT_TRUE(ended) << "the interrupted call was made again";
    EXPECT_EQ(answer.get(), EINTR);
    WithdrawStopRequest();
    sigaction(SIGUSR1, &previous, nullptr);
}

} // namespace
} // namespace velkaro::storage::testing
