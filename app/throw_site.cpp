/*
 * Keeps a per-thread ring of throw records, which the replacement __cxa_throw fills before it
 * calls the next definition and ThrowSiteOf searches. Both reach it through Log(), so a lookup
 * must run on the thread that threw.
 */
#include "app/throw_site.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <typeinfo>

namespace velkaro {

namespace {

struct ThrowRecord {
    const void* object = nullptr;
    const void* site = nullptr;
};

constexpr std::size_t Remembered = 32;

struct ThrowLog {
    std::array<ThrowRecord, Remembered> records{};
    std::size_t next = 0;
};

ThrowLog& Log()
{
    thread_local ThrowLog log;
    return log;
}

using ThrowFunction = void (*)(void*, std::type_info*, void (*)(void*));

ThrowFunction RealThrow()
{
    // RTLD_NEXT searches past the object holding this code; a plain lookup could find the
    // replacement itself, which would then call itself without end.
    static const ThrowFunction real = reinterpret_cast<ThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return real;
}

} // namespace

const void* ThrowSiteOf(const void* thrownObject)
{
    if (!thrownObject)
        return nullptr;
    const ThrowLog& log = Log();
    // Newest first: an address can be reused by a later failure object.
    for (std::size_t i = 0; i < Remembered; ++i) {
        // Adding Remembered first keeps the unsigned subtraction from passing below zero: with
        // next and i both 0 the index is 31, the slot before next.
        const ThrowRecord& record = log.records[(log.next + Remembered - 1 - i) % Remembered];
        if (record.object == thrownObject)
            return record.site;
    }
    return nullptr;
}

} // namespace velkaro

extern "C" [[noreturn]] void __cxa_throw(void* thrownObject, std::type_info* type, void (*destructor)(void*))
{
    auto& log = velkaro::Log();
    log.records[log.next] = {thrownObject, __builtin_return_address(0)};
    log.next = (log.next + 1) % velkaro::Remembered;
    const velkaro::ThrowFunction real = velkaro::RealThrow();
    if (!real)
        std::abort();
    real(thrownObject, type, destructor);
    std::abort(); // not reached: the run time's __cxa_throw does not return
}
