// The language identifier the storage engine is started with: by the goods table when it opens
// its file, and by every program that works on the same files beside it (the tool, the tests,
// the benchmarks), so that all of them sort and compare text alike.
#pragma once

#include <string_view>

namespace velkaro {

inline constexpr std::string_view EngineLanguage = "0009";

} // namespace velkaro
