/*
 * Checks a primary index file against its own header and against the facts already gathered from
 * its table, and reports what differs. The header comes first and also yields the entry size and
 * block layout that the later steps need. The tree is then walked level by level from the root,
 * its level-1 entries are held against the table's block chain, and the free list is followed. The
 * tree walk and the free list mark blocks in one shared bitmap, so a block still unmarked at the
 * end belongs to neither.
 */
#include "data/storage/check/index_file_check.h"

#include "data/storage/check/block_places.h"
#include "data/storage/check/file_layout.h"
#include "data/storage/format/protection_format.h"

#include <algorithm>
#include <string>

namespace velkaro::storage::check {
namespace {

// One object serves one file. run fills in the sizes and the bitmap, and the private steps read
// them, so they cannot be called before it.
class IndexFileCheck {
public:
    IndexFileCheck(const FileImage& file, const TableFacts& table, ProblemList& problems) : r_(file), t_(table), p_(problems) {}

    // A header difference that leaves the block positions computable is reported and the check
    // goes on, so one run lists as much as it can. It stops early where the blocks cannot be
    // located or their entries cannot be read.
    void run()
    {
        const std::size_t k = static_cast<std::size_t>(t_.keyFields);
        // With one key field the header needs 0x58 + 2 + 4 + 79 = 173 bytes. A shorter file is
        // given up here, because the header reads below reach up to that end.
        const std::size_t headerEnd = FixedHeaderEnd + 2 * k + SlotSize + ClassicTableNameSize;
        if (r_.size() < headerEnd) {
            p_.add("the file has " + Num(static_cast<long long>(r_.size())) + " bytes, fewer than its header needs (" + Num(static_cast<long long>(headerEnd)) + ")");
            return;
        }
        // Taken from the table's key length and not from the index's own word at 0x00, so a wrong
        // word there is one reported problem and does not misplace the entries read later.
        entrySize_ = t_.keyBytes + IndexEntryTail;
        blocks_.headerSize = r_.u16(0x02);
        const std::uint8_t sizeCode = r_.u8(0x05);
        if (r_.u16(0x00) != entrySize_) {
            p_.add("header 0x00: entry size " + Num(r_.u16(0x00)) + ", not key bytes + 6 (" + Num(static_cast<long long>(entrySize_)) + ")");
        }
        if (r_.u8(0x04) != 1) {
            p_.add("header 0x04: file type " + Num(r_.u8(0x04)) + ", not 1 (primary index)");
        }
        // The count is one byte and the byte after it must be zero. The message prints both as one
        // word, so a stray second byte shows in the number.
        if (r_.u8(0x21) != k || r_.u8(0x22) != 0) {
            p_.add("header 0x21: key field count " + Num(r_.u16(0x21)) + ", the table has " + Num(static_cast<long long>(k)));
        }
        if (r_.u16(0x23) != 0) {
            p_.add("header 0x23: " + Num(r_.u16(0x23)) + ", not 0");
        }
        // Which value is right at 0x25 depends on the table: the fixed protected word if it is
        // protected here, zero if not.
        if (t_.protectedHere) {
            if (r_.u32(0x25) != protection_format::ProtectedWord) {
                p_.add("header 0x25: " + Hex(r_.u32(0x25), 8) + " where the index of a protected table holds "
                       + Hex(protection_format::ProtectedWord, 8));
            }
        } else if (r_.u32(0x25) != 0) {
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
        if (r_.slice(FixedHeaderEnd, 2 * k) != t_.keyDescriptors) {
            p_.add("header 0x58: the key field descriptors differ from the table's");
        }
        const std::size_t nameStart = FixedHeaderEnd + 2 * k + SlotSize;
        // The padding test starts at the terminating zero itself: a two-letter name needs zeros in
        // the remaining 77 of the 79 bytes.
        auto name = r_.cString(nameStart, nameStart + ClassicTableNameSize);
        if (!name || name->empty()) {
            p_.add("the index name at " + Hex(static_cast<unsigned>(nameStart), 4) + " is empty or has no terminating zero");
        } else if (!r_.allZero(nameStart + name->size(), nameStart + ClassicTableNameSize)) {
            p_.add("the index name at " + Hex(static_cast<unsigned>(nameStart), 4) + " is not padded with zeros");
        }
        // Cleared by the two values that place the blocks. Both are judged before giving up, so a
        // file with a bad header size and a bad block size code gets both reports.
        bool usable = true;
        if (blocks_.headerSize < headerEnd) {
            p_.add("header 0x02: header size " + Num(blocks_.headerSize) + " is smaller than the header (" + Num(static_cast<long long>(headerEnd)) + ")");
            usable = false;
        } else if (!r_.allZero(headerEnd, blocks_.headerSize)) {
            p_.add("the header is not zero between the end of its variable part (" + Hex(static_cast<unsigned>(headerEnd), 4) + ") and the header size");
        }
        if (sizeCode < 1 || sizeCode > 32) {
            p_.add("header 0x05: block size code " + Num(sizeCode) + " is outside 1..32");
            usable = false;
        }
        blocks_.blockSize = static_cast<std::size_t>(sizeCode) * 1024;
        blocks_.blocksTotal = r_.u16(0x0C);
        // The flag has to be tested first: with a size code of 0 the subtraction would wrap round
        // to a huge number and the entry size would pass. Beyond this point a block has room for
        // at least one entry.
        if (!usable || entrySize_ > blocks_.blockSize - BlockHeaderSize) {
            return;
        }
        CheckFileSize(r_, blocks_, p_);
        if (t_.encrypted) {
            return; // the entries are encrypted like the table's blocks
        }
        // Block numbers start at 1 and index the bitmap directly, hence the extra element. The
        // tree must be walked before the free list, which looks here for blocks the tree already
        // holds, and the loop below needs the marks of both.
        used_.assign(blocks_.blocksTotal + 1, false);
        checkTree();
        checkFreeList();
        for (std::size_t block = 1; block <= blocks_.blocksTotal; ++block) {
            if (blocks_.present(r_, block) && !used_[block]) {
                p_.add("index block " + Num(static_cast<long long>(block)) + " is neither in the index nor in the free list");
            }
        }
    }

private:
    // A block waiting to be visited, with what the entry that names it claims about it.
    struct Expected {
        std::uint16_t block;
        Bytes key;                   // the parent entry's key (empty for the root)
        std::uint32_t statistic = 0; // the parent entry's statistic
        bool hasParent = false;
    };
    // An entry of the lowest level names a block of the table, not of the index, and its statistic
    // is that block's record count.
    struct LevelOneEntry {
        Bytes key;
        std::uint16_t block;
        std::uint16_t statistic;
    };

    // Whole entries that fit after the block header. With a 10-byte key an entry takes 16 bytes,
    // so a 2048-byte block holds 2042 / 16 = 127 of them and 10 bytes stay over.
    std::size_t capacity() const { return (blocks_.blockSize - BlockHeaderSize) / entrySize_; }

    void checkTree()
    {
        const std::uint16_t root = r_.u16(0x1E);
        const int levels = r_.u8(0x20);
        const std::uint32_t entriesHeader = r_.u32(0x06);
        // A table is empty in two forms: with no chain at all, or with a single block that has no
        // records. An index without a root is accepted for both.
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
        // Tested here for the root and further down for each child, so that the walk takes no
        // offset of a block the file lacks.
        if (!blocks_.present(r_, root)) {
            p_.add("header 0x1E: root block " + Num(root) + " does not exist in the file");
            return;
        }
        if (levels > MaxIndexLevels) {
            p_.add("header 0x20: " + Num(levels) + " levels is implausible");
            return;
        }
        // Holds the blocks of one level from left to right. Reading them fills next with the
        // blocks of the level below, in the order of the entries, and next takes its place at the
        // end of the round.
        std::vector<Expected> current = {{root, {}, 0, false}};
        std::vector<LevelOneEntry> levelOne;
        std::size_t totalEntries = 0;
        std::size_t treeBlocks = 0;
        std::size_t highestBlock = 0;
        std::uint16_t firstLevelOneBlock = 0;
        std::uint16_t lastLevelOneBlock = 0;
        for (int level = levels; level >= 1; --level) {
            std::vector<Expected> next;
            // Kept across the blocks of a level and reset between levels: keys must rise along the
            // whole level, so the first key of a block is also compared with the last key of the
            // block to its left.
            Bytes lastKey;
            bool haveKey = false;
            for (std::size_t i = 0; i < current.size(); ++i) {
                const Expected& expected = current[i];
                const std::size_t base = blocks_.offset(expected.block);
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
                // The neighbours follow from the parent level. If the entries above name blocks 2,
                // 5 and 3, block 5 must have previous 2 and next 3, block 2 has previous 0, and
                // block 3 has next 0.
                const std::uint16_t wantPrevious = i > 0 ? current[i - 1].block : 0;
                const std::uint16_t wantNext = i + 1 < current.size() ? current[i + 1].block : 0;
                if (r_.u16(base + 2) != wantPrevious || r_.u16(base) != wantNext) {
                    p_.add(where + ": chain words next " + Num(r_.u16(base)) + ", previous " + Num(r_.u16(base + 2)) + "; its level has next " +
                           Num(wantNext) + ", previous " + Num(wantPrevious));
                }
                // The word is the offset of the last entry counted from the first, so 0 means one
                // entry, and 32 with 16-byte entries means 32 / 16 + 1 = 3. A negative word would
                // mean an empty block, which the index may not have.
                const long offsetWord = r_.s16(base + 4);
                const long size = static_cast<long>(entrySize_);
                if (offsetWord < 0 || offsetWord % size != 0) {
                    p_.add(where + ": offset word " + Num(offsetWord) + " does not give one or more entries");
                    continue;
                }
                std::size_t count = static_cast<std::size_t>(offsetWord / size + 1);
                // Cut down to the capacity after the report, so that the loop below stays inside
                // this block and its readable entries are still checked.
                if (count > capacity()) {
                    p_.add(where + ": offset word gives " + Num(static_cast<long long>(count)) + " entries, more than a block holds (" + Num(static_cast<long long>(capacity())) + ")");
                    count = capacity();
                }
                if (!r_.allZero(base + BlockHeaderSize + count * entrySize_, base + blocks_.blockSize)) {
                    p_.allowed(where + ": the bytes after its last entry are not zero (index blocks are laid out as data blocks)",
                               "The bytes after the last record are unused. Write them as zeros; a reader ignores them.");
                }
                totalEntries += count;
                std::uint32_t sum = 0;
                for (std::size_t e = 0; e < count; ++e) {
                    const std::size_t at = base + BlockHeaderSize + e * entrySize_;
                    const std::string place = where + ", entry " + Num(static_cast<long long>(e + 1));
                    Bytes key = r_.slice(at, t_.keyBytes);
                    const std::uint16_t block = r_.sbe16(at + t_.keyBytes);
                    const std::uint16_t statistic = r_.sbe16(at + t_.keyBytes + 2);
                    sum += statistic;
                    if (r_.u16(at + t_.keyBytes + 4) != 0 && !unknownWordNoted_) {
                        p_.allowed(place + ": the last word holds " + Hex(r_.u8(at + t_.keyBytes + 4), 2) + " " + Hex(r_.u8(at + t_.keyBytes + 5), 2) +
                                       ", not 00 00 as our writer puts it",
                                   "unknown, \"usually zero\" (whether the raw bytes or the decoded value is meant is not said; we write `00 00`)");
                        unknownWordNoted_ = true; // once for the file, not for every entry
                    }
                    // The root is named by the header and not by an entry, so it has no key to
                    // compare.
                    if (e == 0 && expected.hasParent && key != expected.key) {
                        p_.addRepeated(where + ": its first key differs from the key of the entry that names it");
                    }
                    // Equal keys fail as well, so a duplicate is reported like a key out of order.
                    if (haveKey && !(lastKey < key)) {
                        p_.addRepeated(place + ": key is not above the key of the entry before it");
                    }
                    // Copied before the key is moved into one of the two lists below; in the other
                    // order the next comparison would see a moved-from key.
                    lastKey = key;
                    haveKey = true;
                    if (level > 1) {
                        if (!blocks_.present(r_, block)) {
                            // The bitmap marks a block only when it is visited. A child that two
                            // entries of this level name is not marked yet and is found in next
                            // instead, so both places are searched.
                            p_.addRepeated(place + ": names index block " + Num(block) + ", which does not exist");
                        } else if (used_[block] || std::any_of(next.begin(), next.end(), [&](const Expected& x) { return x.block == block; })) {
                            p_.addRepeated(place + ": names index block " + Num(block) + ", which is named twice");
                        } else {
                            next.push_back({block, std::move(key), statistic, true});
                        }
                    } else {
                        // The block number belongs to the table file here, so it is not looked up
                        // among the index blocks; compareWithTable judges it.
                        levelOne.push_back({std::move(key), block, statistic});
                    }
                }
                // A parent's statistic is the sum over its child: entries with 10, 12 and 8 need
                // 30 in the entry above. At level 1 these are record counts, so each higher level
                // carries them upward.
                if (expected.hasParent && sum != expected.statistic) {
                    p_.addRepeated(where + ": its statistics add up to " + Num(sum) + ", the entry that names it says " + Num(expected.statistic));
                }
            }
            current = std::move(next);
        }
        compareWithTable(levelOne);
        // The header counts the entries of all levels together, not just those of level 1.
        if (entriesHeader != totalEntries) {
            p_.add("header 0x06: " + Num(entriesHeader) + " entries, the index holds " + Num(static_cast<long long>(totalEntries)));
        }
        const std::uint16_t last = r_.u16(0x10);
        // Two readings of the last block are accepted: the highest block number in the tree or,
        // with more than one level, the last block of level 1. With level-1 blocks 1, 3, 2 and
        // root 4, both 4 and 2 pass. An accepted value is handed on as the expected one, so the
        // comparison in checkOwnCounts holds; otherwise the message names the highest block.
        const bool lastOk = last == highestBlock || (levels > 1 && last == lastLevelOneBlock);
        checkOwnCounts(treeBlocks, firstLevelOneBlock, lastOk ? last : static_cast<std::uint16_t>(highestBlock));
    }

    // The index header's own block counts against the blocks the tree uses.
    void checkOwnCounts(std::size_t treeBlocks, std::uint16_t first, std::uint16_t last)
    {
        // Blocks on the free list are not part of this number.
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
        // The key of this entry is not compared, since an empty block has no first record to take
        // it from.
        if (chain.size() == 1 && chain[0].records == 0 && levelOne.size() == 1 && levelOne[0].block == chain[0].number && levelOne[0].statistic == 0) {
            return; // an empty block 1 with its one entry
        }
        if (levelOne.size() != chain.size()) {
            p_.add("level 1 has " + Num(static_cast<long long>(levelOne.size())) + " entries, the table's chain has " + Num(static_cast<long long>(chain.size())) + " blocks");
        }
        // Only the common part is compared; a difference in length has been reported above.
        for (std::size_t i = 0; i < std::min(levelOne.size(), chain.size()); ++i) {
            const std::string place = "level-1 entry " + Num(static_cast<long long>(i + 1));
            if (levelOne[i].block != chain[i].number) {
                p_.addRepeated(place + ": names table block " + Num(levelOne[i].block) + ", the chain has block " + Num(chain[i].number) + " there");
                // Key and statistic would be held against the wrong block. One entry missing in
                // the middle shifts those after it, which is why these reports go through the
                // capped list.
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

    // Free blocks are linked through the next word at their start, beginning with the block named
    // at 0x4D and ending with 0.
    void checkFreeList()
    {
        std::uint16_t current = r_.u16(0x4D);
        // Separate from the shared bitmap, so that a block met twice in this list can be told from
        // one that the tree also uses.
        std::vector<bool> free(blocks_.blocksTotal + 1, false);
        while (current != 0) {
            if (!blocks_.present(r_, current)) {
                p_.add("free list: index block " + Num(current) + " does not exist in the file");
                return;
            }
            // Going on from a repeated block would follow the same links for ever. A block that is
            // also in the tree is reported below without stopping.
            if (free[current]) {
                p_.add("free list: index block " + Num(current) + " appears twice");
                return;
            }
            if (used_[current]) {
                p_.add("free list: index block " + Num(current) + " is also in the index");
            }
            free[current] = true;
            used_[current] = true;
            current = r_.u16(blocks_.offset(current));
        }
    }

    ByteReader r_;
    const TableFacts& t_;
    ProblemList& p_;
    // Zero until run sets it; capacity divides by it.
    std::size_t entrySize_ = 0;
    BlockPlaces blocks_;
    // Indexed by block number and set by both the tree walk and the free list.
    std::vector<bool> used_;
    bool unknownWordNoted_ = false;
};

} // namespace

void CheckIndexFile(const FileImage& file, const TableFacts& table, ProblemList& problems)
{
    IndexFileCheck(file, table, problems).run();
}

} // namespace velkaro::storage::check
