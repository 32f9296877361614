#include "data/storage/table_paths.h"

#include "data/storage/format/primary_index_path.h"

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
    paths.table = table;
    paths.index = PrimaryIndexPath(table);
    paths.folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : table.substr(0, slash));
    paths.fileName = table.substr(nameStart);
    paths.stem = table.substr(nameStart, dot - nameStart);
    return paths;
}

} // namespace velkaro::storage
