// Loaded into velkaro-table by the import tests (LD_PRELOAD): the process kills itself with
// SIGKILL at its Nth flush call (fsync or fdatasync), N taken from VELKARO_KILL_AT_FLUSH, as a
// crash at that moment would stop it. The flushes before it go through; the killed one never
// happens, so the writes before it are in the page cache and the file system, not on the disk.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>

namespace {

std::atomic<long> flushes{0};

void StopAtTheChosenFlush()
{
    static const long chosen = [] {
        const char* text = std::getenv("VELKARO_KILL_AT_FLUSH");
        return text ? std::atol(text) : 0L;
    }();
    if (++flushes == chosen)
        std::raise(SIGKILL);
}

using FlushCall = int (*)(int);

FlushCall Next(const char* name) { return reinterpret_cast<FlushCall>(dlsym(RTLD_NEXT, name)); }

} // namespace

extern "C" int fsync(int fd)
{
    StopAtTheChosenFlush();
    static const FlushCall real = Next("fsync");
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    StopAtTheChosenFlush();
    static const FlushCall real = Next("fdatasync");
    return real(fd);
}
