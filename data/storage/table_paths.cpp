/*
 * Splits a table's path into folder, file name and stem and derives the index file's name from it.
 * The split works on the string alone; findIndexFile then takes the result and looks on disk.
 */
#include "data/storage/table_paths.h"

#include "data/storage/format/primary_index_path.h"
#include "data/storage/file_io.h"

#include <cctype>
#include <vector>

namespace velkaro::storage {

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

namespace {

TablePaths pathsOf(std::string table, bool addExtension)
{
    TablePaths paths;
    const std::size_t slash = table.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = table.find_last_of('.');
    // A dot in a folder's name is no extension: "data.v1/orders" becomes "data.v1/orders.db" with
    // the stem "orders".
    if (dot == std::string::npos || dot < nameStart) {
        if (addExtension) {
            table += ".db";
            dot = table.size() - 3;
        } else {
            // With no extension to cut off, the stem is the whole name.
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

std::string findIndexFile(FileSystem& fs, const TablePaths& paths)
{
    if (fs.exists(paths.index) == 0)
        return paths.index;
    std::vector<std::string> names;
    // The first match in listing order wins, and a folder that cannot be listed answers like one
    // without a match.
    if (fs.list(paths.folder, names) == 0) {
        const std::string wanted = lowerAscii(paths.stem) + ".px";
        for (const std::string& name : names) {
            if (lowerAscii(name) == wanted)
                return (paths.folder == "." ? std::string() : paths.folder + "/") + name;
        }
    }
    return {};
}

} // namespace velkaro::storage
