// The words in which the engine names the holder of a lock: "Held by user NAME on HOST,
// process PID.", HOST being this machine's host name up to its first dot (at most 15 bytes),
// as a holder on this machine writes it into the lock holder file.
#pragma once

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace velkaro::test {

inline std::string ThisWorkstation()
{
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return {};
    const std::string name(host);
    return name.substr(0, name.find('.')).substr(0, 15);
}

// The text naming a holder that runs as this process's user on this machine.
inline std::string HeldByText(pid_t holder)
{
    const passwd* user = ::getpwuid(::geteuid());
    const std::string name = user ? user->pw_name : "uid " + std::to_string(::geteuid());
    return "Held by user " + name + " on " + ThisWorkstation() + ", process " + std::to_string(holder) + ".";
}

} // namespace velkaro::test
