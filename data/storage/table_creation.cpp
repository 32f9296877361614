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

    // Write both, never over an existing file, leaving nothing behind on failure.
    // An existing table is named by its own file, whether or not its index is there.
    if (fs.exists(paths.table) == 0)
        return CreationFailure(Result::FileExists, EEXIST, "File: " + paths.table);
    if (fs.exists(paths.index) == 0)
        return CreationFailure(Result::FileExists, EEXIST, "File: " + paths.index);
    std::unique_ptr<File> dbFile;
    if (int e = fs.open(paths.table, OpenFor::CreatingNew, dbFile))
        return CreationFailure(e == EEXIST ? Result::FileExists : Result::WriteError, e, "File: " + paths.table);
    std::unique_ptr<File> pxFile;
    if (int e = fs.open(paths.index, OpenFor::CreatingNew, pxFile)) {
        dbFile.reset();
        fs.remove(paths.table);
        return CreationFailure(e == EEXIST ? Result::FileExists : Result::WriteError, e, "File: " + paths.index);
    }
    int e = dbFile->write(0, db.data(), db.size());
    std::string failed = paths.table;
    if (e == 0)
        e = dbFile->sync();
    if (e == 0) {
        failed = paths.index;
        e = pxFile->write(0, px.data(), px.size());
        if (e == 0)
            e = pxFile->sync();
    }
    dbFile.reset();
    pxFile.reset();
    if (e != 0) {
        fs.remove(paths.table);
        fs.remove(paths.index);
        return CreationFailure(Result::WriteError, e, "File: " + failed);
    }
    return Status();
}

} // namespace velkaro::storage
