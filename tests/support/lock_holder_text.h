// The holder of a lock that runs as this process's user on this machine, as the engine names
// it (HOST being this machine's host name up to its first dot, at most 15 bytes, as a holder
// on this machine writes it into the lock holder file), and the words in which the messages
// show it: "Held by user NAME on HOST, process PID.".
#pragma once

#include "data/storage/lock_holder.h"

#include <cstdint>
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

inline std::string ThisUser()
{
    const passwd* user = ::getpwuid(::geteuid());
    return user ? user->pw_name : "uid " + std::to_string(::geteuid());
}

// A holder that runs as this process's user on this machine.
inline storage::LockHolder HolderHere(pid_t holder)
{
    return storage::LockHolder{ThisUser(), ThisWorkstation(), static_cast<std::uint32_t>(holder)};
}

// The text naming a holder that runs as this process's user on this machine.
inline std::string HeldByText(pid_t holder)
{
    return "Held by user " + ThisUser() + " on " + ThisWorkstation() + ", process " + std::to_string(holder) + ".";
}

} // namespace velkaro::test
