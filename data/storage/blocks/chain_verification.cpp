/*
 * Checks a table's blocks against its header and its chain at three depths: a full walk of the
 * chain and the free list, a comparison of an existing summary with the header before a change,
 * and a check of one block as it is loaded. Problems are gathered as sentences and returned
 * together as one TableDamaged status, so a single run can report several; a failed system call
 * returns at once instead. The full walk can fill a ChainSummary on the way, which the other two
 * checks take as their measure.
 */
#include "data/storage/blocks/chain_verification.h"

#include "data/storage/blocks/chunked_blocks.h"
#include "data/storage/layout/table_format.h"

#include <cstring>
#include "data/storage/layout/value_encoding.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace velkaro::storage {

namespace {

// The sentences of what was found; the first few are told, then how many more there are.
class Findings {
public:
    static constexpr std::size_t SentencesTold = 5;

    void add(std::string sentence)
    {
        if (sentences_.size() < SentencesTold)
            sentences_.push_back(std::move(sentence));
        // Counts the sentences that were not kept too: after seven findings, five are told and
        // damage() adds "2 further problems found."
        ++count_;
    }
    bool empty() const { return count_ == 0; }

    Status damage(const TableFiles& files) const
    {
        Status status = files.failure(Result::TableDamaged);
        for (const std::string& sentence : sentences_)
            status.addDetail(sentence);
        if (count_ > sentences_.size()) {
            const std::size_t more = count_ - sentences_.size();
            status.addDetail(std::to_string(more) + " further problem" + (more == 1 ? "" : "s") + " found.");
        }
        return status;
    }

private:
    std::vector<std::string> sentences_;
    std::size_t count_ = 0;
};

std::string BlockName(std::uint16_t number) { return "Block " + std::to_string(number); }

std::string OffsetWordProblem(std::uint16_t number, const std::uint8_t* block, const TableLayout& layout)
{
    // Read as signed because an empty block's word is negative: with records of 100 bytes, three
    // records give 200 and none gives -100, which would otherwise be shown as 65436.
    const int word = static_cast<std::int16_t>(encoding::ReadU16(block + 4));
    return BlockName(number) + "'s last-record offset word is " + std::to_string(word) + ", which is not (count - 1) x "
           + std::to_string(layout.recordSize) + " for a count from 0 to " + std::to_string(layout.capacity()) + ".";
}

std::string FileLengthProblem(std::uint64_t fileSize, std::uint64_t needed, std::uint16_t blocks)
{
    return "The file is " + std::to_string(fileSize) + " bytes long; its header and the " + std::to_string(blocks)
           + " blocks the header counts need " + std::to_string(needed) + ".";
}

std::uint64_t NeededLength(const TableLayout& layout, const HeaderCounts& counts)
{
    // Blocks are numbered from 1 and lie directly behind the header, so a header of 2048 bytes and
    // three blocks of 4096 need 14336. The product is worked out in 64 bits.
    return layout.headerSize + std::uint64_t{counts.blocksTotal} * layout.blockSize;
}

// The key of the record at `index`, where it lies in the record.
std::string_view KeyAt(const DataBlock& block, std::size_t index, const TableLayout& layout)
{
    return std::string_view(block.records[index]).substr(0, layout.keySize);
}

// The first place inside the block where the keys do not ascend; 0 when they all do.
std::size_t DisorderIn(const DataBlock& block, const TableLayout& layout)
{
    // Starting at the second record leaves 0 free to mean that no disorder was found. Equal
    // neighbours count as disorder, since keys have to ascend strictly.
    for (std::size_t i = 1; i < block.records.size(); ++i) {
        if (!(KeyAt(block, i - 1, layout) < KeyAt(block, i, layout)))
            return i;
    }
    return 0;
}

std::string DisorderProblem(std::uint16_t number, std::size_t index)
{
    // `index` is the 0-based place of the later record, while the sentence counts from 1: index 3
    // tells of record 4 and record 3.
    return BlockName(number) + ": the key of record " + std::to_string(index + 1) + " is not above the key of record "
           + std::to_string(index) + ".";
}

} // namespace

// `chain` may be null; otherwise it receives the entries met on the walk. What is wrong with the
// file is told by the returned status alone, as chain->damage stays Ok. After a failed read the
// chain has not been reindexed and cannot be asked anything.
Status VerifyTableFile(const TableFiles& files, const TableLayout& layout, const HeaderCounts& counts,
                       ChainSummary* chain)
{
    if (chain) {
        chain->blocks.clear();
        chain->damage = Status();
    }
    FileStamp stamp;
    if (Status s = files.stamp(TargetFile::Table, stamp); !s.ok())
        return s;
    Findings findings;
    const std::uint64_t needed = NeededLength(layout, counts);
    // Not a reason to stop: the blocks that do lie in the file are still checked.
    if (stamp.size < needed)
        findings.add(FileLengthProblem(stamp.size, needed, counts.blocksTotal));

    const bool checkOrder = layout.byteOrderedKeys();
    std::vector<bool> seen(std::size_t{counts.blocksTotal} + 1, false);
    ChunkedBlocks blocks(*files.db, layout, counts.blocksTotal, stamp.size);
    const std::size_t keySize = layout.keySize;
    auto keyOf = [&layout](const std::uint8_t* block, std::size_t index) {
        return block + format::BlockHeaderSize + index * layout.recordSize;
    };
    std::uint16_t number = counts.firstBlock;
    std::uint16_t previous = 0;
    Key lastKey; // the last key of the last block before this one that holds records
    std::uint16_t lastKeyBlock = 0;
    std::uint64_t total = 0;
    bool totalKnown = true; // every block's count read, and the chain followed to its end
    while (number != 0) {
        // Told only with a finding: made for each block, it would cost more than the checks.
        auto link = [previous] {
            return previous == 0 ? std::string("The header's first block") : BlockName(previous) + "'s next block";
        };
        // Has to come before the look-up in `seen`, which ends at blocksTotal.
        if (number > counts.blocksTotal) {
            findings.add(link() + " is block " + std::to_string(number) + ", beyond the "
                         + std::to_string(counts.blocksTotal) + " blocks of the file.");
            totalKnown = false;
            break;
        }
        // This also bounds the walk: a chain that loops ends at the first block it meets again.
        if (seen[number]) {
            findings.add(link() + " is block " + std::to_string(number) + ", which is in the chain already.");
            totalKnown = false;
            break;
        }
        seen[number] = true;
        int error = 0;
        const std::uint8_t* bytes = blocks.block(number, error);
        if (error != 0)
            return files.ioFailure(Result::ReadError, error);
        if (!bytes) {
            // The file length was told above; the blocks from here on are not in the file.
            totalKnown = false;
            break;
        }
        const std::uint16_t prevWord = encoding::ReadU16(bytes + 2);
        // The first block has to name 0 here, the value `previous` starts with. A wrong word does
        // not end the walk, which follows the next-block words only.
        if (prevWord != previous)
            findings.add(BlockName(number) + "'s previous-block word is " + std::to_string(prevWord) + ", not "
                         + std::to_string(previous) + ".");
        const std::optional<std::uint16_t> count = ExactRecordCount(bytes, layout.recordSize, layout.capacity());
        // A block whose count cannot be told gets no entry, so after such a finding `chain` may
        // lack blocks that the walk passed through.
        if (chain && count) {
            const std::string_view first =
                *count > 0 ? std::string_view(reinterpret_cast<const char*>(keyOf(bytes, 0)), keySize) : std::string_view();
            chain->blocks.push_back(chain->makeBlock(number, *count, first));
        }
        if (!count) {
            findings.add(OffsetWordProblem(number, bytes, layout));
            // The walk goes on to the next block, but the sum now lacks this block's records and
            // says nothing about the header's count.
            totalKnown = false;
        } else if (*count > 0) {
            total += *count;
            if (checkOrder) {
                // The keys are compared where they lie in the block, no record copied.
                for (std::size_t i = 1; i < *count; ++i) {
                    // A result of 0 is a duplicate key and is reported like a descending one. The
                    // first disorder ends the loop, so a badly mixed block takes up one finding,
                    // not one for each record.
                    if (std::memcmp(keyOf(bytes, i - 1), keyOf(bytes, i), keySize) >= 0) {
                        findings.add(DisorderProblem(number, i));
                        break;
                    }
                }
                // The last key before is compared, not just the first: blocks holding 10 to 30 and
                // 20 to 40 have ascending first keys and still overlap. Block number 0 means that
                // no key has been seen yet.
                if (lastKeyBlock != 0 && std::memcmp(lastKey.data(), keyOf(bytes, 0), keySize) >= 0)
                    findings.add("The first key of block " + std::to_string(number)
                                 + " is not above the last key of block " + std::to_string(lastKeyBlock) + ".");
            }
            // Copied so that the comparison with a later block does not depend on this block's
            // bytes still being there. Empty blocks leave it alone, so the comparison reaches
            // across them.
            lastKey.assign(reinterpret_cast<const char*>(keyOf(bytes, *count - 1u)), keySize);
            lastKeyBlock = number;
        }
        previous = number;
        number = encoding::ReadU16(bytes);
    }
    // The free list, from which a change takes the blocks it adds: each of its blocks one of
    // the file's, outside the chain, and on it once. One that leads into the chain or past the
    // end says the header's bookkeeping is wrong, and a change following it would write over
    // records, so the file is damaged, as `velkaro-table check` says too.
    std::vector<bool> onFreeList(seen.size(), false);
    std::uint16_t namedBy = 0;
    for (std::uint16_t free = counts.firstFree; free != 0;) {
        const std::string link = namedBy == 0 ? std::string("The header's first free block (0x4D)")
                                              : BlockName(namedBy) + "'s next free block";
        // `free` is not 0 inside the loop, so the subtraction cannot wrap. With a header of 2048
        // bytes and blocks of 4096, block 3 begins at 10240.
        const std::uint64_t at = layout.headerSize + std::uint64_t{free - 1u} * layout.blockSize;
        // Both tests are needed: a block can be within the header's count and still lie beyond the
        // end of a file that is too short. They also guard the two look-ups below, whose vectors
        // end at blocksTotal.
        if (free > counts.blocksTotal || at + layout.blockSize > stamp.size) {
            findings.add(link + " is block " + std::to_string(free) + ", which is not in the file.");
            break;
        }
        // `seen` still holds the blocks the chain walk reached, which is why the chain is walked
        // first.
        if (seen[free]) {
            findings.add(link + " is block " + std::to_string(free) + ", which is in the chain.");
            break;
        }
        if (onFreeList[free]) {
            findings.add(link + " is block " + std::to_string(free) + ", which is on the free list already.");
            break;
        }
        onFreeList[free] = true;
        // A free block's first word names the next free one, so two bytes are read and not the
        // whole block.
        std::uint8_t next[2] = {};
        std::size_t done = 0;
        if (int e = files.db->read(at, next, sizeof next, done))
            return files.ioFailure(Result::ReadError, e);
        namedBy = free;
        free = encoding::ReadU16(next);
    }
    if (chain)
        chain->reindex();
    // Compared only when the sum is complete; after a broken walk a difference would merely repeat
    // the finding that broke it.
    if (totalKnown && total != counts.records)
        findings.add("The blocks of the chain hold " + std::to_string(total) + " records; the header (0x06) counts "
                     + std::to_string(counts.records) + ".");
    return findings.empty() ? Status() : findings.damage(files);
}

// Reads no block: the walk that built `chain` has already recorded where it had to stop, and its
// details become findings here. What remains is to compare the file's present length and the
// summed counts with the header.
Status VerifyBeforeChange(const TableFiles& files, const TableLayout& layout, const HeaderCounts& counts,
                          const ChainSummary& chain)
{
    Findings findings;
    for (const std::string& detail : chain.damage.details())
        findings.add(detail);
    FileStamp stamp;
    if (Status s = files.stamp(TargetFile::Table, stamp); !s.ok())
        return s;
    const std::uint64_t needed = NeededLength(layout, counts);
    if (stamp.size < needed)
        findings.add(FileLengthProblem(stamp.size, needed, counts.blocksTotal));
    // A chain cut short by damage holds fewer records than the header counts anyway, so the totals
    // are compared only for a whole one.
    if (chain.damage.ok() && chain.total() != counts.records)
        findings.add("The blocks of the chain hold " + std::to_string(chain.total())
                     + " records; the header (0x06) counts " + std::to_string(counts.records) + ".");
    return findings.empty() ? Status() : findings.damage(files);
}

// `chain` has to describe the file as it was read. One that an edit has already changed would give
// other neighbours and counts and make a sound block look damaged. `bytes` may be null, which
// leaves out only the check of the raw offset word.
Status VerifyLoadedBlock(const TableFiles& files, const TableLayout& layout, const ChainSummary& chain,
                         std::uint16_t number, const DataBlock& block, const std::vector<std::uint8_t>* bytes)
{
    const std::size_t index = chain.placeOf(
        number, block.records.empty() ? std::string_view() : std::string_view(block.records.front()).substr(0, layout.keySize));
    // A block outside the chain, such as one from the free list, has no entry to be compared with.
    if (index == ChainSummary::NoBlock)
        return Status();
    const auto entry = chain.blocks.begin() + static_cast<std::ptrdiff_t>(index);
    Findings findings;
    if (bytes && bytes->size() >= format::BlockHeaderSize) {
        // The raw word is checked apart from the decoded records below, so a word that fits no
        // count is reported even when the number of records agrees.
        const std::optional<std::uint16_t> count = ExactRecordCount(bytes->data(), layout.recordSize, layout.capacity());
        if (!count || *count != entry->count)
            findings.add(OffsetWordProblem(number, bytes->data(), layout));
    }
    if (block.records.size() != entry->count)
        findings.add(BlockName(number) + " holds " + std::to_string(block.records.size())
                     + " records where the chain counted " + std::to_string(entry->count) + ".");
    // The entries beside this one give the expected words, with 0 at either end: in the chain 4,
    // 9, 2, block 9 has to name 4 as previous and 2 as next, and block 2 has to name 0 as next.
    const std::uint16_t prev = index > 0 ? chain.blocks[index - 1].number : 0;
    const std::uint16_t next = index + 1 < chain.blocks.size() ? chain.blocks[index + 1].number : 0;
    if (block.prev != prev)
        findings.add(BlockName(number) + "'s previous-block word is " + std::to_string(block.prev) + ", not "
                     + std::to_string(prev) + ".");
    if (block.next != next)
        findings.add(BlockName(number) + "'s next-block word is " + std::to_string(block.next) + ", not "
                     + std::to_string(next) + ".");
    if (layout.byteOrderedKeys() && !block.records.empty()) {
        if (const std::size_t at = DisorderIn(block, layout); at != 0)
            findings.add(DisorderProblem(number, at));
        // Only the following block is compared, because the summary knows first keys and not last
        // ones; the boundary with the block before is covered when that block is loaded. Empty
        // blocks between are skipped.
        const std::size_t following = chain.nextNonEmpty(index);
        if (following != ChainSummary::NoBlock
            && !(KeyAt(block, block.records.size() - 1, layout) < chain.firstKey(following)))
            findings.add("The last key of block " + std::to_string(number) + " is not below the first key of block "
                         + std::to_string(chain.blocks[following].number) + ".");
    }
    return findings.empty() ? Status() : findings.damage(files);
}

} // namespace velkaro::storage
