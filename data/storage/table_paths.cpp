#include "data/storage/table_paths.h"

#include "data/storage/file_io.h"

#include <cctype>
#include <vector>

namespace velkaro::storage {
namespace {

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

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

std::string findIndexFile(FileSystem& fs, const TablePaths& paths)
{
    if (fs.exists(paths.index) == 0)
        return paths.index;
    std::vector<std::string> names;
    if (fs.list(paths.folder, names) == 0) {
        const std::string wanted = lower(paths.stem) + ".px";
        for (const std::string& name : names) {
            if (lower(name) == wanted)
                return (paths.folder == "." ? std::string() : paths.folder + "/") + name;
        }
    }
    return {};
}

} // namespace velkaro::storage
