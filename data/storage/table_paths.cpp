#include "data/storage/table_paths.h"

#include "data/storage/format/primary_index_path.h"

namespace velkaro::storage {

namespace {

TablePaths pathsOf(std::string table, bool addExtension)
{
    TablePaths paths;
    const std::size_t slash = table.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = table.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart) {
        if (addExtension) {
            table += ".db";
            dot = table.size() - 3;
        } else {
            dot = table.size();
        }
    }
    paths.table = table;
    paths.index = PrimaryIndexPath(table);
    paths.folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : table.substr(0, slash));
    paths.fileName = table.substr(nameStart);
    paths.stem = table.substr(nameStart, dot - nameStart);
    return paths;
}

} // namespace

TablePaths tablePaths(std::string_view path)
{
    return pathsOf(std::string(path), true);
}

TablePaths tablePathsOfFile(std::string_view tableFile)
{
    return pathsOf(std::string(tableFile), false);
}

} // namespace velkaro::storage
