// Names of the files of one table: the table file and the primary index file beside it, as
// the engine opens them and `velkaro-table check` reads them.
#pragma once

#include <string>
#include <string_view>

namespace velkaro::storage {

struct TablePaths {
    std::string table;   // the .db file as given (with ".db" added when it had no extension)
    std::string index;   // the .px file beside it (PrimaryIndexPath)
    std::string folder;  // the folder holding both ("." for a bare name)
    std::string fileName; // the table file's name without folder
    std::string stem;    // the name without folder and extension
};

TablePaths tablePaths(std::string_view path);
// The names beside a table file whose name is final (nothing is added to it): for the real
// file that a table path reached through a symbolic link names.
TablePaths tablePathsOfFile(std::string_view tableFile);

// The name with ASCII letters in lower case, for comparing file names that differ only in case.
std::string lowerAscii(std::string text);

class FileSystem;

// The index file beside the table as it is on disk: `paths.index`, else a file whose name
// differs from it only in letter case; empty when there is none.
std::string findIndexFile(FileSystem& fs, const TablePaths& paths);

} // namespace velkaro::storage
