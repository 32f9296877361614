// What one open remembers of its table file, and reading records through it: the header, the
// chain summary and recently read blocks, trusted while the file's stamp (size, inode,
// modification time) and the counts and change count at the start of the header are as they
// were. A block read for its records is checked against the chain summary once (per state of
// the chain, see version) and then handed out in place, shared, never copied.
//
// Needs the table lock held (shared by a ReadScope, exclusive by a change) for every call
// but forget and forgetBlocks; the remembered state is then what the file holds.
//
// At an open that may write, the chain summary is first taken from the primary index file
// when that agrees with the table (chain_from_index.h): a claim, not yet the truth, and taken
// part by part: the chain summary then holds the entries of the index file's level-1 blocks
// that reads have needed so far, and the lookups below take the next part when they need an
// entry beyond them. Each block a read needs is checked against its claim, and against the
// claims of the blocks before it, in chain order: its record count, its first key and its
// links to its neighbours. The first block that differs, a part of the index file that is not
// as this engine writes it, or a read that would need many unchecked blocks (whose counts its
// record numbers depend on), makes the reader walk the table file. When the walked chain is
// not the claimed one as far as it was used, the reader answers CorruptIndex, after which the
// caller asks again (the answer then comes from the walked chain), and marks the index file
// for repair.
//
// On a shared folder the stamp has no modification time (file_io.h), and the change count in
// the header is one byte: after 255 or more changes by others a header could look the same
// again. The commit token's count (commit_token.h), as this open last saw it, tells that.
#pragma once

#include "data/storage/index/chain_from_index.h"
#include "data/storage/blocks/chain_summary.h"
#include "data/storage/layout/data_block.h"
#include "data/storage/file_io.h"
#include "data/storage/status.h"
#include "data/storage/journal/table_files.h"
#include "data/storage/layout/table_header.h"

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velkaro::storage {

class TableReader {
public:
    // Raw bytes of table blocks by block number.
    using BlockBytes = std::unordered_map<std::uint16_t, std::vector<std::uint8_t>>;

    // `layout` is the open's structure; refresh takes the file's write-protection and repair
    // flags over into it.
    TableReader(const TableFiles& files, TableLayout& layout) : files_(files), layout_(layout) {}

    // Brings the remembered state up to date: when the file changed (or nothing is
    // remembered), reads the header again and rebuilds the chain summary, forgetting the
    // blocks. With `wholeHeader` (a change, which writes the header) the whole header is read
    // in any case. A structure other than the open's is CorruptHeader.
    Status refresh(bool wholeHeader);
    // The header as the open read it with the file's stamp, under the table lock: the first
    // refresh takes it over instead of reading it again when the stamp and the header's
    // beginning are still the same.
    void seedHeader(std::vector<std::uint8_t> header, const FileStamp& stamp)
    {
        header_ = std::move(header);
        stamp_ = stamp;
    }
    // Forgets everything remembered: the next refresh reads the file afresh.
    void forget();
    // Numbers the states of the file as this open saw them: it changes whenever the file is
    // read afresh (a change by another open seen, anything forgotten), not for this open's
    // own changes. What was verified of the file holds while it is the same.
    std::uint64_t fileState() const { return fileState_; }
    // Whether the chain summary is (in part) a claim of the index file not yet checked.
    bool chainClaimed() const { return claimed_; }
    // Replaces what is still a claim of the chain summary by `walked`, the chain of the file
    // as a verification of it just read it (chain_verification.h).
    void adoptWalkedChain(ChainSummary walked);
    // How often a claim had to be replaced by a walk while a read needed it: a read that
    // failed with a count other than before may be asked again.
    std::uint64_t corrections() const { return corrections_; }
    // Whether a block was found to differ from the index file's claim since the last call.
    bool takeIndexFoundStale() { return std::exchange(indexStale_, false); }
    // Forgets the remembered blocks only.
    void forgetBlocks();
    // Whether the header and chain are remembered (else the next refresh reads them).
    bool knowsFile() const { return known_; }
    // Numbers the states of what is remembered: it changes whenever the chain or the blocks
    // may differ from what they were (a change seen in the file, a change of this open,
    // anything forgotten), so that a place found in one state (chain_place.h) is known to
    // hold only while the version is the same.
    std::uint64_t version() const { return version_; }
    // On a shared folder, at the start of a read under the shared table lock (before
    // refresh): makes the folder's client forget what it cached of the table file, and
    // forgets everything remembered when the commit token counts so many commits since this
    // open last looked that the header proves nothing. Nothing on a local disk.
    void bypassClientCaches();
    // Notes the commit token's count as this open has seen it now; true when it went back, or
    // on by 255 or more, since the last count noted.
    bool noteCommits(std::uint64_t commits);

    // The chain as a whole: its records and its blocks (claimed ones included).
    std::uint32_t total() const { return claimsPending() ? claims_.records() : chain_.total(); }
    std::size_t chainBlocks() const { return claimsPending() ? claims_.blocks() : chain_.blocks.size(); }
    // Why the chain ends before the header says (chain_summary.h); Ok for a claimed chain.
    const Status& chainDamage() const { return chain_.damage; }
    // Lookups in the chain (chain_summary.h), taking more of the index file's claims when the
    // answer may lie beyond those taken; they fail as a read does when those do not hold.
    // The block holding the record at 0-based `ordinal` (< total()).
    Status blockForOrdinal(std::uint32_t ordinal, std::size_t& index);
    // The last non-empty block whose first key is <= key; NoBlock when the key is below all.
    Status blockForKey(const Key& key, std::size_t& index);
    // The next non-empty block after `index` (< chainBlocks()); NoBlock at the end.
    Status nextNonEmpty(std::size_t index, std::size_t& next);
    // The last non-empty block before `index` (<= chainBlocks()); NoBlock at the beginning.
    Status priorNonEmpty(std::size_t index, std::size_t& prior);
    // Takes every claim left, so that total() is what the whole index file states and not
    // only its upper levels: before a read says that the table ends.
    Status confirmTotal();
    // For a block a lookup gave: the records in the blocks before it, and its own.
    std::uint32_t recordsBefore(std::size_t index) const { return chain_.recordsBefore(index); }
    std::uint16_t blockRecords(std::size_t index) const { return chain_.blocks[index].count; }
    // The 0-based place of the first record whose key is >= key.
    Status lowerBound(const Key& key, std::uint32_t& ordinal);
    Status recordAt(std::uint32_t ordinal, std::string& record);

    // The records of block `number`, remembered or read from the file, as a copy to edit.
    // `originals`, when given (by a change), receives the bytes of each block read from the
    // file, and the block is not remembered.
    Status loadBlock(std::uint16_t number, DataBlock& block, BlockBytes* originals = nullptr);
    // The chain's block at `index` (one a lookup gave), checked against its chain entry and
    // its neighbour the first time it is asked for in this version; shared, so that it stays
    // valid for whoever keeps it when the cache lets it go.
    Status chainBlock(std::size_t index, std::shared_ptr<const DataBlock>& block);

    // As last read (or written by this open): the whole header, its counts, the chain. The
    // chain is whole once no part of the index file's claims is left to take, as after a
    // change's verification (adoptWalkedChain); reads go through the lookups above.
    const std::vector<std::uint8_t>& header() const { return header_; }
    const HeaderCounts& counts() const { return counts_; }
    const ChainSummary& chain() const
    {
        assert(!claimsPending());
        return chain_;
    }
    // For a change under the table write lock: the chain to edit in place, which the change
    // hands back through adoptChange or leaves exactly as it found it.
    ChainSummary& editableChain()
    {
        assert(!claimsPending());
        return chain_;
    }
    // The table file's size as last read with the header (or after this open's change).
    std::uint64_t fileSize() const { return stamp_.size; }
    // After a change of this open was committed: what it wrote is what the file holds now.
    // Its blocks go into the block cache when they fit in it.
    void adoptChange(std::vector<std::uint8_t> header, const HeaderCounts& counts, ChainSummary chain,
                     NumberedBlocks blocks);

private:
    struct CachedBlock {
        std::shared_ptr<const DataBlock> block;
        std::uint64_t checkedIn = 0; // the version in which it was checked; 0: not yet
    };
    // The bytes of block `number`, whole.
    Status readBlock(std::uint16_t number, std::vector<std::uint8_t>& bytes);
    // Block `number`, remembered or read from the file (and then remembered).
    Status cachedBlock(std::uint16_t number, CachedBlock*& cached);
    Status check(std::size_t index, const DataBlock& block);
    // Whether part of the index file's claims is still to be taken into the chain summary.
    bool claimsPending() const { return claimed_ && !claims_.complete(); }
    // Takes the next part of the claims (claimsPending()); when it does not hold, walks as
    // abandonClaims does.
    Status takeClaims();
    // Takes claims until the chain summary holds the block at `index` or no claim is left.
    Status reach(std::size_t index);
    Status lowerBoundOnce(const Key& key, std::uint32_t& ordinal);
    Status recordAtOnce(std::uint32_t ordinal, std::string& record);
    // Checks the claims of the chain blocks up to `index` (chainBlock's caller depends on all
    // of them); walks the file when one differs or too many are unchecked.
    Status confirmClaims(std::size_t index);
    // Whether the block at `index` is what its claim and its neighbours' claims say.
    bool matchesClaim(std::size_t index, const DataBlock& block) const;
    // Walks the table file for the chain summary (every block read in large chunks).
    Status walkChain();
    // After a read needed claims that did not hold, or too many unchecked ones: walks (having
    // taken the rest of the claims, unless `claimsHold` is false: a part of them did not).
    // When the walk found another chain than the claims, or claims that did not hold, marks
    // the index file for repair; when it found another chain than the part of the claims
    // taken before, answers CorruptIndex (the caller asks again), else the caller goes on.
    Status abandonClaims(std::string why, bool claimsHold = true);
    void remember(std::uint16_t number, std::shared_ptr<const DataBlock> block);

    const TableFiles& files_;
    TableLayout& layout_;

    // Valid while `known_` and the stamp and the header's probe match the file.
    bool known_ = false;
    std::vector<std::uint8_t> header_;
    FileStamp stamp_;
    HeaderCounts counts_;
    ChainSummary chain_;
    IndexClaims claims_; // what is left to take while claimed_
    std::unordered_map<std::uint16_t, CachedBlock> blocks_;
    std::uint64_t version_ = 1;
    std::uint64_t knownCommits_ = 0;
    std::uint64_t fileState_ = 1;
    bool claimed_ = false;
    std::size_t confirmed_ = 0; // chain blocks from the first checked against their claims
    std::uint64_t corrections_ = 0;
    bool indexStale_ = false;
    bool walkNext_ = false; // the next chain read afresh is walked, whatever the index says
};

} // namespace velkaro::storage
