// Loaded into velkaro-table by the backup tests (LD_PRELOAD): the process stops itself with
// SIGSTOP just before its Nth opening of a file whose path ends with VELKARO_PAUSE_AT_OPEN_OF,
// N taken from VELKARO_PAUSE_AT_OPEN_COUNT, so that a test can act while the tool stands at
// that point and then let it go on with SIGCONT. Every other call goes through unchanged.
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

std::atomic<long> opens{0};

void stopAtTheChosenOpen(const char* path)
{
    static const char* const suffix = std::getenv("VELKARO_PAUSE_AT_OPEN_OF");
    static const long chosen = [] {
        const char* text = std::getenv("VELKARO_PAUSE_AT_OPEN_COUNT");
        return text ? std::atol(text) : 0L;
    }();
    if (!suffix || !path)
        return;
    const std::size_t length = std::strlen(path);
    const std::size_t suffixLength = std::strlen(suffix);
    if (length < suffixLength || std::strcmp(path + length - suffixLength, suffix) != 0)
        return;
    if (++opens == chosen)
        std::raise(SIGSTOP);
}

using OpenCall = int (*)(const char*, int, ...);

OpenCall next(const char* name) { return reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, name)); }

mode_t ModeArgument(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    stopAtTheChosenOpen(path);
    static const OpenCall real = next("open");
    return real(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    stopAtTheChosenOpen(path);
    static const OpenCall real = next("open64");
    return real(path, flags, mode);
}
