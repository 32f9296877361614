/*
 * Joins a lock holder's fields into one sentence.
 */
#include "data/lock_holder_text.h"

namespace velkaro {

std::string LockHolderText(const storage::LockHolder& holder)
{
    // An empty host drops the word "on" with it.
    return "Held by user " + holder.user + (holder.host.empty() ? "" : " on " + holder.host) + ", process "
           + std::to_string(holder.process) + ".";
}

} // namespace velkaro
