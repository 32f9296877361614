/*
 * Judges a whole table file: the header check lays the file out first, and if that succeeds the
 * blocks are walked by that layout. One walk follows the chain and its records, a second the free
 * list, and a last pass looks for blocks that neither walk reached. The passes share two sets of
 * block flags, so they must run in this order. What is wrong goes to the problem list, while the
 * block numbers, record counts and keys met on the way are gathered in TableFacts. For an
 * encrypted table the work ends after the file size.
 */
#include "data/storage/check/table_file_check.h"

#include "data/storage/check/block_places.h"
#include "data/storage/check/code_page_text.h"
#include "data/storage/check/file_layout.h"
#include "data/storage/check/table_header_check.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

namespace velkaro::storage::check {
namespace {

// The second half of the table-file check: the blocks, walked by the layout the header gave.
class TableBlocksCheck {
public:
    TableBlocksCheck(const ByteReader& table, const TableLayout& layout, ProblemList& problems, TableFacts& facts)
        : r_(table), layout_(layout), p_(problems), facts_(facts)
    {
    }

    void run()
    {
        // The block total at 0x0C is the header's own claim; the file size and both walks are
        // measured against it.
        blocks_ = BlockPlaces{layout_.headerSize, layout_.blockSize, r_.u16(0x0C)};
        // Keys are taken from the record only where the key fields lie inside it; when the
        // field sizes add up to more than the record size (reported with the header) they
        // would reach into the next record, or past the block.
        keysReadable_ = facts_.keyed && layout_.keyBytes <= layout_.recordSize;
        // The file size follows from header fields alone, so it is judged before the exit for
        // encrypted tables. For those, chainRead stays false and no chain or keys are handed on.
        CheckFileSize(r_, blocks_, p_);
        if (layout_.encrypted) {
            return;
        }
        checkChain();
        checkFreeList();
        checkAllBlocksAccounted();
    }

private:
    // At least 1, because the header check refuses a record size of 0 and one too large for a
    // block. The divisions by capacity() and by the record size rely on that.
    std::size_t capacity() const { return (layout_.blockSize - kBlockHeaderSize) / layout_.recordSize; }

    // Follows the next-block words from 0x0E until a 0, then holds the header's counts against
    // what it met. A block number that is not in the file or was met before ends the walk, so a
    // loop cannot keep it running: 1, 2, 1 stops at the second 1. What was gathered up to there
    // stays in facts_.
    void checkChain()
    {
        const std::uint16_t first = r_.u16(0x0E);
        const std::uint16_t last = r_.u16(0x10);
        const std::uint16_t inUse = r_.u16(0x0A);
        const std::uint32_t records = r_.u32(0x06);
        // One slot more than there are blocks, so that a block number, counted from 1, is the
        // index itself.
        inChain_.assign(blocks_.blocksTotal + 1, false);
        // Holds until the walk breaks off. With no first block the loop is skipped and this stays
        // true, so the header's counts are then compared with 0.
        facts_.chainRead = true;
        if (first == 0) {
            if (blocks_.blocksTotal > 0 && inUse > 0) {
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
        CodePageText text(layout_.codePage);
        if (!text.available()) {
            p_.note("header 0x6A: code page " + Num(layout_.codePage) + " is not known on this system; text values were not checked against it");
        }
        while (current != 0) {
            if (!blocks_.present(r_, current)) {
                p_.add("chain: block " + Num(current) + (previous ? " (named by block " + Num(previous) + ")" : std::string(" (named at 0x0E)")) +
                       " does not exist in the file");
                facts_.chainRead = false;
                break;
            }
            // The number comes straight from the file and is an index here, so present() must have
            // accepted it first.
            if (inChain_[current]) {
                p_.add("chain: block " + Num(current) + " appears twice (named again by block " + Num(previous) + ")");
                facts_.chainRead = false;
                break;
            }
            inChain_[current] = true;
            ++chainLength;
            const std::size_t base = blocks_.offset(current);
            const std::string where = "block " + Num(current);
            // For the first block previous is still 0, so its previous-block word must be 0 too.
            if (r_.u16(base + 2) != previous) {
                p_.add(where + ": previous-block word is " + Num(r_.u16(base + 2)) + ", the chain comes from " + Num(previous));
            }
            const std::size_t count = blockRecordCount(base, where);
            // An empty block passes only when it is the sole block, first in the chain and with no
            // next block.
            if (count == 0 && !(current == first && r_.u16(base) == 0 && chainLength == 1)) {
                p_.add(where + ": an empty block in a chain of several blocks");
            }
            ChainBlock info;
            info.number = current;
            info.records = count;
            for (std::size_t i = 0; i < count; ++i) {
                ++sequence;
                const std::size_t recordOffset = base + kBlockHeaderSize + i * layout_.recordSize;
                const std::string place = where + ", record " + Num(static_cast<long long>(i + 1)) + " (sequence " + Num(static_cast<long long>(sequence)) + ")";
                checkRecord(recordOffset, place, text);
                if (keysReadable_) {
                    Bytes key = r_.slice(recordOffset, layout_.keyBytes);
                    if (i == 0) {
                        info.firstKey = key;
                    }
                    // The sequence runs on across blocks, so a block's first key is compared with
                    // the last key of the block before. Keys are compared as stored, and an equal
                    // key fails just as a lower one does. The first record of the table has no
                    // predecessor.
                    if (sequence > 1 && !(lastKey < key)) {
                        p_.addRepeated(place + ": key is " + (key == lastKey ? "equal to" : "below") + " the key of the record before it" +
                                       (i == 0 ? " (the last record of the block before)" : ""));
                    }
                    // The list gets its copy before the next line moves the key away.
                    facts_.keys.push_back(key);
                    lastKey = std::move(key);
                }
            }
            // The count is limited to capacity(), so this end of the records cannot lie past the
            // end of the block.
            const std::size_t used = kBlockHeaderSize + count * layout_.recordSize;
            if (!r_.allZero(base + used, base + layout_.blockSize)) {
                p_.allowed(where + ": the bytes after its last record are not zero",
                           "The bytes after the last record are unused. Write them as zeros; a reader ignores them.");
            }
            recordCount += count;
            facts_.chain.push_back(std::move(info));
            previous = current;
            current = r_.u16(base);
        }
        // Totals from a walk that broke off say nothing about the header's counts, so they are
        // compared only after a complete one.
        if (facts_.chainRead) {
            if (records != recordCount) {
                p_.add("header 0x06: " + Num(records) + " records, the chain holds " + Num(static_cast<long long>(recordCount)));
            }
            if (inUse != chainLength) {
                p_.add("header 0x0A: " + Num(inUse) + " blocks in use, the chain has " + Num(static_cast<long long>(chainLength)));
            }
            // Rounded up: with 10 records to a block, 25 records give (25 + 9) / 10 = 3. If the
            // chain really ends at block 5, a header value of 3 is a note and a 4 is a problem.
            const std::size_t packedBlocks = (recordCount + capacity() - 1) / capacity();
            if (last != previous && last == packedBlocks) {
                p_.allowed("header 0x10: last block " + Num(last) + " is the block count if every block were full; the chain ends at block " + Num(previous),
                           "last block of the chain (one description: 'the block count if every block were full'; both agree for packed files)");
            } else if (last != previous) {
                p_.add("header 0x10: last block " + Num(last) + ", the chain ends at block " + Num(previous));
            }
        }
    }

    // The count of a block from its offset word, reported and limited to 0..capacity.
    std::size_t blockRecordCount(std::size_t base, const std::string& where)
    {
        // The word is signed and holds (count - 1) x record size. With records of 100 bytes, 200
        // means 3 records and -100 an empty block.
        const long offsetWord = r_.s16(base + 4);
        const long size = static_cast<long>(layout_.recordSize);
        // Both tests are needed. With records of 100 bytes, 150 fails on the remainder, but -200
        // leaves none and would give a count of -1, a huge number once unsigned; the first test
        // stops it.
        if (offsetWord < -size || (offsetWord + size) % size != 0) {
            p_.add(where + ": offset word " + Num(offsetWord) + " is not (count - 1) x record size " + Num(size));
            return 0;
        }
        const std::size_t count = static_cast<std::size_t>(offsetWord / size + 1);
        if (count > capacity()) {
            p_.add(where + ": offset word " + Num(offsetWord) + " gives " + Num(static_cast<long long>(count)) + " records, more than a block holds (" +
                   Num(static_cast<long long>(capacity())) + ")");
            return capacity();
        }
        return count;
    }

    // Checks the values of the record's fields. When the field sizes do not add up to the
    // record size nobody can say where a value lies, so only the key is looked at, and only
    // where it fits in the record; nothing past the record is ever read.
    void checkRecord(std::size_t recordOffset, const std::string& place, CodePageText& text)
    {
        // Starts true only where the key can be read, and any key field with a nonzero byte clears
        // it. Unkeyed tables therefore never get the blank-key problem.
        bool keyBlank = keysReadable_;
        const std::size_t fieldsToCheck = layout_.fieldsAddUp ? layout_.fields.size() : (keysReadable_ ? static_cast<std::size_t>(layout_.keyFields) : 0);
        for (std::size_t f = 0; f < fieldsToCheck; ++f) {
            const FieldLayout& field = layout_.fields[f];
            const std::uint8_t* value = r_.at(recordOffset + field.offset, field.bytes);
            if (field.offset + field.bytes > layout_.recordSize || !value) {
                break;
            }
            bool blank = std::all_of(value, value + field.bytes, [](std::uint8_t b) { return b == 0; });
            if (static_cast<int>(f) < layout_.keyFields && !blank) {
                keyBlank = false;
            }
            // All zero bytes mean a blank value in every type. It must be skipped before decoding:
            // a zero-filled number would turn into all one bits, a NaN, and a zero-filled
            // auto-increment into the lowest 32-bit integer.
            if (blank) {
                continue;
            }
            const std::string where = place + ", field " + field.name;
            switch (field.type) {
            case 0x01: { // alpha: zero-padded text of the code page
                // Text that fills the field has no zero; the length is then the whole field and no
                // padding is left to test.
                const std::size_t length = static_cast<std::size_t>(std::find(value, value + field.bytes, 0) - value);
                if (!std::all_of(value + length, value + field.bytes, [](std::uint8_t b) { return b == 0; })) {
                    p_.addRepeated(where + ": text is not padded with zeros after its end");
                }
                if (!text.valid(value, length)) {
                    p_.addRepeated(where + ": text holds a byte that is no character of code page " + Num(layout_.codePage));
                }
                break;
            }
            case 0x05:
            case 0x06: { // number, currency: SBE doubles
                std::uint64_t bits = 0;
                for (int i = 0; i < 8; ++i) {
                    bits = (bits << 8) | value[i];
                }
                // Tested on the stored bits, because it decodes to a finite value that the test
                // below would let through.
                if (bits == 0x7FFFFFFFFFFFFFFFull) {
                    p_.addRepeated(where + ": -0.0 is stored (a writer stores +0.0)");
                    break;
                }
                // Nonnegative numbers are stored with the sign bit set, negative ones with all
                // bits inverted. Stored 0xBFF0000000000000 becomes 0x3FF0000000000000, which is
                // 1.0; stored 0x400FFFFFFFFFFFFF becomes 0xBFF0000000000000, which is -1.0.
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
                // A day has 24 x 60 x 60 x 1000 = 86400000 ms, so the highest value accepted is
                // 86399999.
                if (ms < 0 || ms >= 86400000) {
                    p_.addRepeated(where + ": time of day " + Num(ms) + " ms is outside one day");
                }
                break;
            }
            case 0x16: {
                const std::int32_t number = DecodeInteger32(value);
                const std::uint32_t next = r_.u32(0x49);
                // Testing for values below 1 first keeps a negative number from being cast to a
                // large unsigned one. With a next value of 5, 4 passes and 5 is reported.
                if (number < 1 || static_cast<std::uint32_t>(number) >= next) {
                    p_.addRepeated(where + ": auto-increment value " + Num(number) + " is not below the next value " + Num(next) + " at 0x49");
                }
                break;
            }
            // The other types get no check of their value here.
            default:
                break;
            }
        }
        if (keyBlank) {
            p_.addRepeated(place + ": the key is blank");
        }
    }

    // Big-endian with the sign bit flipped, which makes the stored bytes sort in numeric order. 80
    // 00 00 01 gives 1 and 7F FF FF FF gives -1.
    static std::int32_t DecodeInteger32(const std::uint8_t* value)
    {
        const std::uint32_t raw = (static_cast<std::uint32_t>(value[0]) << 24) | (static_cast<std::uint32_t>(value[1]) << 16) |
                                  (static_cast<std::uint32_t>(value[2]) << 8) | value[3];
        return static_cast<std::int32_t>(raw ^ 0x80000000u);
    }

    // Walks from 0x4D through the same next-block word the chain uses, and stops at a number that
    // is not in the file or comes up twice. A block that is also in the chain is reported, but the
    // walk goes on from it.
    void checkFreeList()
    {
        inFreeList_.assign(blocks_.blocksTotal + 1, false);
        std::uint16_t current = r_.u16(0x4D);
        std::uint16_t previous = 0;
        while (current != 0) {
            const std::string namedBy = previous ? "free block " + Num(previous) : std::string("0x4D");
            if (!blocks_.present(r_, current)) {
                p_.add("free list: block " + Num(current) + " (named by " + namedBy + ") does not exist in the file");
                return;
            }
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
            const std::size_t base = blocks_.offset(current);
            // A free block written by our engine looks like an empty one: an offset word of minus
            // the record size is a count of 0. Other values are only noted.
            if (r_.u16(base + 2) != 0 || r_.s16(base + 4) != -static_cast<long>(layout_.recordSize)) {
                p_.allowed("free block " + Num(current) + ": previous word " + Num(r_.u16(base + 2)) + " and offset word " + Num(r_.s16(base + 4)) +
                               ", where our writer puts 0 and -" + Num(layout_.recordSize),
                           "The other words of a free block are not described.");
            }
            previous = current;
            current = r_.u16(base);
        }
    }

    void checkAllBlocksAccounted()
    {
        // After a broken chain, blocks behind the break would look lost although they may be
        // linked, so nothing is judged.
        if (!facts_.chainRead || inChain_.empty()) {
            return;
        }
        // Counts the whole blocks in the file, at most the header's total, which also keeps the
        // index inside both flag vectors. A header of 2048 bytes and blocks of 4096 in a file of
        // 12288 give 10240 / 4096 = 2. The size comparison keeps the unsigned subtraction from
        // wrapping.
        const std::size_t present = std::min<std::size_t>(blocks_.blocksTotal, r_.size() > layout_.headerSize ? (r_.size() - layout_.headerSize) / layout_.blockSize : 0);
        for (std::size_t block = 1; block <= present; ++block) {
            if (!inChain_[block] && !inFreeList_[block]) {
                p_.add("block " + Num(static_cast<long long>(block)) + " is neither in the chain nor in the free list");
            }
        }
    }

    // References to the caller's objects, which must outlive this one; CheckTableFile uses it as a
    // temporary.
    const ByteReader& r_;
    const TableLayout& layout_;
    ProblemList& p_;
    TableFacts& facts_;
    BlockPlaces blocks_;
    bool keysReadable_ = false;
    std::vector<bool> inChain_;
    std::vector<bool> inFreeList_;
};

} // namespace

// Returns facts even for a bad header; headerUsable and chainRead tell how much of them holds. The
// two are independent: the chain can be read although headerUsable is false, for example when the
// sort order name has no end.
TableFacts CheckTableFile(const FileImage& file, ProblemList& problems)
{
    const ByteReader table(file);
    TableLayout layout;
    TableFacts facts;
    if (CheckTableHeader(table, problems, layout, facts)) {
        TableBlocksCheck(table, layout, problems, facts).run();
    }
    return facts;
}

} // namespace velkaro::storage::check
