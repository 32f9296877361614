#include "data/storage/table_paths.h"

namespace velkaro::storage {

TablePaths tablePaths(std::string_view path)
{
    TablePaths paths;
    std::string table(path);
    const std::size_t slash = table.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = table.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart) {
        table += ".db";
        dot = table.size() - 3;
    }
    const std::string extension = table.substr(dot);
    const bool upper = extension.size() > 1 && extension[1] >= 'A' && extension[1] <= 'Z';
    paths.table = table;
    paths.index = table.substr(0, dot) + (upper ? ".PX" : ".px");
    paths.folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : table.substr(0, slash));
    paths.fileName = table.substr(nameStart);
    paths.stem = table.substr(nameStart, dot - nameStart);
    return paths;
}

} // namespace velkaro::storage
