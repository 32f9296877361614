/*
 * Reads a table header in two steps and turns it into the layout by which the blocks are walked.
 * The fixed part gives sizes, version, counts and encryption; the variable part, whose place and
 * length depend on these, gives the fields, the names, the field numbers and the sort order. A
 * fault that leaves the layout unknown ends the check with false, while others are reported and
 * passed over so that one run finds as much as possible. TableFacts is filled on the way, and its
 * headerUsable is set only at the very end.
 */
#include "data/storage/check/table_header_check.h"

#include "data/storage/check/file_layout.h"
#include "data/storage/format/protection_format.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

namespace velkaro::storage::check {
namespace {

// Used for a single run: run() appends to the layout's field list, so the layout must come in
// empty.
class TableHeaderCheck {
public:
    TableHeaderCheck(const ByteReader& table, ProblemList& problems, TableLayout& layout, TableFacts& facts)
        : r_(table), p_(problems), layout_(layout), facts_(facts)
    {
    }

    bool run()
    {
        // The fixed part is read without further size tests, so the file must hold at least that
        // much.
        if (r_.size() < FixedHeaderEnd) {
            p_.add("the file has " + Num(static_cast<long long>(r_.size())) + " bytes, fewer than a table header needs (" +
                   Num(FixedHeaderEnd) + ")");
            return false;
        }
        return checkFixedHeader() && checkVariablePart();
    }

private:
    // The protection record of a table this program protected, at `at` after the field names.
    // What can be judged without the password is judged: the marker, the record's own words,
    // the key derivation costs; the blocks themselves are encrypted.
    bool checkProtectionRecord(std::size_t at, std::size_t headerEnd)
    {
        namespace pf = protection_format;
        // A record that would reach past the header becomes an empty one, which the size test
        // refuses before the marker is looked at. The result false means that what follows the
        // record cannot be placed; a record with wrong values still gives true.
        const Bytes record = at + pf::RecordLength <= headerEnd ? r_.slice(at, pf::RecordLength) : Bytes();
        if (record.size() != pf::RecordLength || !pf::StartsWithMarker(record.data(), record.size())) {
            p_.add("header 0x5C: the table is marked protected by this program, but no protection record follows "
                   "the field names at " + Hex(static_cast<unsigned>(at), 4));
            return false;
        }
        const std::string where = "the protection record at " + Hex(static_cast<unsigned>(at), 4);
        bool sound = true;
        // The remaining words are read by the layout of the known version, so a different version
        // ends the check of the record here.
        if (record[pf::VersionAt] != pf::Version) {
            p_.add(where + " has version " + Num(record[pf::VersionAt]) + ", which this program does not know");
            return false;
        }
        // The caller moves on by the constant length, not by this word, so a wrong value here does
        // not shift the fields behind the record.
        if (r_.u16(at + pf::LengthAt) != pf::RecordLength) {
            p_.add(where + " gives its length as " + Num(r_.u16(at + pf::LengthAt)) + ", not " + Num(pf::RecordLength));
            sound = false;
        }
        if (record[pf::KdfAt] != pf::KdfArgon2id13 || record[pf::CipherAt] != pf::CipherAes256Xts) {
            p_.add(where + " names an unknown key derivation or cipher");
            sound = false;
        }
        const std::uint32_t passes = r_.u32(at + pf::PassesAt);
        const std::uint32_t memory = r_.u32(at + pf::MemoryAt);
        if (passes < pf::MinPasses || passes > pf::MaxPasses || memory < pf::MinMemoryKiB || memory > pf::MaxMemoryKiB) {
            p_.add(where + " asks for " + Num(passes) + " passes over " + Num(memory)
                   + " KiB, outside what a reader accepts");
            sound = false;
        }
        // The note describes the protection, so it is given only when the record's own words
        // passed. Memory is shown in MiB where it divides evenly: 65536 KiB becomes 64 MiB, 1000
        // KiB stays as it is.
        if (sound) {
            const std::string amount = memory % 1024 == 0 ? Num(memory / 1024) + " MiB" : Num(memory) + " KiB";
            p_.note("the table is protected with a password (AES-256-XTS, its key from Argon2id, " + Num(passes)
                    + (passes == 1 ? " pass over " : " passes over ") + amount + "): checked without the password were the headers, "
                    "the protection record and the file sizes; the records, the block chain and the index entries "
                    "are encrypted and were not checked");
        }
        return true;
    }

    // Fills the layout from the fixed fields and returns false when no sensible layout can follow
    // from them. Flags and constants that do not affect the layout are reported without stopping.
    bool checkFixedHeader()
    {
        layout_.recordSize = r_.u16(0x00);
        layout_.headerSize = r_.u16(0x02);
        const std::uint8_t fileType = r_.u8(0x04);
        const std::uint8_t sizeCode = r_.u8(0x05);
        layout_.version = r_.u8(0x39);

        // The basic faults are collected first, so that a header with several of them has them all
        // reported before the check gives up.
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
        // Codes 1 to 32 give blocks of 1 KiB to 32 KiB. A code outside that range has already made
        // the header unusable, so its product is not used.
        layout_.blockSize = static_cast<std::size_t>(sizeCode) * 1024;
        if (layout_.version < 0x03 || layout_.version > 0x0C) {
            p_.add("header 0x39: format version " + Hex(layout_.version, 2) + " is unknown");
            usable = false;
        }
        if (layout_.headerSize < FixedHeaderEnd) {
            p_.add("header 0x02: header size " + Num(layout_.headerSize) + " is smaller than the fixed header");
            usable = false;
        }
        if (layout_.recordSize == 0) {
            p_.add("header 0x00: record size is 0");
            usable = false;
        }
        if (!usable) {
            return false;
        }
        // Versions from 5 on have a longer fixed part. It moves the start of the variable part and
        // the place of the encryption word, and brings the code page and the version words.
        layout_.extended = layout_.version >= 0x05;
        // The fields of the extension, such as 0x5C and 0x6A, are read further down and need this
        // size test first.
        if (r_.size() < (layout_.extended ? ExtendedHeaderEnd : FixedHeaderEnd)) {
            p_.add("the file ends inside the header extension");
            return false;
        }
        // The count is taken from the low byte alone; a nonzero high byte is reported but does not
        // enter it.
        layout_.fieldCount = r_.u8(0x21);
        layout_.keyFields = r_.u8(0x23);
        if (r_.u8(0x22) != 0) {
            p_.add("header 0x22: high byte of the field count is " + Num(r_.u8(0x22)) + ", not 0");
        }
        if (r_.u8(0x24) != 0) {
            p_.add("header 0x24: high byte of the key field count is " + Num(r_.u8(0x24)) + ", not 0");
        }
        // Must come before the key field count is clamped: with no fields the upper bound would be
        // 0, below the lower bound of 1.
        if (layout_.fieldCount == 0) {
            p_.add("header 0x21: the table has no fields");
            return false;
        }
        if (facts_.keyed) {
            if (layout_.keyFields < 1 || layout_.keyFields > MaxKeyFields || layout_.keyFields > layout_.fieldCount) {
                p_.add("header 0x23: key field count " + Num(layout_.keyFields) + " is not in 1.." +
                       Num(std::min(MaxKeyFields, layout_.fieldCount)) + " for a keyed table");
                // Brought into range so that the check can go on with a usable key; a count of 0
                // becomes 1.
                layout_.keyFields = std::clamp(layout_.keyFields, 1, std::min(MaxKeyFields, layout_.fieldCount));
            }
        } else if (layout_.keyFields != 0) {
            p_.add("header 0x23: an unkeyed table has key field count " + Num(layout_.keyFields) + ", not 0");
            // Set to 0 so that the key size summed up later is 0 as well.
            layout_.keyFields = 0;
        }
        // The block size is at least 1024 here, so the subtraction cannot wrap. Passing this test
        // means that at least one record fits in a block, which the block walk divides by.
        if (layout_.recordSize > layout_.blockSize - BlockHeaderSize) {
            p_.add("header 0x00: record size " + Num(layout_.recordSize) + " does not fit in a block of " + Num(static_cast<long long>(layout_.blockSize)));
            return false;
        }

        // Encryption, write protection and the constants.
        if (layout_.extended) {
            // The constants are notes: the engine's next change of the table writes them right.
            if (r_.u32(0x25) != 0xFF00FF00u) {
                p_.note("header 0x25: " + Hex(r_.u32(0x25), 8) + " where version 4 and later files hold 0xFF00FF00; the next change writes it");
            }
            layout_.encrypted = r_.u32(0x5C) != 0;
        } else {
            // In the older versions 0x25 holds the encryption word itself, so there is no constant
            // to compare it with.
            layout_.encrypted = r_.u32(0x25) != 0;
        }
        layout_.protectedHere = layout_.extended && r_.u32(0x5C) == protection_format::ProtectedWord;
        facts_.encrypted = layout_.encrypted;
        // A table with this program's own protection is no problem; it gets a note once its
        // protection record has been read.
        if (layout_.encrypted && !layout_.protectedHere) {
            p_.add("the table is encrypted; its blocks cannot be checked");
        }
        if (r_.u8(0x3E) != 0x0F || r_.u8(0x3F) != 0x1F) {
            p_.note("header 0x3E: " + Hex(r_.u8(0x3E), 2) + " " + Hex(r_.u8(0x3F), 2) + " where table files hold 0F 1F; the next change writes them");
        }
        if (r_.u8(0x56) != 0x20) {
            p_.note("header 0x56: " + Hex(r_.u8(0x56), 2) + " where table files hold 0x20; the next change writes it");
        }
        if (r_.u8(0x14) != 0) {
            p_.add("header 0x14: the rebuild-required flag is set");
        }
        if (r_.u8(0x2A) != 0) {
            p_.add("header 0x2A: the second rebuild-required flag is set");
        }
        // Unlike the two rebuild flags above, this one concerns the index, which is compared with
        // the table anyway, so it is only a note.
        if (r_.u8(0x4F) != 0) {
            p_.allowed("header 0x4F: the index-update-required flag is set; the index is checked against the table all the same, and the next change clears it",
                       "A nonzero flag at 0x4F means the .px may be stale.");
        }
        if (r_.u8(0x15) != 0) {
            p_.add("header 0x15: referenced field number " + Num(r_.u8(0x15)) + " in a table file, not 0");
        }
        if (r_.u16(0x3A) != r_.u16(0x0C)) {
            p_.allowed("header 0x3A: maximum blocks " + Num(r_.u16(0x3A)) + " differs from the block total " + Num(r_.u16(0x0C)) + " at 0x0C",
                       "maximum blocks; usually equal to 0x0C");
        }
        // These facts are set before the variable part is read, so they are filled even when
        // headerUsable stays false.
        facts_.sortOrder = r_.u8(0x29);
        facts_.version = layout_.version;
        if (layout_.extended) {
            // Both words repeat the version below a high byte of 1: version 0x0C needs 0x010C.
            const std::uint16_t versionWord = static_cast<std::uint16_t>(0x0100 | layout_.version);
            if (r_.u16(0x58) != versionWord) {
                p_.add("header 0x58: version word " + Hex(r_.u16(0x58), 4) + " does not match version " + Hex(layout_.version, 2) + " (" + Hex(versionWord, 4) + ")");
            }
            if (r_.u16(0x5A) != versionWord) {
                p_.add("header 0x5A: version word " + Hex(r_.u16(0x5A), 4) + " does not match version " + Hex(layout_.version, 2) + " (" + Hex(versionWord, 4) + ")");
            }
            if (r_.u16(0x64) != layout_.fieldCount + 1) {
                p_.add("header 0x64: next field identifier " + Num(r_.u16(0x64)) + ", not the field count + 1 (" + Num(layout_.fieldCount + 1) + ")");
            }
            layout_.codePage = r_.u16(0x6A);
            if (layout_.codePage == 0) {
                p_.add("header 0x6A: no code page");
            }
        } else {
            // For the versions without the extension no code page is read from the header; their
            // text is checked against 437.
            layout_.codePage = 437;
        }
        return true;
    }

    // The field descriptors, names, field numbers and sort order name.
    bool checkVariablePart()
    {
        // Each field takes 6 bytes from here on: 2 for its descriptor and 4 that are not looked
        // at. With one further slot they lead up to the table name.
        const std::size_t start = layout_.extended ? ExtendedHeaderEnd : FixedHeaderEnd;
        const std::size_t n = static_cast<std::size_t>(layout_.fieldCount);
        // In a file cut off inside its header the end of the file is the limit, so no name is
        // searched for beyond it.
        const std::size_t headerEnd = std::min<std::size_t>(layout_.headerSize, r_.size());
        if (start + 6 * n + SlotSize > headerEnd) {
            p_.add("the field descriptors of " + Num(layout_.fieldCount) + " fields do not fit in the header");
            return false;
        }
        std::size_t offset = 0;
        bool typesKnown = true;
        for (std::size_t i = 0; i < n; ++i) {
            FieldLayout field;
            field.type = r_.u8(start + 2 * i);
            field.sizeByte = r_.u8(start + 2 * i + 1);
            const TypeRule* rule = FindTypeRule(field.type);
            const std::string where = "field " + Num(static_cast<long long>(i + 1)) + " (descriptor at " + Hex(static_cast<unsigned>(start + 2 * i), 4) + ")";
            if (!rule) {
                p_.add(where + ": unknown field type " + Hex(field.type, 2));
                typesKnown = false;
                // A provisional size that lets the loop go on and report the remaining
                // descriptors; the check gives up after it.
                field.bytes = field.sizeByte;
            } else {
                if (field.sizeByte < rule->minSizeByte || field.sizeByte > rule->maxSizeByte) {
                    p_.add(where + ": size byte " + Num(field.sizeByte) + " is not allowed for type " + std::string(1, rule->letter));
                }
                // Types with a fixed size ignore the size byte; for the others it is the number of
                // bytes in the record.
                field.bytes = rule->fixedBytes ? static_cast<std::size_t>(rule->fixedBytes) : field.sizeByte;
            }
            // Fields lie in the record without gaps: sizes 10, 8 and 4 give offsets 0, 10 and 18,
            // and a record size of 22.
            field.offset = offset;
            offset += field.bytes;
            layout_.fields.push_back(field);
        }
        // Decides how far the block walk may go: when false, it looks at no more than the key
        // fields of a record.
        layout_.fieldsAddUp = offset == layout_.recordSize;
        if (!layout_.fieldsAddUp) {
            p_.add("header 0x00: record size " + Num(layout_.recordSize) + " is not the sum of the field sizes (" + Num(static_cast<long long>(offset)) +
                   "); the records' values are not checked, only their keys where they fit in the record");
        }
        if (!typesKnown) {
            return false; // records cannot be laid out without every field's size
        }
        // The key fields are the first fields of the record, so the key is simply its first
        // keyBytes bytes.
        layout_.keyBytes = 0;
        for (int i = 0; i < layout_.keyFields; ++i) {
            layout_.keyBytes += layout_.fields[static_cast<std::size_t>(i)].bytes;
            if (IsBlobType(layout_.fields[static_cast<std::size_t>(i)].type)) {
                p_.add("field " + Num(i + 1) + ": a blob field cannot be a key field");
            }
        }
        // Keys that do not fit in a record cannot be compared with the index's.
        const bool keysFit = layout_.keyBytes <= layout_.recordSize;
        // Not a reason to stop: the chain can still be followed, but headerUsable will be false.
        if (!keysFit) {
            p_.add("the key fields take " + Num(static_cast<long long>(layout_.keyBytes)) + " bytes, more than the record size " + Num(layout_.recordSize));
        }

        // Table name: 79 bytes up to version 5, 261 or 271 in version 7; take the length after
        // which n plausible field names follow.
        const std::size_t nameStart = start + 6 * n + SlotSize;
        std::vector<std::size_t> lengths = {ClassicTableNameSize};
        if (layout_.version == 0x0C) {
            lengths = {261, 271};
        }
        std::size_t namesStart = 0;
        std::vector<std::string> names;
        // The first length that yields n names wins. If a short table name in 271 bytes is tried
        // as 261, the names would start in its zero padding; the first one is empty, the attempt
        // fails and 271 is tried.
        for (std::size_t length : lengths) {
            std::vector<std::string> candidate;
            std::size_t at = nameStart + length;
            for (std::size_t i = 0; i < n; ++i) {
                auto name = r_.cString(at, headerEnd);
                // A name over the format's own limit is still taken here, so that it can be
                // reported by name further down instead of making the layout fail.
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
        // Without the names the place of everything behind them is unknown.
        if (names.size() != n) {
            p_.add("the header does not hold " + Num(layout_.fieldCount) + " field names after the table name");
            return false;
        }
        const std::size_t tableNameLength = namesStart - nameStart;
        // The search ends where the field names start, so a missing zero cannot make the first
        // field name part of the table name.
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
            // The record checks use this name to say where a bad value lies.
            layout_.fields[i].name = name;
            const std::string where = "field " + Num(static_cast<long long>(i + 1)) + " name \"" + name + "\"";
            if (name.size() > MaxFieldNameLength) {
                p_.add(where + " is longer than " + Num(MaxFieldNameLength) + " characters");
            }
            // The name has a first character, since the search above refused empty names.
            if (name.front() == ' ') {
                p_.add(where + " starts with a blank");
            }
            std::string folded = name;
            // Folds a to z alone, independent of the locale: Price and PRICE count as the same
            // name, while other bytes must match exactly.
            std::transform(folded.begin(), folded.end(), folded.begin(), [](char c) {
                return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            });
            if (!seen.insert(folded).second) {
                p_.add(where + " repeats the name of an earlier field");
            }
            // Steps over the name and its zero, so that after the loop this is the first byte
            // behind the last name.
            at += name.size() + 1;
        }
        if (layout_.protectedHere) {
            // True although the record is bad: the file size can still be checked, and the block
            // check stops there for an encrypted table. headerUsable stays false.
            if (!checkProtectionRecord(at, headerEnd)) {
                return true;
            }
            at += protection_format::RecordLength;
        } else if (layout_.encrypted) {
            return true; // the encryption data's size is unsettled; the rest cannot be placed
        }
        if (at + 2 * n > headerEnd) {
            p_.add("the field numbers do not fit in the header");
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            // The numbers count from 1. They are only noted, since the fields are laid out by
            // their descriptors and not by these.
            if (r_.u16(at + 2 * i) != i + 1) {
                p_.allowed("field number " + Num(static_cast<long long>(i + 1)) + " at " + Hex(static_cast<unsigned>(at + 2 * i), 4) + " is " + Num(r_.u16(at + 2 * i)),
                           "In a table file the field-number array holds the numbers 1..n. Changing them had no visible effect in experiments.");
            }
        }
        at += 2 * n;
        auto sortName = r_.cString(at, headerEnd);
        if (!sortName) {
            p_.add("the sort order name at " + Hex(static_cast<unsigned>(at), 4) + " has no terminating zero inside the header");
            // The blocks do not depend on this name, so they are still walked; headerUsable stays
            // false.
            return true;
        }
        const std::uint8_t sortCode = r_.u8(0x29);
        // Only two of the codes have a name to compare with; for the others any name that is not
        // empty passes.
        if (sortName->empty()) {
            p_.add("the sort order name at " + Hex(static_cast<unsigned>(at), 4) + " is empty");
        } else if ((sortCode == 0x00 && *sortName != "ascii") || (sortCode == 0xB7 && *sortName != "intl")) {
            p_.add("sort order code " + Hex(sortCode, 2) + " at 0x29 does not match the sort order name \"" + *sortName + "\"");
        }
        static constexpr std::uint8_t SortCodes[] = {0x00, 0xB7, 0x82, 0xE6, 0xF0, 0x5D};
        if (std::find(std::begin(SortCodes), std::end(SortCodes), sortCode) == std::end(SortCodes)) {
            p_.add("header 0x29: sort order code " + Hex(sortCode, 2) + " is unknown");
        }
        // Past the name and its zero; what is left of the header should be zero fill.
        at += sortName->size() + 1;
        if (!r_.allZero(at, layout_.headerSize)) {
            p_.allowed("the header is not zero between the end of its variable part (" + Hex(static_cast<unsigned>(at), 4) + ") and the header size (" +
                           Hex(layout_.headerSize, 4) + ")",
                       "What follows the sort order name in a table file is not described.");
        }
        // Reached only when the whole header could be placed. Keys larger than the record still
        // withhold headerUsable, because they cannot be compared with those of the index.
        facts_.headerUsable = keysFit;
        facts_.protectedHere = layout_.protectedHere;
        facts_.keyFields = layout_.keyFields;
        facts_.keyBytes = layout_.keyBytes;
        // Two bytes for each key field, type and size byte, as they stand in the header; empty for
        // an unkeyed table.
        facts_.keyDescriptors = r_.slice(start, 2 * static_cast<std::size_t>(layout_.keyFields));
        return true;
    }


    const ByteReader& r_;
    ProblemList& p_;
    // The layout serves the block walk that follows, while the facts go back to the caller of the
    // whole file check.
    TableLayout& layout_;
    TableFacts& facts_;
};

} // namespace

// False means that the blocks cannot be walked. True promises no more than that they can:
// facts.headerUsable may still be false, so a caller that needs the key facts has to test it as
// well.
bool CheckTableHeader(const ByteReader& table, ProblemList& problems, TableLayout& layout, TableFacts& facts)
{
    return TableHeaderCheck(table, problems, layout, facts).run();
}

} // namespace velkaro::storage::check
