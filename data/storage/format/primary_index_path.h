// The one rule for the name of a table's primary index file, shared by the storage engine
// and the table checker. It lives apart from both, header only and with nothing but the
// standard library, so that the checker can follow it without depending on the engine.
#pragma once

#include <string>
#include <string_view>

namespace velkaro::storage {

// The .px path beside a table path: its extension replaced by "px", in capitals when the
// extension starts with a capital letter ("Robe.db" -> "Robe.px", "ROBE.DB" -> "ROBE.PX",
// "Robe.Db" -> "Robe.PX"). A name without extension gets ".px" appended ("Robe" ->
// "Robe.px"); a dot in a folder name is no extension.
inline std::string PrimaryIndexPath(std::string_view tablePath)
{
    const std::size_t slash = tablePath.find_last_of('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = tablePath.find_last_of('.');
    if (dot == std::string_view::npos || dot < nameStart) {
        return std::string(tablePath) + ".px";
    }
    const bool capitals = dot + 1 < tablePath.size() && tablePath[dot + 1] >= 'A' && tablePath[dot + 1] <= 'Z';
    return std::string(tablePath.substr(0, dot)) + (capitals ? ".PX" : ".px");
}

} // namespace velkaro::storage
