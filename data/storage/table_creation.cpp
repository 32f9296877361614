#include "data/storage/table_creation.h"

#include "data/storage/code_page.h"
#include "data/storage/file_io.h"
#include "data/storage/table_format.h"
#include "data/storage/table_header.h"
#include "data/storage/table_paths.h"
#include "data/storage/value_encoding.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace velkaro::storage {

using namespace encoding;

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

Status CreateTable(std::string_view dbPath, const TableDefinition& definition)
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
    bool needsLaterVersion = false;
    std::vector<std::uint8_t> descriptors;
    std::vector<std::string> names;
    std::uint32_t recordSize = 0;
    std::uint32_t keySize = 0;
    bool hasAutoIncrement = false;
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
        if (field.type == FieldType::Long || field.type == FieldType::AutoIncrement || field.type == FieldType::Time
            || field.type == FieldType::Logical)
            needsLaterVersion = true;
        hasAutoIncrement = hasAutoIncrement || field.type == FieldType::AutoIncrement;
        std::string raw;
        if (Status s = codePage.fromUtf8(field.name, false, raw); !s.ok())
            return s.inContext(fieldContext);
        if (raw.empty() || raw.size() > 25 || raw[0] == ' ' || raw.find('\0') != std::string::npos)
            return CreationFailure(Result::InvalidArgument, 0,
                        fieldContext + " (a name has 1 to 25 characters and does not start with a blank)");
        for (const std::string& other : names) {
            if (LowerAscii(other) == LowerAscii(raw))
                return CreationFailure(Result::InvalidArgument, 0, fieldContext + " (the name is used twice)");
        }
        names.push_back(raw);
        descriptors.push_back(static_cast<std::uint8_t>(field.type));
        descriptors.push_back(static_cast<std::uint8_t>(size));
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

    // The table file header.
    std::vector<std::uint8_t> db(format::ExtensionEnd, 0);
    const std::uint8_t version = needsLaterVersion ? 0x0B : 0x09;
    WriteU16(&db[format::RecordSize], static_cast<std::uint16_t>(recordSize));
    db[format::FileType] = format::KeyedTable;
    db[format::BlockSizeCode] = 2;
    db[format::FieldCount] = static_cast<std::uint8_t>(n);
    db[format::KeyFieldCount] = static_cast<std::uint8_t>(definition.keyFieldCount);
    WriteU32(&db[format::EncryptionOld], 0xFF00FF00u);
    db[format::Version] = version;
    db[0x3E] = 0x0F;
    db[0x3F] = 0x1F;
    if (hasAutoIncrement)
        WriteU32(&db[format::NextAutoIncrement], 1);
    db[0x56] = 0x20;
    WriteU16(&db[format::VersionWord], static_cast<std::uint16_t>(0x0100 | version));
    WriteU16(&db[format::VersionWord2], static_cast<std::uint16_t>(0x0100 | version));
    WriteU16(&db[format::NextFieldId], static_cast<std::uint16_t>(n + 1));
    WriteU16(&db[format::CodePage], definition.codePage);
    db.insert(db.end(), descriptors.begin(), descriptors.end());
    db.insert(db.end(), 4 + 4 * n, 0); // table-name slot and field-name slots
    std::vector<std::uint8_t> name(format::TableNameLength, 0);
    std::copy(tableName.begin(), tableName.end(), name.begin());
    db.insert(db.end(), name.begin(), name.end());
    for (const std::string& fieldName : names) {
        db.insert(db.end(), fieldName.begin(), fieldName.end());
        db.push_back(0);
    }
    for (std::size_t i = 1; i <= n; ++i) {
        db.push_back(static_cast<std::uint8_t>(i));
        db.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    for (char c : std::string_view("ascii"))
        db.push_back(static_cast<std::uint8_t>(c));
    db.push_back(0);
    const std::size_t dbHeaderSize = (db.size() + format::DefaultHeaderSize - 1) / format::DefaultHeaderSize
                                     * format::DefaultHeaderSize;
    if (dbHeaderSize > 0xF800)
        return CreationFailure(Result::InvalidArgument, 0, tableContext + " (the header would be too large)");
    db.resize(dbHeaderSize, 0);
    WriteU16(&db[format::HeaderSize], static_cast<std::uint16_t>(dbHeaderSize));

    // The primary index file header.
    std::vector<std::uint8_t> px(format::DefaultHeaderSize, 0);
    WriteU16(&px[format::RecordSize], static_cast<std::uint16_t>(keySize + format::IndexEntryExtra));
    WriteU16(&px[format::HeaderSize], static_cast<std::uint16_t>(format::DefaultHeaderSize));
    px[format::FileType] = format::PrimaryIndex;
    px[format::BlockSizeCode] = 2;
    px[format::FieldCount] = static_cast<std::uint8_t>(definition.keyFieldCount);
    px[format::Version] = version;
    std::size_t at = format::FixedPartEnd;
    for (int i = 0; i < definition.keyFieldCount; ++i) {
        px[at++] = descriptors[2 * static_cast<std::size_t>(i)];
        px[at++] = descriptors[2 * static_cast<std::size_t>(i) + 1];
    }
    at += 4;
    std::copy(indexName.begin(), indexName.end(), px.begin() + static_cast<std::ptrdiff_t>(at));

    // Write both, never over an existing file, leaving nothing behind on failure.
    FileSystem& fs = ThePosixFileSystem();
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
