#include "data/storage/table_creation.h"

#include "data/storage/text/code_page.h"
#include "data/storage/file_io.h"
#include "data/storage/layout/table_format.h"
#include "data/storage/layout/table_header.h"
#include "data/storage/table_paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace velkaro::storage {

namespace {

// A refused definition or a failed call, `context` naming the file or field concerned.
Status CreationFailure(ResultCode code, int nativeCode, std::string context)
{
    return Status::fromSystem(code, nativeCode).inContext(std::move(context));
}

bool IsWritableType(FieldType type)
{
    switch (type) {
    case FieldType::Alpha: case FieldType::Short: case FieldType::Long: case FieldType::AutoIncrement:
    case FieldType::Number: case FieldType::Currency: case FieldType::Date: case FieldType::Time:
    case FieldType::Logical:
        return true;
    default:
        return false;
    }
}

} // namespace

Status CreateTable(FileSystem& fs, std::string_view dbPath, const TableDefinition& definition)
{
    const TablePaths paths = TablePathsOf(dbPath);
    const std::string tableContext = "Table: " + paths.table;
    // "dir/", ".db" or ".." would make hidden ".db" and ".px" files or name a folder.
    if (paths.stem.find_first_not_of('.') == std::string::npos)
        return CreationFailure(Result::InvalidArgument, 0,
                    "File: " + std::string(dbPath) + " (a table file needs a name before its extension, as in Robe.db)");
    const std::size_t n = definition.fields.size();
    if (n == 0 || n > 255)
        return CreationFailure(Result::InvalidArgument, 0, "A table needs 1 to 255 fields.");
    if (definition.keyFieldCount < 1 || static_cast<std::size_t>(definition.keyFieldCount) > std::min<std::size_t>(n, 16))
        return CreationFailure(Result::InvalidArgument, 0, "A table needs 1 to 16 key fields among its fields.");
    CodePage codePage(definition.codePage);
    if (!codePage.available())
        return CreationFailure(Result::CodePageUnavailable, 0, "Code page: " + std::to_string(definition.codePage));

    // Fields: types, sizes, names.
    std::vector<FieldLayout> fields;
    std::uint32_t recordSize = 0;
    std::uint32_t keySize = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const FieldDefinition& field = definition.fields[i];
        const std::string fieldContext = "Field: " + field.name;
        if (!IsWritableType(field.type))
            return CreationFailure(Result::FieldTypeNotWritable, 0, fieldContext);
        std::uint16_t size = FixedFieldSize(field.type);
        if (size == 0) {
            if (field.size < 1 || field.size > 255)
                return CreationFailure(Result::InvalidArgument, 0, fieldContext + " (alpha width must be 1 to 255)");
            size = field.size;
        } else if (field.size != 0 && field.size != size) {
            return CreationFailure(Result::InvalidArgument, 0, fieldContext + " (wrong size for its type)");
        }
        std::string raw;
        if (Status s = codePage.fromUtf8(field.name, false, raw); !s.ok())
            return s.inContext(fieldContext);
        if (raw.empty() || raw.size() > 25 || raw[0] == ' ' || raw.find('\0') != std::string::npos)
            return CreationFailure(Result::InvalidArgument, 0,
                        fieldContext + " (a name has 1 to 25 characters and does not start with a blank)");
        for (const FieldLayout& other : fields) {
            if (LowerAscii(other.rawName) == LowerAscii(raw))
                return CreationFailure(Result::InvalidArgument, 0, fieldContext + " (the name is used twice)");
        }
        FieldLayout layout;
        layout.rawName = raw;
        layout.type = field.type;
        layout.sizeByte = static_cast<std::uint8_t>(size);
        layout.size = size;
        layout.offset = static_cast<std::uint16_t>(recordSize);
        fields.push_back(std::move(layout));
        recordSize += size;
        if (static_cast<int>(i) < definition.keyFieldCount)
            keySize += size;
    }
    const std::uint32_t blockSize = 2048;
    if (recordSize + format::BlockHeaderSize > blockSize)
        return CreationFailure(Result::InvalidArgument, 0, tableContext + " (a record would not fit in a block)");
    if ((keySize + format::IndexEntryExtra) * 3 > blockSize)
        return CreationFailure(Result::InvalidArgument, 0, tableContext + " (the key is too long)");

    std::string tableName;
    std::string indexName;
    if (!codePage.fromUtf8(paths.fileName, false, tableName).ok()
        || !codePage.fromUtf8(paths.stem + paths.index.substr(paths.index.size() - 3), false, indexName).ok()
        || tableName.size() >= format::TableNameLength)
        return CreationFailure(Result::InvalidArgument, 0, tableContext + " (the file name cannot be stored in the table)");

    std::vector<std::uint8_t> db;
    std::vector<std::uint8_t> px;
    if (!EncodeNewTableHeaders(fields, definition.keyFieldCount, definition.codePage, tableName, indexName, db, px))
        return CreationFailure(Result::InvalidArgument, 0, tableContext + " (the header would be too large)");

    // Write both, never over an existing file, leaving nothing behind on failure. Each is
    // written and flushed under a name of its own and then renamed, the table file first, and
    // the folder flushed before the table is reported made: a power cut leaves the table whole
    // or not at all (or whole without its index, which the next open makes), never a file cut
    // short under the table's name. A file system that cannot rename without replacing gets
    // both files written in place, as flushed, but not all or nothing.
    // An existing table is named by its own file, whether or not its index is there.
    if (fs.exists(paths.table) == 0)
        return CreationFailure(Result::FileExists, EEXIST, "File: " + paths.table);
    if (fs.exists(paths.index) == 0)
        return CreationFailure(Result::FileExists, EEXIST, "File: " + paths.index);
    const std::string dbTemp = paths.table + "-creating";
    const std::string pxTemp = paths.index + "-creating";
    std::vector<std::string> made; // what a failure removes
    auto failure = [&](int e, const std::string& file) {
        for (const std::string& path : made)
            fs.remove(path);
        const bool named = file == paths.table || file == paths.index;
        return CreationFailure(e == EEXIST && named ? Result::FileExists : Result::WriteError, e,
                               (file == paths.folder ? "Folder: " : "File: ") + file);
    };
    // A file left at a temporary name by a creation that a crash stopped is replaced.
    auto writeNew = [&](const std::string& path, const std::vector<std::uint8_t>& bytes, bool replace) {
        std::unique_ptr<File> file;
        int e = fs.open(path, OpenFor::CreatingNew, file);
        if (e == EEXIST && replace) {
            fs.remove(path);
            e = fs.open(path, OpenFor::CreatingNew, file);
        }
        if (e != 0)
            return e;
        made.push_back(path);
        e = file->write(0, bytes.data(), bytes.size());
        return e != 0 ? e : file->sync();
    };
    if (int e = writeNew(dbTemp, db, true))
        return failure(e, paths.table);
    if (int e = writeNew(pxTemp, px, true))
        return failure(e, paths.index);
    int e = fs.renameNew(dbTemp, paths.table);
    if (e == ENOSYS || e == EINVAL || e == ENOTSUP) {
        for (const std::string& path : made)
            fs.remove(path);
        made.clear();
        if (int w = writeNew(paths.table, db, false))
            return failure(w, paths.table);
        if (int w = writeNew(paths.index, px, false))
            return failure(w, paths.index);
    } else {
        if (e != 0)
            return failure(e, paths.table);
        made = {paths.table, pxTemp};
        if (int r = fs.renameNew(pxTemp, paths.index))
            return failure(r, paths.index);
        made = {paths.table, paths.index};
    }
    // Both names reach the disk before the table is reported made.
    if (int f = fs.syncFolder(paths.folder))
        return failure(f, paths.folder);
    return Status();
}

} // namespace velkaro::storage
