// The table checker: reads a .db and its .px byte by byte and reports every rule they break.
// See table_checker.h for the list of rules. Layout reminders used below:
//
//   table header   0x00 record size, 0x02 header size, 0x04 file type, 0x05 block size code,
//                  0x06 records, 0x0A blocks in use, 0x0C blocks total, 0x0E first block,
//                  0x10 last block, 0x21 fields, 0x23 key fields, 0x29 sort order code,
//                  0x39 version, 0x3A = 0x0C, 0x4D first free block; from version 4 on an
//                  extension at 0x58..0x77 and the variable part at 0x78, else at 0x58.
//   variable part  descriptors (2n), table-name slot (4), field-name slots (4n, table only),
//                  table name (79), field names (NUL-terminated), field numbers (2n),
//                  sort order name (NUL-terminated), zeros up to the header size.
//   block          u16 next, u16 previous, s16 offset of the last record, then records.
//   index entry    key bytes, SBE block number, SBE statistic, 2 unused bytes (00 00).
#include "data/storage/table_checker.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

namespace velkaro::storage {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The fixed header ends here. It is also where the variable part of an index file starts, and that
// of a table file without the extension.
constexpr std::size_t kFixedHeaderEnd = 0x58;
constexpr std::size_t kExtendedHeaderEnd = 0x78;
constexpr std::size_t kSlotSize = 4;
constexpr std::size_t kClassicTableNameSize = 79;
constexpr std::size_t kBlockHeaderSize = 6;
// Three 16-bit words follow the key bytes of an index entry: block number, statistic and an unused
// one. A 12-byte key thus makes entries of 18 bytes.
constexpr std::size_t kIndexEntryTail = 6;
constexpr int kMaxKeyFields = 16;
// The level count at 0x20 is one byte and could say up to 255. A count above this limit is
// reported as implausible and the tree is not walked.
constexpr int kMaxIndexLevels = 8;
constexpr std::size_t kMaxFieldNameLength = 25;
// Past this many problems inside records the rest are summed up in one line, so a badly
// damaged file gives a readable report.
constexpr std::size_t kMaxRecordProblems = 50;

// Writes exactly `digits` hex digits, lowest last, so a larger value loses its upper digits:
// Hex(0x0C, 2) gives "0x0C", Hex(0x123, 2) gives "0x23". Callers pass the width of the field they
// report.
std::string Hex(unsigned value, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    return "0x" + text;
}

std::string Num(long long value) { return std::to_string(value); }

std::string BaseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Loads the file into memory in pieces of 64 KB. On failure `error` holds the text for the report,
// and `bytes` may hold what was read up to the error.
bool ReadWholeFile(const std::string& path, Bytes& bytes, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    bytes.clear();
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
        bytes.insert(bytes.end(), buffer, buffer + got);
        // A short read means either the end of the file or an error. The stream's error flag tells
        // them apart, and it has to be asked before fclose ends the stream.
        if (got < sizeof buffer) {
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "read error";
        return false;
    }
    return true;
}

bool FileExists(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file) {
        std::fclose(file);
        return true;
    }
    return false;
}

// Bounds-checked little-endian reads; out-of-range reads give 0 (callers check sizes first
// where it matters).
class Reader {
public:
    // Keeps a reference to the bytes, not a copy: the vector must outlive the reader and both
    // checkers built on it, and must not change meanwhile.
    explicit Reader(const Bytes& bytes) : bytes_(bytes) {}
    std::size_t size() const { return bytes_.size(); }
    bool has(std::size_t offset, std::size_t length) const
    {
        // Compares by subtraction because offset + length could wrap around for huge values and
        // then look small enough. The first test keeps the subtraction from going below zero.
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    std::uint8_t u8(std::size_t offset) const { return has(offset, 1) ? bytes_[offset] : 0; }
    std::uint16_t u16(std::size_t offset) const
    {
        // Both bytes are checked separately, so a word cut off by the end of the file takes 0 for
        // its missing high byte. The bytes 00 08 give 2048.
        return static_cast<std::uint16_t>(u8(offset) | (u8(offset + 1) << 8));
    }
    std::int16_t s16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::uint32_t u32(std::size_t offset) const
    {
        return static_cast<std::uint32_t>(u16(offset)) | (static_cast<std::uint32_t>(u16(offset + 2)) << 16);
    }
    // An SBE 16-bit word (index block numbers and statistics): big-endian, top bit inverted.
    std::uint16_t sbe16(std::size_t offset) const
    {
        // The bytes 80 03 make 0x8003, and flipping the top bit gives 3. Stored this way, words
        // compared byte by byte sort in the order of their signed values.
        return static_cast<std::uint16_t>(((u8(offset) << 8) | u8(offset + 1)) ^ 0x8000);
    }
    const std::uint8_t* at(std::size_t offset) const { return bytes_.data() + offset; }
    Bytes slice(std::size_t offset, std::size_t length) const
    {
        if (!has(offset, length)) {
            return {};
        }
        return Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
    // The NUL-terminated text at offset, if its NUL lies before `end`.
    std::optional<std::string> cString(std::size_t offset, std::size_t end) const
    {
        // The limit is cut to the file size first, so a header size larger than the file cannot
        // lead the search past the last byte. An offset at or after the limit gives nullopt, as
        // does text without its NUL.
        end = std::min(end, bytes_.size());
        for (std::size_t i = offset; i < end; ++i) {
            if (bytes_[i] == 0) {
                return std::string(reinterpret_cast<const char*>(bytes_.data() + offset), i - offset);
            }
        }
        return std::nullopt;
    }
    bool allZero(std::size_t offset, std::size_t end) const
    {
        // Bytes past the end of the file are not looked at and an empty range counts as zero, so
        // padding checks stay silent about a missing part. The file size checks report the
        // truncation.
        end = std::min(end, bytes_.size());
        for (std::size_t i = offset; i < end; ++i) {
            if (bytes_[i] != 0) {
                return false;
            }
        }
        return true;
    }

private:
    const Bytes& bytes_;
};

// Collects report lines for one file, each prefixed with its name. Two lists can share one vector,
// as in CheckTable, while each counts its own repeated problems.
class ProblemList {
public:
    ProblemList(std::vector<std::string>& lines, std::string fileName)
        : lines_(lines), fileName_(std::move(fileName)) {}
    void add(const std::string& text) { lines_.push_back(fileName_ + ": " + text); }
    // Problems that can repeat once per record or entry are capped.
    void addRepeated(const std::string& text)
    {
        // Counting goes on past the limit although nothing more is listed, because finish needs
        // the full number: with 73 repeated problems, 50 are listed and finish adds a line about
        // 23 further ones.
        ++repeated_;
        if (repeated_ <= kMaxRecordProblems) {
            add(text);
        }
    }
    // To be called once, after the last problem of this file and before another list adds to the
    // same vector. That keeps the summary line next to the file it speaks of, and a second call
    // would add it again.
    void finish()
    {
        if (repeated_ > kMaxRecordProblems) {
            add(Num(static_cast<long long>(repeated_ - kMaxRecordProblems)) + " further problems of records or index entries not listed");
        }
    }
    std::size_t count() const { return lines_.size(); }

private:
    std::vector<std::string>& lines_;
    std::string fileName_;
    std::size_t repeated_ = 0;
};

// The field types the format describes, with the size rule of each.
struct TypeRule {
    std::uint8_t code;
    char letter;
    // When this is not 0, the size byte is checked against its limits but has no say in the
    // layout: type '#' takes 17 bytes whether its size byte is 4 or 30, while an 'A' field with
    // size byte 20 takes 20 bytes.
    int fixedBytes;  // bytes in a record; 0 when the size byte gives them
    int minSizeByte; // allowed size bytes
    int maxSizeByte;
};

constexpr TypeRule kTypeRules[] = {
    {0x01, 'A', 0, 1, 255},  {0x02, 'D', 4, 4, 4},    {0x03, 'S', 2, 2, 2},     {0x04, 'I', 4, 4, 4},
    {0x05, '$', 8, 8, 8},    {0x06, 'N', 8, 8, 8},    {0x09, 'L', 1, 1, 1},     {0x0C, 'M', 0, 11, 250},
    {0x0D, 'B', 0, 10, 250}, {0x0E, 'F', 0, 10, 255}, {0x0F, 'O', 0, 10, 255},  {0x10, 'G', 0, 10, 255},
    {0x14, 'T', 4, 4, 4},    {0x15, '@', 8, 8, 8},    {0x16, '+', 4, 4, 4},     {0x17, '#', 17, 0, 32},
    {0x18, 'Y', 0, 1, 255},
};

const TypeRule* FindTypeRule(std::uint8_t code)
{
    for (const TypeRule& rule : kTypeRules) {
        if (rule.code == code) {
            return &rule;
        }
    }
    return nullptr;
}

// The blob types M, B, F, O and G have adjacent codes in the rule table, 0x0C to 0x10, so a range
// test is enough. A new type with a code in between would count as a blob too.
bool IsBlobType(std::uint8_t code) { return code >= 0x0C && code <= 0x10; }

struct Field {
    std::uint8_t type = 0;
    std::uint8_t sizeByte = 0;
    // The bytes the field takes in a record, from its type rule. It differs from the size byte for
    // types with a fixed width.
    std::size_t bytes = 0;
    // Counted from the start of the record, as the sum of the sizes of all fields before it. A
    // 2-byte field followed by a 10-byte one puts the third field at 12.
    std::size_t offset = 0;
    std::string name;
};

// Decodes a record's text bytes in the table's code page; tells whether every byte is a
// character of that code page.
class CodePageText {
public:
    explicit CodePageText(unsigned codePage)
    {
        // iconv knows the code pages by names such as "CP437". For a number it does not know,
        // iconv_open returns -1 and available() tells so.
        const std::string name = "CP" + std::to_string(codePage);
        handle_ = iconv_open("UTF-8", name.c_str());
    }
    ~CodePageText()
    {
        if (available()) {
            iconv_close(handle_);
        }
    }
    // The destructor closes the conversion handle, so a copy would close the same handle a second
    // time.
    CodePageText(const CodePageText&) = delete;
    CodePageText& operator=(const CodePageText&) = delete;
    bool available() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    bool valid(const std::uint8_t* text, std::size_t length)
    {
        // With an unknown code page no text can be judged, so all of it passes. checkChain reports
        // the unknown code page once instead of once per text field.
        if (!available()) {
            return true;
        }
        // One handle serves all texts of the table. This call puts it back into its initial state,
        // so that a text that failed halfway has no effect on the next.
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(text));
        std::size_t inLeft = length;
        char out[1024];
        while (inLeft > 0) {
            char* outPtr = out;
            std::size_t outLeft = sizeof out;
            // The converted text is thrown away; what counts is whether conversion succeeds. E2BIG
            // says that `out` is full: iconv has moved `in` and `inLeft` forward by then, and the
            // loop converts the rest into the emptied buffer. Other errors mean an invalid or
            // incomplete character.
            if (iconv(handle_, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) && errno != E2BIG) {
                return false;
            }
        }
        return true;
    }

private:
    iconv_t handle_;
};

// What the table file tells about its structure, and what its chain holds, for the .px check.
struct ChainBlock {
    std::uint16_t number = 0;
    std::size_t records = 0;
    // Empty when the block holds no records or the table is unkeyed. The level-1 entry for this
    // block must carry the same key.
    Bytes firstKey;
};

struct TableFacts {
    // Set at the end of checkVariablePart, together with the key fields below. While it is false,
    // keyFields, keyBytes and keyDescriptors are not filled in and CheckTable does not look into
    // the index file.
    bool headerUsable = false; // the descriptors could be read
    bool keyed = false;
    int keyFields = 0;
    std::size_t keyBytes = 0;
    std::uint8_t sortOrder = 0;
    std::uint8_t version = 0;
    Bytes keyDescriptors;
    // True once the walk has followed the chain to its end. If it broke off, `chain` holds just
    // the blocks before the break and must not be compared with the index.
    bool chainRead = false;
    std::vector<ChainBlock> chain;
};

class TableFileCheck {
public:
    TableFileCheck(const Bytes& bytes, ProblemList& problems) : r_(bytes), p_(problems) {}

    // The steps build on each other: the fixed header gives the sizes and counts that
    // checkVariablePart lays fields out with, checkFileSize sets the block total that sizes the
    // block marks, and the free list is compared with the marks checkChain leaves. A header that
    // cannot be used ends the check, since offsets derived from it would yield nothing but false
    // problems.
    TableFacts run()
    {
        if (r_.size() < kFixedHeaderEnd) {
            p_.add("the file has " + Num(static_cast<long long>(r_.size())) + " bytes, fewer than a table header needs (" +
                   Num(kFixedHeaderEnd) + ")");
            return facts_;
        }
        if (!checkFixedHeader() || !checkVariablePart()) {
            return facts_;
        }
        checkFileSize();
        if (encrypted_) {
            return facts_;
        }
        checkChain();
        checkFreeList();
        checkAllBlocksAccounted();
        return facts_;
    }

private:
    // Blocks are numbered from 1 and follow the header directly. With a header of 2048 bytes and
    // blocks of 4096, block 3 starts at 2048 + 2 x 4096 = 10240. Number 0 means "no block" in the
    // links and has no offset.
    std::size_t blockOffset(std::size_t number) const { return headerSize_ + (number - 1) * blockSize_; }
    bool blockPresent(std::size_t number) const
    {
        // A block counts as present when its number is within the header's total and all its bytes
        // are in the file. The test for 0 has to come first, because blockOffset would wrap around
        // for it.
        return number >= 1 && number <= blocksTotal_ && r_.has(blockOffset(number), blockSize_);
    }

    bool checkFixedHeader()
    {
        recordSize_ = r_.u16(0x00);
        headerSize_ = r_.u16(0x02);
        const std::uint8_t fileType = r_.u8(0x04);
        const std::uint8_t sizeCode = r_.u8(0x05);
        version_ = r_.u8(0x39);

        // The basic values are all tested before giving up, so one run reports several bad ones
        // together. Past this point the block size code is at least 1 and the record size is not
        // 0, which the size arithmetic and the division in capacity() depend on.
        bool usable = true;
        if (fileType == 0) {
            facts_.keyed = true;
        } else if (fileType != 2) {
            p_.add("header 0x04: file type " + Num(fileType) + " is not a table file (0 keyed, 2 unkeyed)");
            usable = false;
        }
        if (sizeCode < 1 || sizeCode > 32) {
            p_.add("header 0x05: block size code " + Num(sizeCode) + " is outside 1..32");
            usable = false;
        }
        blockSize_ = static_cast<std::size_t>(sizeCode) * 1024;
        if (version_ < 0x03 || version_ > 0x0C) {
            p_.add("header 0x39: format version " + Hex(version_, 2) + " is unknown");
            usable = false;
        }
        if (headerSize_ < kFixedHeaderEnd) {
            p_.add("header 0x02: header size " + Num(headerSize_) + " is smaller than the fixed header");
            usable = false;
        }
        if (recordSize_ == 0) {
            p_.add("header 0x00: record size is 0");
            usable = false;
        }
        if (!usable) {
            return false;
        }
        // Decides where the variable part begins (0x78 or 0x58), where encryption is looked up and
        // whether the header names a code page.
        extended_ = version_ >= 0x05;
        if (r_.size() < (extended_ ? kExtendedHeaderEnd : kFixedHeaderEnd)) {
            p_.add("the file ends inside the header extension");
            return false;
        }
        fieldCount_ = r_.u8(0x21);
        keyFields_ = r_.u8(0x23);
        if (r_.u8(0x22) != 0) {
            p_.add("header 0x22: high byte of the field count is " + Num(r_.u8(0x22)) + ", not 0");
        }
        if (r_.u8(0x24) != 0) {
            p_.add("header 0x24: high byte of the key field count is " + Num(r_.u8(0x24)) + ", not 0");
        }
        // Stopping here also keeps the bounds of the clamp below in order: its upper bound is at
        // least 1 when there is at least one field.
        if (fieldCount_ == 0) {
            p_.add("header 0x21: the table has no fields");
            return false;
        }
        if (facts_.keyed) {
            if (keyFields_ < 1 || keyFields_ > kMaxKeyFields || keyFields_ > fieldCount_) {
                p_.add("header 0x23: key field count " + Num(keyFields_) + " is not in 1.." +
                       Num(std::min(kMaxKeyFields, fieldCount_)) + " for a keyed table");
                // The bad count is reported, then limited so that the check can go on without
                // reaching for fields that do not exist: a count of 9 in a table with 5 fields
                // becomes 5.
                keyFields_ = std::clamp(keyFields_, 1, std::min(kMaxKeyFields, fieldCount_));
            }
        } else if (keyFields_ != 0) {
            p_.add("header 0x23: an unkeyed table has key field count " + Num(keyFields_) + ", not 0");
            keyFields_ = 0;
        }
        // A block must hold at least one record after its 6-byte header. With blocks of 1024 bytes
        // the largest record is 1018 bytes. This also makes capacity() at least 1.
        if (recordSize_ > blockSize_ - kBlockHeaderSize) {
            p_.add("header 0x00: record size " + Num(recordSize_) + " does not fit in a block of " + Num(static_cast<long long>(blockSize_)));
            return false;
        }

        // Encryption, write protection and the constants.
        if (extended_) {
            if (r_.u32(0x25) != 0xFF00FF00u) {
                p_.add("header 0x25: " + Hex(r_.u32(0x25), 8) + " where version 4 and later files hold 0xFF00FF00");
            }
            // In files with the extension the word at 0x25 holds a constant, so encryption shows
            // in the word at 0x5C. Older files have it at 0x25 itself, where anything but 0 means
            // encrypted.
            encrypted_ = r_.u32(0x5C) != 0;
        } else {
            encrypted_ = r_.u32(0x25) != 0;
        }
        if (encrypted_) {
            p_.add("the table is encrypted; its blocks cannot be checked");
        }
        if (r_.u8(0x3E) != 0x0F || r_.u8(0x3F) != 0x1F) {
            p_.add("header 0x3E: " + Hex(r_.u8(0x3E), 2) + " " + Hex(r_.u8(0x3F), 2) + " where table files hold 0F 1F");
        }
        if (r_.u8(0x56) != 0x20) {
            p_.add("header 0x56: " + Hex(r_.u8(0x56), 2) + " where table files hold 0x20");
        }
        if (r_.u8(0x14) != 0) {
            p_.add("header 0x14: the rebuild-required flag is set");
        }
        if (r_.u8(0x2A) != 0) {
            p_.add("header 0x2A: the second rebuild-required flag is set");
        }
        if (r_.u8(0x4F) != 0) {
            p_.add("header 0x4F: the index-update-required flag is set");
        }
        if (r_.u8(0x15) != 0) {
            p_.add("header 0x15: referenced field number " + Num(r_.u8(0x15)) + " in a table file, not 0");
        }
        if (r_.u16(0x3A) != r_.u16(0x0C)) {
            p_.add("header 0x3A: maximum blocks " + Num(r_.u16(0x3A)) + " differs from the block total " + Num(r_.u16(0x0C)) + " at 0x0C");
        }
        facts_.sortOrder = r_.u8(0x29);
        facts_.version = version_;
        if (extended_) {
            // The version byte with 01 above it: version 0x0C gives the word 0x010C. Both copies,
            // at 0x58 and 0x5A, must hold it.
            const std::uint16_t versionWord = static_cast<std::uint16_t>(0x0100 | version_);
            if (r_.u16(0x58) != versionWord) {
                p_.add("header 0x58: version word " + Hex(r_.u16(0x58), 4) + " does not match version " + Hex(version_, 2) + " (" + Hex(versionWord, 4) + ")");
            }
            if (r_.u16(0x5A) != versionWord) {
                p_.add("header 0x5A: version word " + Hex(r_.u16(0x5A), 4) + " does not match version " + Hex(version_, 2) + " (" + Hex(versionWord, 4) + ")");
            }
            if (r_.u16(0x64) != fieldCount_ + 1) {
                p_.add("header 0x64: next field identifier " + Num(r_.u16(0x64)) + ", not the field count + 1 (" + Num(fieldCount_ + 1) + ")");
            }
            codePage_ = r_.u16(0x6A);
            if (codePage_ == 0) {
                p_.add("header 0x6A: no code page");
            }
        } else {
            // Without the extension the header has no code page word, so text is checked against
            // code page 437.
            codePage_ = 437;
        }
        return true;
    }

    // The field descriptors, names, field numbers and sort order name.
    bool checkVariablePart()
    {
        const std::size_t start = extended_ ? kExtendedHeaderEnd : kFixedHeaderEnd;
        const std::size_t n = static_cast<std::size_t>(fieldCount_);
        // Limits the reads to the part of the header that is in the file, in case the file ends
        // before the header size it states.
        const std::size_t headerEnd = std::min<std::size_t>(headerSize_, r_.size());
        // Six bytes per field are two for the descriptor and four for the name slot; one more slot
        // belongs to the table name. For 8 fields after an extended header the table name starts
        // at 120 + 48 + 4 = 172.
        if (start + 6 * n + kSlotSize > headerEnd) {
            p_.add("the field descriptors of " + Num(fieldCount_) + " fields do not fit in the header");
            return false;
        }
        std::size_t offset = 0;
        bool typesKnown = true;
        for (std::size_t i = 0; i < n; ++i) {
            Field field;
            field.type = r_.u8(start + 2 * i);
            field.sizeByte = r_.u8(start + 2 * i + 1);
            const TypeRule* rule = FindTypeRule(field.type);
            const std::string where = "field " + Num(static_cast<long long>(i + 1)) + " (descriptor at " + Hex(static_cast<unsigned>(start + 2 * i), 4) + ")";
            if (!rule) {
                p_.add(where + ": unknown field type " + Hex(field.type, 2));
                // The loop goes on with the size byte as the assumed width, so that unknown types
                // among the remaining fields are reported too. The check stops after the loop,
                // before anything relies on that guess.
                typesKnown = false;
                field.bytes = field.sizeByte;
            } else {
                if (field.sizeByte < rule->minSizeByte || field.sizeByte > rule->maxSizeByte) {
                    p_.add(where + ": size byte " + Num(field.sizeByte) + " is not allowed for type " + std::string(1, rule->letter));
                }
                field.bytes = rule->fixedBytes ? static_cast<std::size_t>(rule->fixedBytes) : field.sizeByte;
            }
            field.offset = offset;
            offset += field.bytes;
            fields_.push_back(field);
        }
        if (offset != recordSize_) {
            p_.add("header 0x00: record size " + Num(recordSize_) + " is not the sum of the field sizes (" + Num(static_cast<long long>(offset)) + ")");
        }
        if (!typesKnown) {
            return false; // records cannot be laid out without every field's size
        }
        keyBytes_ = 0;
        for (int i = 0; i < keyFields_; ++i) {
            // The key fields are the first fields of the table, so the key is the first keyBytes_
            // bytes of a record. Key fields of 2 and 10 bytes give a key of 12, which is what
            // checkChain cuts out and what index entries repeat.
            keyBytes_ += fields_[static_cast<std::size_t>(i)].bytes;
            if (IsBlobType(fields_[static_cast<std::size_t>(i)].type)) {
                p_.add("field " + Num(i + 1) + ": a blob field cannot be a key field");
            }
        }

        // Table name: 79 bytes up to version 5, 261 or 271 in version 7; take the length after
        // which n plausible field names follow.
        const std::size_t nameStart = start + 6 * n + kSlotSize;
        std::vector<std::size_t> lengths = {kClassicTableNameSize};
        if (version_ == 0x0C) {
            lengths = {261, 271};
        }
        std::size_t namesStart = 0;
        std::vector<std::string> names;
        // Tries each possible length of the table name slot and takes the first one after which a
        // full set of field names can be read. A wrong length tends to land in the zero padding,
        // where an empty name ends the attempt.
        for (std::size_t length : lengths) {
            std::vector<std::string> candidate;
            std::size_t at = nameStart + length;
            for (std::size_t i = 0; i < n; ++i) {
                auto name = r_.cString(at, headerEnd);
                // Leaving the loop early keeps `candidate` shorter than n, and that is what
                // rejects this length. A missing NUL before the end of the header counts the same
                // as an empty or overlong name.
                if (!name || name->empty() || name->size() > 255) {
                    break;
                }
                at += name->size() + 1;
                candidate.push_back(*name);
            }
            if (candidate.size() == n) {
                names = candidate;
                namesStart = nameStart + length;
                break;
            }
        }
        if (names.size() != n) {
            p_.add("the header does not hold " + Num(fieldCount_) + " field names after the table name");
            return false;
        }
        const std::size_t tableNameLength = namesStart - nameStart;
        auto tableName = r_.cString(nameStart, nameStart + tableNameLength);
        if (!tableName) {
            p_.add("the table name at " + Hex(static_cast<unsigned>(nameStart), 4) + " has no terminating zero");
        } else if (tableName->empty()) {
            p_.add("the table name at " + Hex(static_cast<unsigned>(nameStart), 4) + " is empty");
        } else if (!r_.allZero(nameStart + tableName->size(), namesStart)) {
            p_.add("the table name at " + Hex(static_cast<unsigned>(nameStart), 4) + " is not padded with zeros");
        }
        std::set<std::string> seen;
        std::size_t at = namesStart;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string& name = names[i];
            fields_[i].name = name;
            const std::string where = "field " + Num(static_cast<long long>(i + 1)) + " name \"" + name + "\"";
            if (name.size() > kMaxFieldNameLength) {
                p_.add(where + " is longer than " + Num(kMaxFieldNameLength) + " characters");
            }
            if (name.front() == ' ') {
                p_.add(where + " starts with a blank");
            }
            // Names that differ just in the case of ASCII letters count as the same, so "Name" and
            // "NAME" are reported as a repetition. Other bytes are compared as they are, without
            // regard to the code page.
            std::string folded = name;
            std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) {
                return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            });
            if (!seen.insert(folded).second) {
                p_.add(where + " repeats the name of an earlier field");
            }
            // Moves past the name and its NUL. After the loop `at` stands where the field numbers
            // begin, since the names lie one after another without padding.
            at += name.size() + 1;
        }
        // headerUsable stays false on this way out, so CheckTable does not judge the index of an
        // encrypted table. run still checks the file size before it stops.
        if (encrypted_) {
            return true; // the encryption data's size is unsettled; the rest cannot be placed
        }
        if (at + 2 * n > headerEnd) {
            p_.add("the field numbers do not fit in the header");
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            // The numbers must be 1 to n in the order of the fields. Each one out of place is
            // reported with its own offset.
            if (r_.u16(at + 2 * i) != i + 1) {
                p_.add("field number " + Num(static_cast<long long>(i + 1)) + " at " + Hex(static_cast<unsigned>(at + 2 * i), 4) + " is " + Num(r_.u16(at + 2 * i)));
            }
        }
        at += 2 * n;
        auto sortName = r_.cString(at, headerEnd);
        if (!sortName) {
            p_.add("the sort order name at " + Hex(static_cast<unsigned>(at), 4) + " has no terminating zero inside the header");
            // The fields are laid out by now, so the chain can still be checked. headerUsable
            // stays false, though, and the index file is not looked into.
            return true;
        }
        const std::uint8_t sortCode = r_.u8(0x29);
        if (sortName->empty()) {
            p_.add("the sort order name at " + Hex(static_cast<unsigned>(at), 4) + " is empty");
        } else if ((sortCode == 0x00 && *sortName != "ascii") || (sortCode == 0xB7 && *sortName != "intl")) {
            p_.add("sort order code " + Hex(sortCode, 2) + " at 0x29 does not match the sort order name \"" + *sortName + "\"");
        }
        static constexpr std::uint8_t kSortCodes[] = {0x00, 0xB7, 0x82, 0xE6, 0xF0, 0x5D};
        if (std::find(std::begin(kSortCodes), std::end(kSortCodes), sortCode) == std::end(kSortCodes)) {
            p_.add("header 0x29: sort order code " + Hex(sortCode, 2) + " is unknown");
        }
        at += sortName->size() + 1;
        if (!r_.allZero(at, headerSize_)) {
            p_.add("the header is not zero between the end of its variable part (" + Hex(static_cast<unsigned>(at), 4) + ") and the header size (" + Hex(headerSize_, 4) + ")");
        }
        facts_.headerUsable = true;
        facts_.keyFields = keyFields_;
        facts_.keyBytes = keyBytes_;
        facts_.keyDescriptors = r_.slice(start, 2 * static_cast<std::size_t>(keyFields_));
        return true;
    }

    void checkFileSize()
    {
        // Set here and not with the other header values: the chain and free list checks size their
        // marks by it, and blockPresent finds no block while it is still 0.
        blocksTotal_ = r_.u16(0x0C);
        const std::size_t expected = headerSize_ + blocksTotal_ * blockSize_;
        if (r_.size() < expected) {
            p_.add("the file has " + Num(static_cast<long long>(r_.size())) + " bytes; header size and " + Num(static_cast<long long>(blocksTotal_)) +
                   " blocks (0x0C) need " + Num(static_cast<long long>(expected)) + ": the file is truncated");
        } else if (r_.size() > expected) {
            p_.add("the file has " + Num(static_cast<long long>(r_.size() - expected)) + " bytes after its last block (0x0C says " + Num(static_cast<long long>(blocksTotal_)) + " blocks)");
        }
    }

    // How many whole records fit after the block header: (4096 - 6) / 100 = 40 for records of 100
    // bytes. The 90 bytes left over must be zero.
    std::size_t capacity() const { return (blockSize_ - kBlockHeaderSize) / recordSize_; }

    // Follows the next-block words from the first block, checks every record on the way and
    // gathers the number, record count and first key of each block for the index check. The
    // header's own counts are compared at the end, against what the walk found.
    void checkChain()
    {
        const std::uint16_t first = r_.u16(0x0E);
        const std::uint16_t last = r_.u16(0x10);
        const std::uint16_t inUse = r_.u16(0x0A);
        const std::uint32_t records = r_.u32(0x06);
        // One mark more than there are blocks, so that block numbers, which start at 1, serve as
        // indexes directly.
        inChain_.assign(blocksTotal_ + 1, false);
        facts_.chainRead = true;
        if (first == 0) {
            if (blocksTotal_ > 0 && inUse > 0) {
                p_.add("header 0x0E: no first block, but 0x0A says " + Num(inUse) + " blocks are in use");
            }
        } else if (first != 1) {
            p_.add("header 0x0E: the chain starts at block " + Num(first) + ", not at block 1");
        }
        std::size_t chainLength = 0;
        std::size_t recordCount = 0;
        std::uint16_t previous = 0;
        std::uint16_t current = first;
        Bytes lastKey;
        std::size_t sequence = 0;
        CodePageText text(codePage_);
        if (!text.available()) {
            p_.add("header 0x6A: code page " + Num(codePage_) + " is not known");
        }
        while (current != 0) {
            if (!blockPresent(current)) {
                p_.add("chain: block " + Num(current) + (previous ? " (named by block " + Num(previous) + ")" : std::string(" (named at 0x0E)")) +
                       " does not exist in the file");
                facts_.chainRead = false;
                break;
            }
            // Besides reporting, this makes the walk end on a chain that loops: a block is entered
            // at most once. The presence test above has to come first, since it keeps the index
            // within the marks.
            if (inChain_[current]) {
                p_.add("chain: block " + Num(current) + " appears twice (named again by block " + Num(previous) + ")");
                facts_.chainRead = false;
                break;
            }
            inChain_[current] = true;
            ++chainLength;
            const std::size_t base = blockOffset(current);
            const std::string where = "block " + Num(current);
            // The link back must name the block the walk came from. For the first block that is 0.
            if (r_.u16(base + 2) != previous) {
                p_.add(where + ": previous-block word is " + Num(r_.u16(base + 2)) + ", the chain comes from " + Num(previous));
            }
            const std::size_t count = blockRecordCount(base, where);
            // An empty block is accepted in one case: it is the first block and no other follows
            // it, which is how an empty table may look.
            if (count == 0 && !(current == first && r_.u16(base) == 0 && chainLength == 1)) {
                p_.add(where + ": an empty block in a chain of several blocks");
            }
            ChainBlock info;
            info.number = current;
            info.records = count;
            for (std::size_t i = 0; i < count; ++i) {
                ++sequence;
                const std::size_t recordOffset = base + kBlockHeaderSize + i * recordSize_;
                const std::string place = where + ", record " + Num(static_cast<long long>(i + 1)) + " (sequence " + Num(static_cast<long long>(sequence)) + ")";
                checkRecord(recordOffset, place, text);
                if (facts_.keyed) {
                    Bytes key = r_.slice(recordOffset, keyBytes_);
                    if (i == 0) {
                        info.firstKey = key;
                    }
                    // Tests the running sequence and not `i`, so the first record of a block is
                    // also compared with the last one of the block before. Keys are compared as
                    // unsigned bytes from the left and must rise strictly: an equal key is a
                    // problem too.
                    if (sequence > 1 && !(lastKey < key)) {
                        p_.addRepeated(place + ": key is " + (key == lastKey ? "equal to" : "below") + " the key of the record before it" +
                                       (i == 0 ? " (the last record of the block before)" : ""));
                    }
                    lastKey = std::move(key);
                }
            }
            const std::size_t used = kBlockHeaderSize + count * recordSize_;
            // What lies after the last counted record must be zero up to the end of the block,
            // including the tail too short for another record.
            if (!r_.allZero(base + used, base + blockSize_)) {
                p_.add(where + ": the bytes after its last record are not zero");
            }
            recordCount += count;
            facts_.chain.push_back(std::move(info));
            previous = current;
            current = r_.u16(base);
        }
        // A walk that broke off has seen part of the blocks and records, and comparing its totals
        // with the header would report differences that are not there.
        if (facts_.chainRead) {
            if (records != recordCount) {
                p_.add("header 0x06: " + Num(records) + " records, the chain holds " + Num(static_cast<long long>(recordCount)));
            }
            if (inUse != chainLength) {
                p_.add("header 0x0A: " + Num(inUse) + " blocks in use, the chain has " + Num(static_cast<long long>(chainLength)));
            }
            if (last != previous) {
                p_.add("header 0x10: last block " + Num(last) + ", the chain ends at block " + Num(previous));
            }
        }
        chainLength_ = chainLength;
    }

    // The count of a block from its offset word, reported and limited to 0..capacity.
    std::size_t blockRecordCount(std::size_t base, const std::string& where)
    {
        const long offsetWord = r_.s16(base + 4);
        const long size = static_cast<long>(recordSize_);
        // The word is the offset of the last record, so count = word / size + 1. With records of
        // 100 bytes, 3900 gives 40 records, 0 gives one and -100 gives none, while 50 and -50 are
        // refused as no multiple of the size.
        if (offsetWord < -size || (offsetWord + size) % size != 0) {
            p_.add(where + ": offset word " + Num(offsetWord) + " is not (count - 1) x record size " + Num(size));
            return 0;
        }
        const std::size_t count = static_cast<std::size_t>(offsetWord / size + 1);
        if (count > capacity()) {
            p_.add(where + ": offset word " + Num(offsetWord) + " gives " + Num(static_cast<long long>(count)) + " records, more than a block holds (" +
                   Num(static_cast<long long>(capacity())) + ")");
            // Carries on with as many records as fit, so the walk through the records stays inside
            // this block.
            return capacity();
        }
        return count;
    }

    void checkRecord(std::size_t recordOffset, const std::string& place, CodePageText& text)
    {
        // Starts as true for a keyed table and is cleared by the first key field with a value. The
        // key is therefore reported when all its fields are blank, not when one of several is.
        bool keyBlank = facts_.keyed;
        for (std::size_t f = 0; f < fields_.size(); ++f) {
            const Field& field = fields_[f];
            const std::uint8_t* value = r_.at(recordOffset + field.offset);
            bool blank = std::all_of(value, value + field.bytes, [](std::uint8_t b) { return b == 0; });
            if (static_cast<int>(f) < keyFields_ && !blank) {
                keyBlank = false;
            }
            // A value of nothing but zero bytes is a blank, whatever the type, and no type rule
            // applies to it. Midnight, for example, is stored as 80 00 00 00 and so differs from a
            // blank time.
            if (blank) {
                continue;
            }
            const std::string where = place + ", field " + field.name;
            switch (field.type) {
            case 0x01: { // alpha: zero-padded text of the code page
                // The text ends at its first zero byte, or fills the field when there is none. In
                // a field of 5 bytes, 41 42 00 00 00 is a text of length 2, while 41 00 42 00 00
                // is reported because of the 42 after the end.
                const std::size_t length = static_cast<std::size_t>(std::find(value, value + field.bytes, 0) - value);
                if (!std::all_of(value + length, value + field.bytes, [](std::uint8_t b) { return b == 0; })) {
                    p_.addRepeated(where + ": text is not padded with zeros after its end");
                }
                if (!text.valid(value, length)) {
                    p_.addRepeated(where + ": text holds a byte that is no character of code page " + Num(codePage_));
                }
                break;
            }
            case 0x05:
            case 0x06: { // number, currency: SBE doubles
                std::uint64_t bits = 0;
                for (int i = 0; i < 8; ++i) {
                    bits = (bits << 8) | value[i];
                }
                // Decoding these bits below would give -0.0, which is finite and would pass, so
                // the pattern is caught before.
                if (bits == 0x7FFFFFFFFFFFFFFFull) {
                    p_.addRepeated(where + ": -0.0 is stored (a writer stores +0.0)");
                    break;
                }
                // Turns the sortable form back into an IEEE double. Positive numbers have the top
                // bit set, and clearing it is enough: BF F0 00... gives 1.0. Negative ones are
                // stored with all bits inverted: 40 0F FF... gives -1.0.
                bits = (bits & 0x8000000000000000ull) ? (bits & 0x7FFFFFFFFFFFFFFFull) : ~bits;
                if (!std::isfinite(std::bit_cast<double>(bits))) {
                    p_.addRepeated(where + ": NaN or infinity is stored");
                }
                break;
            }
            case 0x09:
                if (value[0] != 0x80 && value[0] != 0x81) {
                    p_.addRepeated(where + ": logical byte " + Hex(value[0], 2) + " is neither 0x80 nor 0x81");
                }
                break;
            case 0x14: {
                const std::int32_t ms = DecodeInteger32(value);
                // The allowed values are 0 to 86399999, the milliseconds of 24 hours.
                if (ms < 0 || ms >= 86400000) {
                    p_.addRepeated(where + ": time of day " + Num(ms) + " ms is outside one day");
                }
                break;
            }
            case 0x16: {
                const std::int32_t number = DecodeInteger32(value);
                const std::uint32_t next = r_.u32(0x49);
                // The test for values below 1 has to come first: a negative number cast to
                // unsigned would become a large one. With 8 as the next value, the stored numbers
                // may be 1 to 7.
                if (number < 1 || static_cast<std::uint32_t>(number) >= next) {
                    p_.addRepeated(where + ": auto-increment value " + Num(number) + " is not below the next value " + Num(next) + " at 0x49");
                }
                break;
            }
            default:
                break;
            }
        }
        if (keyBlank) {
            p_.addRepeated(place + ": the key is blank");
        }
    }

    // Big-endian with the top bit inverted, so that negative numbers sort before positive ones
    // byte by byte: 80 00 00 05 is 5, and 7F FF FF FF is -1.
    static std::int32_t DecodeInteger32(const std::uint8_t* value)
    {
        const std::uint32_t raw = (static_cast<std::uint32_t>(value[0]) << 24) | (static_cast<std::uint32_t>(value[1]) << 16) |
                                  (static_cast<std::uint32_t>(value[2]) << 8) | value[3];
        return static_cast<std::int32_t>(raw ^ 0x80000000u);
    }

    // Follows the list from the header through the next-block words of the free blocks. It needs
    // the marks of checkChain, since a block may be in the chain or free but not both.
    void checkFreeList()
    {
        inFreeList_.assign(blocksTotal_ + 1, false);
        std::uint16_t current = r_.u16(0x4D);
        std::uint16_t previous = 0;
        while (current != 0) {
            const std::string namedBy = previous ? "free block " + Num(previous) : std::string("0x4D");
            if (!blockPresent(current)) {
                p_.add("free list: block " + Num(current) + " (named by " + namedBy + ") does not exist in the file");
                return;
            }
            // Ends a list that loops, in the same way as the mark in checkChain.
            if (inFreeList_[current]) {
                p_.add("free list: block " + Num(current) + " appears twice (named again by " + namedBy + ")");
                return;
            }
            inFreeList_[current] = true;
            if (current == 1) {
                p_.add("free list: block 1 is free; block 1 always starts the chain");
            }
            if (!inChain_.empty() && inChain_[current]) {
                p_.add("free list: block " + Num(current) + " is also in the chain");
            }
            const std::size_t base = blockOffset(current);
            // A free block keeps its next word for the list, has no previous block and counts as
            // empty. Empty means the offset word of zero records, -100 for records of 100 bytes.
            if (r_.u16(base + 2) != 0 || r_.s16(base + 4) != -static_cast<long>(recordSize_)) {
                p_.add("free block " + Num(current) + ": previous word " + Num(r_.u16(base + 2)) + " and offset word " + Num(r_.s16(base + 4)) +
                       ", where a free block holds 0 and -" + Num(recordSize_));
            }
            previous = current;
            current = r_.u16(base);
        }
    }

    void checkAllBlocksAccounted()
    {
        // After a broken walk the blocks behind the break carry no mark, and each of them would be
        // reported here as lost.
        if (!facts_.chainRead || inChain_.empty()) {
            return;
        }
        // Counts just the whole blocks that are in the file. Those cut off by truncation were
        // covered by the one line of checkFileSize.
        const std::size_t present = std::min<std::size_t>(blocksTotal_, r_.size() > headerSize_ ? (r_.size() - headerSize_) / blockSize_ : 0);
        for (std::size_t block = 1; block <= present; ++block) {
            if (!inChain_[block] && !inFreeList_[block]) {
                p_.add("block " + Num(static_cast<long long>(block)) + " is neither in the chain nor in the free list");
            }
        }
    }

    Reader r_;
    ProblemList& p_;
    TableFacts facts_;
    std::uint16_t recordSize_ = 0;
    std::uint16_t headerSize_ = 0;
    std::size_t blockSize_ = 0;
    std::size_t blocksTotal_ = 0;
    std::uint8_t version_ = 0;
    bool extended_ = false;
    bool encrypted_ = false;
    int fieldCount_ = 0;
    int keyFields_ = 0;
    std::size_t keyBytes_ = 0;
    unsigned codePage_ = 0;
    std::vector<Field> fields_;
    std::vector<bool> inChain_;
    std::vector<bool> inFreeList_;
    std::size_t chainLength_ = 0;
};

class IndexFileCheck {
public:
    // The facts are kept by reference and must outlive the check. They must come from a table
    // whose headerUsable is true, since the entry size and the expected header end are worked out
    // from its key layout.
    IndexFileCheck(const Bytes& bytes, const TableFacts& table, ProblemList& problems) : r_(bytes), t_(table), p_(problems) {}

    void run()
    {
        const std::size_t k = static_cast<std::size_t>(t_.keyFields);
        // An index header has descriptors for the key fields, one slot and the name, but no field
        // names. With one key field it ends at 88 + 2 + 4 + 79 = 173.
        const std::size_t headerEnd = kFixedHeaderEnd + 2 * k + kSlotSize + kClassicTableNameSize;
        if (r_.size() < headerEnd) {
            p_.add("the file has " + Num(static_cast<long long>(r_.size())) + " bytes, fewer than its header needs (" + Num(static_cast<long long>(headerEnd)) + ")");
            return;
        }
        // Worked out from the table's key and not taken from the index header. If the header says
        // something else, that is reported and the walk still uses this size.
        entrySize_ = t_.keyBytes + kIndexEntryTail;
        headerSize_ = r_.u16(0x02);
        const std::uint8_t sizeCode = r_.u8(0x05);
        if (r_.u16(0x00) != entrySize_) {
            p_.add("header 0x00: entry size " + Num(r_.u16(0x00)) + ", not key bytes + 6 (" + Num(static_cast<long long>(entrySize_)) + ")");
        }
        if (r_.u8(0x04) != 1) {
            p_.add("header 0x04: file type " + Num(r_.u8(0x04)) + ", not 1 (primary index)");
        }
        if (r_.u8(0x21) != k || r_.u8(0x22) != 0) {
            p_.add("header 0x21: key field count " + Num(r_.u16(0x21)) + ", the table has " + Num(static_cast<long long>(k)));
        }
        if (r_.u16(0x23) != 0) {
            p_.add("header 0x23: " + Num(r_.u16(0x23)) + ", not 0");
        }
        if (r_.u32(0x25) != 0) {
            p_.add("header 0x25: the index is encrypted (" + Hex(r_.u32(0x25), 8) + ")");
        }
        if (r_.u8(0x29) != t_.sortOrder) {
            p_.add("header 0x29: sort order code " + Hex(r_.u8(0x29), 2) + ", the table has " + Hex(t_.sortOrder, 2));
        }
        if (r_.u8(0x39) != t_.version) {
            p_.add("header 0x39: version " + Hex(r_.u8(0x39), 2) + ", the table has " + Hex(t_.version, 2));
        }
        if (r_.u8(0x56) != 0) {
            p_.add("header 0x56: " + Hex(r_.u8(0x56), 2) + ", not 0");
        }
        if (r_.u8(0x14) != 0 || r_.u8(0x2A) != 0) {
            p_.add("header 0x14/0x2A: a rebuild-required flag is set");
        }
        // The key fields are the first fields of the table, so the index must repeat the first
        // descriptors of the table byte for byte.
        if (r_.slice(kFixedHeaderEnd, 2 * k) != t_.keyDescriptors) {
            p_.add("header 0x58: the key field descriptors differ from the table's");
        }
        const std::size_t nameStart = kFixedHeaderEnd + 2 * k + kSlotSize;
        auto name = r_.cString(nameStart, nameStart + kClassicTableNameSize);
        if (!name || name->empty()) {
            p_.add("the index name at " + Hex(static_cast<unsigned>(nameStart), 4) + " is empty or has no terminating zero");
        } else if (!r_.allZero(nameStart + name->size(), nameStart + kClassicTableNameSize)) {
            p_.add("the index name at " + Hex(static_cast<unsigned>(nameStart), 4) + " is not padded with zeros");
        }
        bool usable = true;
        if (headerSize_ < headerEnd) {
            p_.add("header 0x02: header size " + Num(headerSize_) + " is smaller than the header (" + Num(static_cast<long long>(headerEnd)) + ")");
            usable = false;
        } else if (!r_.allZero(headerEnd, headerSize_)) {
            p_.add("the header is not zero between the end of its variable part (" + Hex(static_cast<unsigned>(headerEnd), 4) + ") and the header size");
        }
        if (sizeCode < 1 || sizeCode > 32) {
            p_.add("header 0x05: block size code " + Num(sizeCode) + " is outside 1..32");
            usable = false;
        }
        blockSize_ = static_cast<std::size_t>(sizeCode) * 1024;
        blocksTotal_ = r_.u16(0x0C);
        // `usable` has to be tested first: with a size code of 0 the block size is 0, and the
        // subtraction would wrap around to a huge number. Passing this line also means that at
        // least one entry fits in a block.
        if (!usable || entrySize_ > blockSize_ - kBlockHeaderSize) {
            return;
        }
        const std::size_t expected = headerSize_ + blocksTotal_ * blockSize_;
        if (r_.size() < expected) {
            p_.add("the file has " + Num(static_cast<long long>(r_.size())) + " bytes; header size and " + Num(static_cast<long long>(blocksTotal_)) +
                   " blocks (0x0C) need " + Num(static_cast<long long>(expected)) + ": the file is truncated");
        } else if (r_.size() > expected) {
            p_.add("the file has " + Num(static_cast<long long>(r_.size() - expected)) + " bytes after its last block (0x0C says " + Num(static_cast<long long>(blocksTotal_)) + " blocks)");
        }
        used_.assign(blocksTotal_ + 1, false);
        // The tree marks its blocks in used_, and the free list is then checked against those
        // marks and adds its own. The loop below reports what neither has marked, so it must come
        // last.
        checkTree();
        checkFreeList();
        for (std::size_t block = 1; block <= blocksTotal_; ++block) {
            if (blockPresent(block) && !used_[block]) {
                p_.add("index block " + Num(static_cast<long long>(block)) + " is neither in the index nor in the free list");
            }
        }
    }

private:
    // An index block still to be visited, with what the entry naming it says about it. The walk
    // compares this with the content of the block.
    struct Expected {
        std::uint16_t block;
        Bytes key;                   // the parent entry's key (empty for the root)
        std::uint32_t statistic = 0; // the parent entry's statistic
        bool hasParent = false;
    };
    struct LevelOneEntry {
        Bytes key;
        std::uint16_t block;
        std::uint16_t statistic;
    };

    std::size_t blockOffset(std::size_t number) const { return headerSize_ + (number - 1) * blockSize_; }
    bool blockPresent(std::size_t number) const
    {
        return number >= 1 && number <= blocksTotal_ && r_.has(blockOffset(number), blockSize_);
    }
    std::size_t capacity() const { return (blockSize_ - kBlockHeaderSize) / entrySize_; }

    // Walks the index level by level from the root down. `current` holds the blocks of one level
    // in key order, and their entries make up `next`. Entries of level 1 name table blocks instead
    // and are gathered for compareWithTable.
    void checkTree()
    {
        const std::uint16_t root = r_.u16(0x1E);
        const int levels = r_.u8(0x20);
        const std::uint32_t entriesHeader = r_.u32(0x06);
        // An empty table may have no blocks at all or a single block without records. Either may
        // go with an index that has no root.
        const bool tableEmpty = t_.chain.empty() || (t_.chain.size() == 1 && t_.chain[0].records == 0);
        if (root == 0 || levels == 0) {
            if (!tableEmpty) {
                p_.add("header 0x1E/0x20: the index has no root (root " + Num(root) + ", " + Num(levels) + " levels), but the table has records");
            } else if (root != 0 || levels != 0) {
                p_.add("header 0x1E/0x20: root " + Num(root) + " with " + Num(levels) + " levels; an empty index has both 0");
            }
            if (entriesHeader != 0) {
                p_.add("header 0x06: " + Num(entriesHeader) + " entries in an index without a root");
            }
            checkOwnCounts(0, 0, 0);
            return;
        }
        if (!blockPresent(root)) {
            p_.add("header 0x1E: root block " + Num(root) + " does not exist in the file");
            return;
        }
        if (levels > kMaxIndexLevels) {
            p_.add("header 0x20: " + Num(levels) + " levels is implausible");
            return;
        }
        // Nothing names the root but the header, so hasParent is false and the comparisons with a
        // parent's key and statistic are left out for it.
        std::vector<Expected> current = {{root, {}, 0, false}};
        std::vector<LevelOneEntry> levelOne;
        std::size_t totalEntries = 0;
        std::size_t treeBlocks = 0;
        std::size_t highestBlock = 0;
        std::uint16_t firstLevelOneBlock = 0;
        std::uint16_t lastLevelOneBlock = 0;
        for (int level = levels; level >= 1; --level) {
            std::vector<Expected> next;
            // Kept for the whole level and not per block, so that the key order is also checked
            // from the last entry of one block to the first of the next.
            Bytes lastKey;
            bool haveKey = false;
            for (std::size_t i = 0; i < current.size(); ++i) {
                const Expected& expected = current[i];
                const std::size_t base = blockOffset(expected.block);
                const std::string where = "index block " + Num(expected.block) + " (level " + Num(level) + ")";
                used_[expected.block] = true;
                ++treeBlocks;
                highestBlock = std::max<std::size_t>(highestBlock, expected.block);
                if (level == 1) {
                    if (i == 0) {
                        firstLevelOneBlock = expected.block;
                    }
                    lastLevelOneBlock = expected.block;
                }
                // The blocks of a level are chained in the order in which the level above names
                // them. If a level is 2, 5, 7, block 5 must have previous 2 and next 7, block 2
                // has previous 0, and block 7 has next 0.
                const std::uint16_t wantPrevious = i > 0 ? current[i - 1].block : 0;
                const std::uint16_t wantNext = i + 1 < current.size() ? current[i + 1].block : 0;
                if (r_.u16(base + 2) != wantPrevious || r_.u16(base) != wantNext) {
                    p_.add(where + ": chain words next " + Num(r_.u16(base)) + ", previous " + Num(r_.u16(base + 2)) + "; its level has next " +
                           Num(wantNext) + ", previous " + Num(wantPrevious));
                }
                const long offsetWord = r_.s16(base + 4);
                const long size = static_cast<long>(entrySize_);
                // An index block must hold at least one entry, so a negative offset word is
                // refused here, unlike in table blocks. With entries of 18 bytes, 36 gives 3
                // entries. A refused block is left out, and what lies below it is not visited.
                if (offsetWord < 0 || offsetWord % size != 0) {
                    p_.add(where + ": offset word " + Num(offsetWord) + " does not give one or more entries");
                    continue;
                }
                std::size_t count = static_cast<std::size_t>(offsetWord / size + 1);
                if (count > capacity()) {
                    p_.add(where + ": offset word gives " + Num(static_cast<long long>(count)) + " entries, more than a block holds (" + Num(static_cast<long long>(capacity())) + ")");
                    count = capacity();
                }
                if (!r_.allZero(base + kBlockHeaderSize + count * entrySize_, base + blockSize_)) {
                    p_.add(where + ": the bytes after its last entry are not zero");
                }
                totalEntries += count;
                std::uint32_t sum = 0;
                for (std::size_t e = 0; e < count; ++e) {
                    const std::size_t at = base + kBlockHeaderSize + e * entrySize_;
                    const std::string place = where + ", entry " + Num(static_cast<long long>(e + 1));
                    Bytes key = r_.slice(at, t_.keyBytes);
                    // Names an index block of the level below, or a table block when this is level
                    // 1.
                    const std::uint16_t block = r_.sbe16(at + t_.keyBytes);
                    const std::uint16_t statistic = r_.sbe16(at + t_.keyBytes + 2);
                    sum += statistic;
                    if (r_.u16(at + t_.keyBytes + 4) != 0) {
                        p_.addRepeated(place + ": the unused last word is not 00 00");
                    }
                    // An entry carries the first key of the block it names, so the two must be the
                    // same bytes.
                    if (e == 0 && expected.hasParent && key != expected.key) {
                        p_.addRepeated(where + ": its first key differs from the key of the entry that names it");
                    }
                    if (haveKey && !(lastKey < key)) {
                        p_.addRepeated(place + ": key is not above the key of the entry before it");
                    }
                    // Has to copy before the key is moved into `next` or `levelOne` below, or the
                    // next entry would be compared with an empty key.
                    lastKey = key;
                    haveKey = true;
                    if (level > 1) {
                        if (!blockPresent(block)) {
                            p_.addRepeated(place + ": names index block " + Num(block) + ", which does not exist");
                        } else if (used_[block] || std::any_of(next.begin(), next.end(), [&](const Expected& x) { return x.block == block; })) {
                            p_.addRepeated(place + ": names index block " + Num(block) + ", which is named twice");
                        } else {
                            next.push_back({block, std::move(key), statistic, true});
                        }
                    } else {
                        levelOne.push_back({std::move(key), block, statistic});
                    }
                }
                // The statistic of an upper entry is the sum of those in the block it names:
                // entries of 40, 38 and 12 below must show as 90 above. At level 1
                // compareWithTable holds them against the record counts.
                if (expected.hasParent && sum != expected.statistic) {
                    p_.addRepeated(where + ": its statistics add up to " + Num(sum) + ", the entry that names it says " + Num(expected.statistic));
                }
            }
            current = std::move(next);
        }
        compareWithTable(levelOne);
        if (entriesHeader != totalEntries) {
            p_.add("header 0x06: " + Num(entriesHeader) + " entries, the index holds " + Num(static_cast<long long>(totalEntries)));
        }
        const std::uint16_t last = r_.u16(0x10);
        // Two readings of the last block at 0x10 are accepted: the highest block number of the
        // tree or, with several levels, the last block of level 1. With level-1 blocks 1 and 3
        // under root 4, both 4 and 3 pass. Passing an accepted value on makes checkOwnCounts find
        // it equal; otherwise the highest number is given as the expected one.
        const bool lastOk = last == highestBlock || (levels > 1 && last == lastLevelOneBlock);
        checkOwnCounts(treeBlocks, firstLevelOneBlock, lastOk ? last : static_cast<std::uint16_t>(highestBlock));
    }

    // The index header's own block counts against the blocks the tree uses.
    void checkOwnCounts(std::size_t treeBlocks, std::uint16_t first, std::uint16_t last)
    {
        if (r_.u16(0x0A) != treeBlocks) {
            p_.add("header 0x0A: " + Num(r_.u16(0x0A)) + " blocks in use, the index uses " + Num(static_cast<long long>(treeBlocks)));
        }
        if (r_.u16(0x0E) != first) {
            p_.add("header 0x0E: first block " + Num(r_.u16(0x0E)) + ", the first block of level 1 is " + Num(first));
        }
        if (r_.u16(0x10) != last) {
            p_.add("header 0x10: last block " + Num(r_.u16(0x10)) + ", expected " + Num(last));
        }
    }

    void compareWithTable(const std::vector<LevelOneEntry>& levelOne)
    {
        if (!t_.chainRead) {
            return; // the table's chain is broken; its problems are listed already
        }
        const auto& chain = t_.chain;
        // An empty block has no first key to compare the entry's key with, so this pair is
        // accepted as it is, whatever key the entry holds.
        if (chain.size() == 1 && chain[0].records == 0 && levelOne.size() == 1 && levelOne[0].block == chain[0].number && levelOne[0].statistic == 0) {
            return; // an empty block 1 with its one entry
        }
        if (levelOne.size() != chain.size()) {
            p_.add("level 1 has " + Num(static_cast<long long>(levelOne.size())) + " entries, the table's chain has " + Num(static_cast<long long>(chain.size())) + " blocks");
        }
        // With different lengths, the part both have is still compared, which shows where the two
        // begin to differ.
        for (std::size_t i = 0; i < std::min(levelOne.size(), chain.size()); ++i) {
            const std::string place = "level-1 entry " + Num(static_cast<long long>(i + 1));
            if (levelOne[i].block != chain[i].number) {
                p_.addRepeated(place + ": names table block " + Num(levelOne[i].block) + ", the chain has block " + Num(chain[i].number) + " there");
                // The key and statistic of this entry belong to another table block, so comparing
                // them with the block at this place would just repeat the same problem.
                continue;
            }
            if (levelOne[i].key != chain[i].firstKey) {
                p_.addRepeated(place + ": its key differs from the first key of table block " + Num(chain[i].number));
            }
            if (levelOne[i].statistic != chain[i].records) {
                p_.addRepeated(place + ": statistic " + Num(levelOne[i].statistic) + ", table block " + Num(chain[i].number) + " holds " +
                               Num(static_cast<long long>(chain[i].records)) + " records");
            }
        }
    }

    void checkFreeList()
    {
        std::uint16_t current = r_.u16(0x4D);
        // Marks of this list alone. used_ also holds the blocks of the tree, so it could not tell
        // a block that comes twice in the list from one that is in the tree as well.
        std::vector<bool> free(blocksTotal_ + 1, false);
        while (current != 0) {
            if (!blockPresent(current)) {
                p_.add("free list: index block " + Num(current) + " does not exist in the file");
                return;
            }
            if (free[current]) {
                p_.add("free list: index block " + Num(current) + " appears twice");
                return;
            }
            if (used_[current]) {
                p_.add("free list: index block " + Num(current) + " is also in the index");
            }
            free[current] = true;
            // Marks the block for the last loop of run, which takes a marked block as accounted
            // for.
            used_[current] = true;
            current = r_.u16(blockOffset(current));
        }
    }

    Reader r_;
    const TableFacts& t_;
    ProblemList& p_;
    std::size_t entrySize_ = 0;
    std::uint16_t headerSize_ = 0;
    std::size_t blockSize_ = 0;
    std::size_t blocksTotal_ = 0;
    std::vector<bool> used_;
};

} // namespace

std::string PrimaryIndexPath(const std::string& dbPath)
{
    const auto slash = dbPath.find_last_of('/');
    const auto dot = dbPath.find_last_of('.');
    // A dot before the last slash belongs to a folder and starts no extension: "/data.v1/orders"
    // becomes "/data.v1/orders.px".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return dbPath + ".px";
    }
    const std::string extension = dbPath.substr(dot + 1);
    // The new extension follows the case of the old one, which matters where file names are
    // case-sensitive: "ORDERS.DB" gives "ORDERS.PX". A mixed extension, or one with a digit, gives
    // the lower-case form.
    const bool upper = !extension.empty() && std::all_of(extension.begin(), extension.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    return dbPath.substr(0, dot) + (upper ? ".PX" : ".px");
}

std::vector<std::string> CheckTable(const std::string& dbPath) { return CheckTable(dbPath, PrimaryIndexPath(dbPath)); }

// Checks the table file first, because the index is judged against the key layout and chain found
// there. The lines of both files go into one vector, those of the table first, and an empty result
// means that no problem was found.
std::vector<std::string> CheckTable(const std::string& dbPath, const std::string& indexPath)
{
    std::vector<std::string> lines;
    ProblemList tableProblems(lines, BaseName(dbPath));
    Bytes table;
    std::string error;
    if (!ReadWholeFile(dbPath, table, error)) {
        tableProblems.add("cannot be read: " + error);
        return lines;
    }
    TableFacts facts = TableFileCheck(table, tableProblems).run();
    tableProblems.finish();

    ProblemList indexProblems(lines, BaseName(indexPath));
    const bool indexExists = FileExists(indexPath);
    if (!facts.keyed) {
        // `keyed` is also false when the file was too short or its type byte unknown. Looking at
        // the type byte itself limits this complaint to tables that really say they are unkeyed.
        if (indexExists && table.size() >= 5 && table[4] == 2) {
            indexProblems.add("an unkeyed table has a primary index file");
        }
        return lines;
    }
    if (!indexExists) {
        indexProblems.add("missing: a keyed table needs its primary index file");
        return lines;
    }
    if (!facts.headerUsable) {
        return lines; // without the table's key layout the index cannot be judged
    }
    Bytes index;
    if (!ReadWholeFile(indexPath, index, error)) {
        indexProblems.add("cannot be read: " + error);
        return lines;
    }
    IndexFileCheck(index, facts, indexProblems).run();
    indexProblems.finish();
    return lines;
}

} // namespace velkaro::storage
