// Turns a failure reported by the storage engine into the EDBEngineError the user sees.
//
// The message lists the engine's texts for the failure: the text for the failure's code, then
// for every further entry the engine keeps the text for that entry's code (when the entry has
// no native code) and the entry's context, or for the entry that names a lock's holder the
// words for the holder (lock_holder_text.h). Texts are trimmed, empty ones are skipped and a text
// already listed (letter case ignored) is not listed again; the lines are joined by CR LF.
// Without any line the message is "Engine error $XXXX". When the engine never started, the
// message says that the engine could not be initialized, whatever entries it keeps.
#pragma once

#include "data/errors.h"
#include "data/storage/engine.h"

namespace velkaro {

// The codes the composition treats apart: 0x2F01 is composed even when the engine is not
// running; 0x2EC4 lists neither the failure's own text nor the texts of its entries' codes.
inline constexpr storage::ResultCode EngineCodeComposedWhenStopped = 0x2F01;
inline constexpr storage::ResultCode EngineCodeContextsOnly = 0x2EC4;

// The error for a failure with `code` that `engine` has just reported.
EDBEngineError MakeEngineError(const storage::Engine& engine, storage::ResultCode code);

// The error for an engine that failed to start with `code`.
EDBEngineError MakeEngineStartError(storage::ResultCode code);

// Throws MakeEngineError(engine, code) unless code is Ok.
void CheckEngine(const storage::Engine& engine, storage::ResultCode code);

} // namespace velkaro
