// Who holds a lock that refused a change or a locked read: the holder's user, its
// workstation's host name and its process there. The engine reads it from the lock holder file
// and hands it on as a value, in the Status of the refusal and in the engine's error entries;
// the messages put it into words (data/lock_holder_text.h).
#pragma once

#include <cstdint>
#include <string>

namespace velkaro::storage {

struct LockHolder {
    std::string user;
    std::string host;          // up to its first dot; empty when the holder's slot names none
    std::uint32_t process = 0; // the process id on the holder's workstation
    bool operator==(const LockHolder&) const = default;
};

} // namespace velkaro::storage
