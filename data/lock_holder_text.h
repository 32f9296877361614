// The words for who holds a lock, as the engine error message and the tool's failure lines
// show them: "Held by user NAME on HOST, process PID." ("Held by user NAME, process PID."
// when the holder's workstation is not known). Free of Qt, so that the tool composes its lines
// from the same words.
#pragma once

#include "data/storage/lock_holder.h"

#include <string>

namespace velkaro {

std::string LockHolderText(const storage::LockHolder& holder);

} // namespace velkaro
