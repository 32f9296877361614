/*
 * Checks and reads the headers of a table file and of its primary index, moves the header counters
 * between bytes and HeaderCounts, and builds both headers for a new table. ParseTableHeader has to
 * succeed first, because ParseIndexHeader compares the index with the TableLayout it fills. Within
 * both parsers the order of the checks matters: sizes and counts are verified before they are used
 * to reach further bytes. The first rule broken ends the parse with a detail sentence, and the
 * layout is then only partly filled. EncodeNewTableHeaders writes the same arrangement that the
 * parsers read.
 */
#include "data/storage/layout/table_header.h"

#include "data/storage/format/protection_format.h"
#include "data/storage/layout/table_format.h"
#include "data/storage/layout/value_encoding.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace velkaro::storage {

using namespace encoding;

namespace {

// Shows the low byte only, always as two digits: 11 becomes "0x0B".
std::string HexText(unsigned value)
{
    const char* digits = "0123456789ABCDEF";
    std::string text = "0x";
    text += digits[(value >> 4) & 0xF];
    text += digits[value & 0xF];
    return text;
}

// Field names follow one another NUL-terminated from `offset`. True when `count` plausible
// names (1..64 printable bytes, not starting with a blank) lie inside the header.
bool ReadNames(const std::uint8_t* header, std::size_t end, std::size_t offset, std::size_t count,
               std::vector<std::string>& names, std::size_t& after)
{
    // ParseTableHeader may try several offsets with the same vector, and a failed try can leave
    // names behind.
    names.clear();
    for (std::size_t i = 0; i < count; ++i) {
        std::string name;
        while (offset < end && header[offset] != 0) {
            // Only control characters are refused. Bytes from 0x80 up pass, since a name may hold
            // characters of the table's code page.
            if (header[offset] < 0x20 || name.size() >= 64)
                return false;
            name += static_cast<char>(header[offset]);
            ++offset;
        }
        // A name that reaches `end` without its NUL counts as damaged. `after` therefore never
        // lies beyond `end`, and the caller can subtract the two without wrapping.
        if (offset >= end || name.empty() || name[0] == ' ')
            return false;
        ++offset; // the terminating NUL
        names.push_back(std::move(name));
    }
    after = offset;
    return true;
}

// A header that breaks a rule: the code and the sentence that says which.
Status HeaderDamage(ResultCode code, std::string problem)
{
    return Status(code).addDetail(std::move(problem));
}

} // namespace

// Takes its values from the first 0x4F bytes of the header, the first free block at 0x4D being the
// farthest word. The length is not checked here, so the caller must provide that much.
HeaderCounts HeaderCounts::read(const std::uint8_t* h)
{
    HeaderCounts c;
    c.records = ReadU32(h + format::RecordCount);
    c.blocksInUse = ReadU16(h + format::BlocksInUse);
    c.blocksTotal = ReadU16(h + format::BlocksTotal);
    c.firstBlock = ReadU16(h + format::FirstBlock);
    c.lastBlock = ReadU16(h + format::LastBlock);
    c.firstFree = ReadU16(h + format::FirstFreeBlock);
    c.maximumBlocks = ReadU16(h + format::MaximumBlocks);
    c.changeCount = h[format::ChangeCount];
    c.nextAutoIncrement = ReadU32(h + format::NextAutoIncrement);
    return c;
}

// Covers exactly the members that read() fills. A counter added to one has to be added to the
// other, or a read followed by a write would lose it. Bytes outside these counters stay as they
// are.
void HeaderCounts::write(std::uint8_t* h) const
{
    WriteU32(h + format::RecordCount, records);
    WriteU16(h + format::BlocksInUse, blocksInUse);
    WriteU16(h + format::BlocksTotal, blocksTotal);
    WriteU16(h + format::FirstBlock, firstBlock);
    WriteU16(h + format::LastBlock, lastBlock);
    WriteU16(h + format::FirstFreeBlock, firstFree);
    WriteU16(h + format::MaximumBlocks, maximumBlocks);
    h[format::ChangeCount] = changeCount;
    WriteU32(h + format::NextAutoIncrement, nextAutoIncrement);
}

// Puts the same fixed values into an existing header that EncodeNewTableHeaders gives a new one,
// and clears the index update flag. A header shorter than HeaderProbeSize is left unchanged.
void PutHeaderConstants(std::vector<std::uint8_t>& header, const TableLayout& layout)
{
    if (header.size() < HeaderProbeSize)
        return;
    header[0x3E] = 0x0F;
    header[0x3F] = 0x1F;
    header[0x56] = 0x20;
    // Extended files keep their encryption in the later word, so this one takes a constant. In
    // older files it is the encryption word itself, and overwriting it would make the table read
    // as encrypted.
    if (layout.extended)
        WriteU32(&header[format::EncryptionOld], 0xFF00FF00u);
    header[format::IndexUpdateFlag] = 0;
}

// The accepted codes have gaps, 0x07 and 0x08 among them. ParseTableHeader asks here before it
// casts a code to FieldType.
bool IsKnownFieldType(std::uint8_t code)
{
    switch (code) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x09: case 0x0C:
    case 0x0D: case 0x0E: case 0x0F: case 0x10: case 0x14: case 0x15: case 0x16: case 0x17:
    case 0x18:
        return true;
    default:
        return false;
    }
}

// `available` is the number of bytes at `h`, `fileSize` that of the whole file. Both must cover
// the header size the file states, so a caller that reads only the start of the file has to read
// at least the full header.
Status ParseTableHeader(const std::uint8_t* h, std::size_t available, std::uint64_t fileSize, TableLayout& layout)
{
    layout = TableLayout{};
    if (fileSize < format::FixedPartEnd || available < format::FixedPartEnd)
        return HeaderDamage(Result::NotATable, "The file is too short to hold a table header.");
    const std::uint8_t type = h[format::FileType];
    if (type == format::UnkeyedTable)
        return HeaderDamage(Result::NotKeyed, "The table has no primary key.");
    if (type != format::KeyedTable)
        return HeaderDamage(Result::NotATable, "The file type byte is " + HexText(type) + ", not that of a table file.");
    layout.version = h[format::Version];
    if (layout.version < 0x03 || layout.version > 0x0C)
        return HeaderDamage(Result::UnknownVersion, "Format version " + HexText(layout.version) + " is unknown.");
    // Decides where the variable part starts, which encryption word counts and whether a code page
    // is stored.
    layout.extended = layout.version >= 0x05;
    const std::size_t variableStart = layout.extended ? format::ExtensionEnd : format::FixedPartEnd;

    layout.recordSize = ReadU16(h + format::RecordSize);
    layout.headerSize = ReadU16(h + format::HeaderSize);
    layout.blockSizeCode = h[format::BlockSizeCode];
    const std::size_t fieldCount = h[format::FieldCount];
    layout.keyFieldCount = h[format::KeyFieldCount];

    // Together with the next check this makes the later reads of the extension, up to the code
    // page at 0x6A, stay inside the buffer.
    if (layout.headerSize < variableStart)
        return HeaderDamage(Result::CorruptHeader, "The header size is smaller than the fixed header.");
    if (fileSize < layout.headerSize || available < layout.headerSize)
        return HeaderDamage(Result::TruncatedFile, "The file ends inside its header.");
    // The largest code gives blocks of 32 * 1024 = 32768 bytes, in which the offset of the last
    // record still fits the signed 16-bit word of a block header.
    if (layout.blockSizeCode < 1 || layout.blockSizeCode > 32)
        return HeaderDamage(Result::CorruptHeader,
                       "The block size code " + std::to_string(layout.blockSizeCode) + " is outside 1..32.");
    layout.blockSize = layout.blockSizeCode * 1024u;
    if (fieldCount == 0)
        return HeaderDamage(Result::CorruptHeader, "The table has no fields.");
    // The key consists of the leading fields, so this bound also keeps the key size loop below
    // inside `fields`.
    if (layout.keyFieldCount < 1 || static_cast<std::size_t>(layout.keyFieldCount) > fieldCount)
        return HeaderDamage(Result::CorruptHeader, "The key field count " + std::to_string(layout.keyFieldCount)
                                                  + " does not fit the " + std::to_string(fieldCount) + " fields.");

    const std::size_t end = layout.headerSize;
    // Descriptors, table-name slot and field-name slots.
    std::size_t offset = variableStart;
    // Ten fields take 20 bytes of descriptors, 4 for the table-name slot and 40 for the field-name
    // slots: 64 bytes, from 0x78 to 0xB8 in an extended header.
    if (offset + 2 * fieldCount + 4 + 4 * fieldCount > end)
        return HeaderDamage(Result::CorruptHeader, "The field descriptors do not fit in the header.");
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < fieldCount; ++i) {
        FieldLayout field;
        const std::uint8_t code = h[offset + 2 * i];
        field.sizeByte = h[offset + 2 * i + 1];
        if (!IsKnownFieldType(code))
            return HeaderDamage(Result::UnknownFieldType,
                           "Field " + std::to_string(i + 1) + " has the unknown type " + HexText(code) + ".");
        field.type = static_cast<FieldType>(code);
        const std::uint16_t fixed = FixedFieldSize(field.type);
        // For this type the size byte gives the number of decimals, while the field takes 17 bytes
        // whatever it says. Both are kept: `size` for the record layout, `sizeByte` for the
        // comparison with the index.
        if (field.type == FieldType::Bcd) {
            field.size = 17;
            if (field.sizeByte > 32)
                return HeaderDamage(Result::CorruptHeader,
                               "Field " + std::to_string(i + 1) + " has an impossible number of decimals.");
        } else if (fixed != 0) {
            field.size = field.sizeByte;
            if (field.sizeByte != fixed)
                return HeaderDamage(Result::CorruptHeader, "Field " + std::to_string(i + 1) + " has the size "
                                                          + std::to_string(field.sizeByte) + " where its type takes "
                                                          + std::to_string(fixed) + ".");
        } else {
            // A fixed size of 0 marks a type whose size byte is free, so only a lower limit
            // applies: 10 for the types 0x0C to 0x10, 1 for the others.
            field.size = field.sizeByte;
            const bool blob = code >= 0x0C && code <= 0x10;
            if (field.sizeByte == 0 || (blob && field.sizeByte < 10))
                return HeaderDamage(Result::CorruptHeader, "Field " + std::to_string(i + 1) + " has an impossible size.");
        }
        // Fields follow one another without gaps: sizes 4, 20 and 8 give the offsets 0, 4 and 24
        // and a sum of 32. At most 255 fields of at most 255 bytes make 65025, so the offset fits
        // 16 bits.
        field.offset = static_cast<std::uint16_t>(sum);
        sum += field.size;
        // A negative number means that none was found yet; with several such fields the first one
        // counts.
        if (field.type == FieldType::AutoIncrement && layout.autoIncrementField < 0)
            layout.autoIncrementField = static_cast<int>(i);
        layout.fields.push_back(std::move(field));
    }
    if (sum != layout.recordSize)
        return HeaderDamage(Result::RecordSizeMismatch, "The record size " + std::to_string(layout.recordSize)
                                                       + " is not the sum of the field sizes (" + std::to_string(sum)
                                                       + ").");
    // Guarantees that a block has room for at least one record.
    if (layout.recordSize + format::BlockHeaderSize > layout.blockSize)
        return HeaderDamage(Result::CorruptHeader, "A record does not fit in a block.");
    for (int i = 0; i < layout.keyFieldCount; ++i)
        layout.keySize = static_cast<std::uint16_t>(layout.keySize + layout.fields[static_cast<std::size_t>(i)].size);
    // An index entry is the key and 6 bytes more, after a block header of 6. In blocks of 2048
    // bytes the longest key is therefore 2036 bytes.
    if (layout.keySize + format::IndexEntryExtra + format::BlockHeaderSize > layout.blockSize)
        return HeaderDamage(Result::CorruptHeader, "The key is too long for an index block.");

    // Encryption and flags.
    if (layout.extended)
        layout.encrypted = ReadU32(h + format::EncryptionNew) != 0;
    else
        layout.encrypted = ReadU32(h + format::EncryptionOld) != 0;
    layout.writeProtected = h[format::WriteProtection] != 0;
    layout.needsRepair = h[format::RepairFlag] != 0 || h[format::RepairFlag2] != 0;
    layout.sortOrder = h[format::SortOrder];
    layout.codePage = layout.extended ? ReadU16(h + format::CodePage) : format::OldCodePage;
    // A code page word of 0 is taken as not recorded and gets the same page as the 3.x files.
    if (layout.codePage == 0)
        layout.codePage = format::OldCodePage;

    // Names: the table name is 79 bytes up to 5.x; 7.x files hold 261 or 271, found by
    // checking which length is followed by plausible field names.
    const std::size_t namesBase = offset + 2 * fieldCount + 4 + 4 * fieldCount;
    std::vector<std::size_t> lengths = {format::TableNameLength};
    // The first length that passes wins, so the order settles a header that more than one would
    // fit. The short length comes last, as the fallback.
    if (layout.version == 0x0C)
        lengths = {261, 271, format::TableNameLength};
    std::vector<std::string> names;
    std::size_t after = 0;
    bool found = false;
    for (std::size_t length : lengths) {
        if (namesBase + length < end && ReadNames(h, end, namesBase + length, fieldCount, names, after)) {
            found = true;
            break;
        }
    }
    if (!found)
        return HeaderDamage(Result::CorruptHeader, "The field names in the header are missing or damaged.");
    for (std::size_t i = 0; i < fieldCount; ++i)
        layout.fields[i].rawName = names[i];
    // Recorded before `after` may move past a protection record. It is at most the header size, so
    // it fits 16 bits.
    layout.namesEnd = static_cast<std::uint16_t>(after);
    // Encryption data of this program's own protection has a length of its own; another
    // program's cannot be placed.
    if (layout.encrypted && layout.extended && ReadU32(h + format::EncryptionNew) == protection_format::ProtectedWord
        && protection_format::StartsWithMarker(h + after, end - after)) {
        // The field numbers, two bytes each, are counted in as well, so that the sort order name
        // looked for below starts at `end` at the latest.
        if (end - after < protection_format::RecordLength + 2 * fieldCount)
            return HeaderDamage(Result::CorruptHeader, "The protection record does not fit in the header.");
        layout.protectionAt = static_cast<std::uint16_t>(after);
        after += protection_format::RecordLength;
    }
    // Zero can stand for "no protection record" because the names end far behind the start of the
    // header.
    if (!layout.encrypted || layout.protectionAt != 0) {
        // Field numbers, then the sort order name (optional: some files end early).
        std::size_t sortName = after + 2 * fieldCount;
        // Stops at a NUL, at the end of the header or after 32 characters. A start beyond the end
        // leaves the name empty, and an overlong name is cut, not refused.
        while (sortName < end && h[sortName] != 0 && layout.sortOrderName.size() < 32)
            layout.sortOrderName += static_cast<char>(h[sortName++]);
    }

    // The block counts are hints: the chain is the truth. Whether the file holds the blocks
    // the header counts, and where the chain leads, is for the chain walk to find
    // (chain_summary.h) and for an open that may write to verify (chain_verification.h).
    return Status();
}

// Uses the key size, the key field count and the field descriptors of `table`, which must come
// from a successful ParseTableHeader. Every refusal here is CorruptIndex, whatever the rule, with
// the detail telling them apart.
Status ParseIndexHeader(const std::uint8_t* h, std::size_t available, std::uint64_t fileSize,
                        const TableLayout& table, IndexLayout& layout)
{
    layout = IndexLayout{};
    if (fileSize < format::FixedPartEnd || available < format::FixedPartEnd)
        return HeaderDamage(Result::CorruptIndex, "The index file is too short to hold a header.");
    if (h[format::FileType] != format::PrimaryIndex)
        return HeaderDamage(Result::CorruptIndex, "The index file's type byte is " + HexText(h[format::FileType]) + ".");
    layout.headerSize = ReadU16(h + format::HeaderSize);
    layout.entrySize = ReadU16(h + format::RecordSize);
    const std::uint8_t code = h[format::BlockSizeCode];
    if (code < 1 || code > 32)
        return HeaderDamage(Result::CorruptIndex, "The index block size code is outside 1..32.");
    layout.blockSize = code * 1024u;
    const std::size_t k = static_cast<std::size_t>(table.keyFieldCount);
    // A key of 12 bytes needs entries of 18. The field count byte of an index counts key fields
    // only, so it is held against the table's key field count.
    if (layout.entrySize != table.keySize + format::IndexEntryExtra || h[format::FieldCount] != k)
        return HeaderDamage(Result::CorruptIndex, "The index file does not match the key of the table.");
    // The header must hold the key descriptors and the slot of 4 bytes after them, for 3 key
    // fields 88 + 6 + 4 = 98 bytes. The loop below relies on this when it reads the descriptors.
    if (layout.headerSize < format::FixedPartEnd + 2 * k + 4 || layout.headerSize > fileSize
        || layout.headerSize > available)
        return HeaderDamage(Result::CorruptIndex, "The index file header size is impossible.");
    for (std::size_t i = 0; i < k; ++i) {
        // The raw size byte is compared, not the size in the record: two BCD fields both take 17
        // bytes yet can differ in their decimals.
        if (h[format::FixedPartEnd + 2 * i] != static_cast<std::uint8_t>(table.fields[i].type)
            || h[format::FixedPartEnd + 2 * i + 1] != table.fields[i].sizeByte)
            return HeaderDamage(Result::CorruptIndex, "The index file's key fields differ from the table's.");
    }
    // The index has a block size code of its own, so the key check against the table's block size
    // does not cover this.
    if (layout.entrySize + format::BlockHeaderSize > layout.blockSize)
        return HeaderDamage(Result::CorruptIndex, "An index entry does not fit in an index block.");
    return Status();
}

// Both headers are built in local buffers and handed over at the end, so a false result leaves
// `table` and `index` unchanged. False means only that the table header grew too large. The
// arguments are not checked: the caller must pass at least `keyFieldCount` and at most 255 fields,
// a record size that fits 16 bits, and a table name no longer than its 79-byte slot.
bool EncodeNewTableHeaders(const std::vector<FieldLayout>& fields, int keyFieldCount, std::uint16_t codePage,
                           std::string_view tableName, std::string_view indexName,
                           std::vector<std::uint8_t>& table, std::vector<std::uint8_t>& index)
{
    const std::size_t n = fields.size();
    bool needsLaterVersion = false;
    bool hasAutoIncrement = false;
    std::uint32_t recordSize = 0;
    std::uint32_t keySize = 0;
    std::vector<std::uint8_t> descriptors;
    for (std::size_t i = 0; i < n; ++i) {
        const FieldLayout& field = fields[i];
        // A single field of one of these types raises the version byte of both files from 0x09 to
        // 0x0B.
        if (field.type == FieldType::Long || field.type == FieldType::AutoIncrement || field.type == FieldType::Time
            || field.type == FieldType::Logical)
            needsLaterVersion = true;
        hasAutoIncrement = hasAutoIncrement || field.type == FieldType::AutoIncrement;
        descriptors.push_back(static_cast<std::uint8_t>(field.type));
        descriptors.push_back(static_cast<std::uint8_t>(field.size));
        recordSize += field.size;
        if (static_cast<int>(i) < keyFieldCount)
            keySize += field.size;
    }

    // The table file header.
    std::vector<std::uint8_t> db(format::ExtensionEnd, 0);
    const std::uint8_t version = needsLaterVersion ? 0x0B : 0x09;
    WriteU16(&db[format::RecordSize], static_cast<std::uint16_t>(recordSize));
    db[format::FileType] = format::KeyedTable;
    // Code 2 means blocks of 2 * 1024 = 2048 bytes; the index gets the same.
    db[format::BlockSizeCode] = 2;
    db[format::FieldCount] = static_cast<std::uint8_t>(n);
    db[format::KeyFieldCount] = static_cast<std::uint8_t>(keyFieldCount);
    // In these versions ParseTableHeader takes encryption from the later word, which stays zero
    // here, so the new table reads as not encrypted.
    WriteU32(&db[format::EncryptionOld], 0xFF00FF00u);
    db[format::Version] = version;
    db[0x3E] = 0x0F;
    db[0x3F] = 0x1F;
    if (hasAutoIncrement)
        WriteU32(&db[format::NextAutoIncrement], 1);
    db[0x56] = 0x20;
    WriteU16(&db[format::VersionWord], static_cast<std::uint16_t>(0x0100 | version));
    WriteU16(&db[format::VersionWord2], static_cast<std::uint16_t>(0x0100 | version));
    // The field numbers written below run from 1 to n, which makes n + 1 the next one to give out.
    WriteU16(&db[format::NextFieldId], static_cast<std::uint16_t>(n + 1));
    WriteU16(&db[format::CodePage], codePage);
    db.insert(db.end(), descriptors.begin(), descriptors.end());
    db.insert(db.end(), 4 + 4 * n, 0); // table-name slot and field-name slots
    // The slot has its full length even for a short name, because the parser looks for the field
    // names directly behind it. For the two versions written here 79 is the only length it tries.
    std::vector<std::uint8_t> name(format::TableNameLength, 0);
    std::copy(tableName.begin(), tableName.end(), name.begin());
    db.insert(db.end(), name.begin(), name.end());
    for (const FieldLayout& field : fields) {
        db.insert(db.end(), field.rawName.begin(), field.rawName.end());
        db.push_back(0);
    }
    // Each number takes two bytes, the low one first: three fields give 1, 0, 2, 0, 3, 0.
    for (std::size_t i = 1; i <= n; ++i) {
        db.push_back(static_cast<std::uint8_t>(i));
        db.push_back(static_cast<std::uint8_t>(i >> 8));
    }
    for (char c : std::string_view("ascii"))
        db.push_back(static_cast<std::uint8_t>(c));
    db.push_back(0);
    // Rounds up to a multiple of 2048: 2048 bytes stay 2048, and 2049 become 4096.
    const std::size_t dbHeaderSize = (db.size() + format::DefaultHeaderSize - 1) / format::DefaultHeaderSize
                                     * format::DefaultHeaderSize;
    // 0xF800 is the largest multiple of 2048 that the 16-bit header size word can hold; the next
    // one, 0x10000, would be stored as 0.
    if (dbHeaderSize > 0xF800)
        return false;
    db.resize(dbHeaderSize, 0);
    // Written last, as the size is known only once the names have been added and rounded up.
    WriteU16(&db[format::HeaderSize], static_cast<std::uint16_t>(dbHeaderSize));

    // The primary index file header.
    std::vector<std::uint8_t> px(format::DefaultHeaderSize, 0);
    WriteU16(&px[format::RecordSize], static_cast<std::uint16_t>(keySize + format::IndexEntryExtra));
    WriteU16(&px[format::HeaderSize], static_cast<std::uint16_t>(format::DefaultHeaderSize));
    px[format::FileType] = format::PrimaryIndex;
    px[format::BlockSizeCode] = 2;
    px[format::FieldCount] = static_cast<std::uint8_t>(keyFieldCount);
    px[format::Version] = version;
    // An index has no extension whatever its version, so its descriptors start at 0x58, where
    // ParseIndexHeader reads them.
    std::size_t at = format::FixedPartEnd;
    for (int i = 0; i < keyFieldCount; ++i) {
        // The table's descriptor bytes are copied as they are, which is what lets the comparison
        // in ParseIndexHeader succeed.
        px[at++] = descriptors[2 * static_cast<std::size_t>(i)];
        px[at++] = descriptors[2 * static_cast<std::size_t>(i) + 1];
    }
    // Passes over the slot between the descriptors and the name, which stays zero. The index name
    // must fit in what is left of the 2048 bytes.
    at += 4;
    std::copy(indexName.begin(), indexName.end(), px.begin() + static_cast<std::ptrdiff_t>(at));

    table = std::move(db);
    index = std::move(px);
    return true;
}

} // namespace velkaro::storage
