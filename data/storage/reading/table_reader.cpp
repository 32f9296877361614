#include "data/storage/reading/table_reader.h"

#include "data/storage/format/protection_format.h"

#include <algorithm>
#include <cassert>

namespace velkaro::storage {

namespace {

constexpr std::size_t BlockCacheLimit = 256;
// A read that needs more unchecked claims than this before its block walks the file instead:
// one large read beats many small ones.
constexpr std::size_t ClaimsCheckedOneByOne = 3;

bool SameStructure(const TableLayout& a, const TableLayout& b)
{
    if (a.recordSize != b.recordSize || a.headerSize != b.headerSize || a.blockSize != b.blockSize
        || a.keyFieldCount != b.keyFieldCount || a.fields.size() != b.fields.size())
        return false;
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        if (a.fields[i].type != b.fields[i].type || a.fields[i].size != b.fields[i].size)
            return false;
    }
    return true;
}

// Whether the table is encrypted as it was, by the same protection record (salt, costs and
// verifier): otherwise the open would go on reading and writing with a key that no longer fits.
bool SameProtection(const TableLayout& now, const std::vector<std::uint8_t>& nowHeader, const TableLayout& before,
                    const std::vector<std::uint8_t>& beforeHeader)
{
    if (now.encrypted != before.encrypted || now.protectionAt != before.protectionAt)
        return false;
    const std::size_t at = now.protectionAt;
    const std::size_t end = at + protection_format::RecordLength;
    if (at == 0 || nowHeader.size() < end || beforeHeader.size() < end)
        return true;
    return std::equal(nowHeader.begin() + static_cast<std::ptrdiff_t>(at), nowHeader.begin() + static_cast<std::ptrdiff_t>(end),
                      beforeHeader.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

void TableReader::forget()
{
    known_ = false;
    ++fileState_;
    blocks_.clear();
    ++version_;
}

void TableReader::forgetBlocks()
{
    blocks_.clear();
    ++version_;
}

void TableReader::bypassClientCaches()
{
    if (!files_.db->onSharedFileSystem())
        return;
    files_.db->dropClientCaches();
    if (files_.px)
        files_.px->dropClientCaches();
    const std::uint64_t commits = files_.token ? files_.token->peekCommits() : 0;
    if (commits != 0 && noteCommits(commits))
        forget();
}

bool TableReader::noteCommits(std::uint64_t commits)
{
    const bool wrapped = commits < knownCommits_ || commits - knownCommits_ >= 255;
    knownCommits_ = commits;
    return wrapped;
}

Status TableReader::refresh(bool wholeHeader)
{
    FileStamp stamp;
    if (Status s = files_.stamp(TargetFile::Table, stamp); !s.ok())
        return s;
    // A change reads the whole header anyway: then the probe is its beginning.
    const std::size_t headerSize = layout_.headerSize;
    const bool readWhole = wholeHeader && headerSize >= HeaderProbeSize;
    std::vector<std::uint8_t> probe;
    if (Status s = files_.read(TargetFile::Table, 0, probe, readWhole ? headerSize : HeaderProbeSize); !s.ok())
        return s;
    if (probe.size() < HeaderProbeSize) {
        known_ = false;
        return files_.failure(Result::TruncatedFile, "The table file was cut short while it was open.");
    }
    const bool changed = !known_ || stamp != stamp_
                         || !std::equal(probe.begin(), probe.begin() + HeaderProbeSize, header_.begin());
    if (!changed && !wholeHeader)
        return Status();

    std::vector<std::uint8_t> header;
    // A header the open read (seedHeader), or one remembered, whose file shows the same stamp
    // and the same beginning is the file's header still.
    const bool sameHeader = stamp == stamp_ && header_.size() == headerSize && headerSize >= HeaderProbeSize
                            && std::equal(probe.begin(), probe.begin() + HeaderProbeSize, header_.begin());
    if (readWhole) {
        header = std::move(probe);
    } else if (sameHeader) {
        header = header_;
    } else if (Status s = files_.read(TargetFile::Table, 0, header, headerSize); !s.ok()) {
        return s;
    }
    TableLayout now;
    if (Status s = ParseTableHeader(header.data(), header.size(), stamp.size, now); !s.ok()) {
        known_ = false;
        return s.inContext(files_.context);
    }
    if (!SameStructure(now, layout_)) {
        known_ = false;
        return files_.failure(Result::CorruptHeader, "The structure of the table changed while it was open.");
    }
    if (!SameProtection(now, header, layout_, header_)) {
        known_ = false;
        return files_.failure(Result::CorruptHeader, "The table's password protection changed while it was open.");
    }
    layout_.writeProtected = now.writeProtected;
    layout_.needsRepair = now.needsRepair;
    header_ = std::move(header);
    if (changed) {
        known_ = false;
        blocks_.clear();
        ++version_;
        ++fileState_;
        counts_ = HeaderCounts::read(header_.data());
        stamp_ = stamp;
        // An open that may write has the index file at hand: its claims spare the walk.
        bool usable = false;
        // After a read had to walk past the claims, the read asked again walks too, even when
        // another open's change came in between.
        if (!files_.readOnly && !walkNext_) {
            // The index is derived: one that cannot be read is walked past.
            if (!claims_.read(files_, layout_, header_, stamp.size, chain_, usable).ok())
                usable = false;
        }
        claimed_ = usable;
        confirmed_ = 0;
        walkNext_ = false;
        if (!usable) {
            if (Status s = walkChain(); !s.ok())
                return s;
        }
        known_ = true;
    }
    return Status();
}

Status TableReader::walkChain()
{
    claimed_ = false;
    if (Status s = BuildChainSummary(*files_.db, layout_, counts_, stamp_.size, chain_); !s.ok()) {
        known_ = false;
        return s.inContext(files_.context);
    }
    return Status();
}

void TableReader::adoptWalkedChain(ChainSummary walked)
{
    if (!claimed_)
        return;
    ++version_;
    chain_ = std::move(walked);
    claimed_ = false;
}

Status TableReader::abandonClaims(std::string why, bool claimsHold)
{
    // What reads may have worked out from the claims: the entries taken, the chain's length
    // and its records.
    const std::size_t claimedBlocks = chainBlocks();
    const std::uint32_t claimedRecords = total();
    const std::size_t used = chain_.blocks.size();
    // The rest of the claims too, to see whether the index file is right (the walk reads the
    // whole table file in any case).
    while (claimsHold && claimsPending())
        claimsHold = claims_.appendNext(chain_);
    // Kept whole: the entries' keys are the claimed summary's.
    const ChainSummary claimed = std::move(chain_);
    if (Status s = walkChain(); !s.ok())
        return s;
    const auto same = [&claimed, this](const ChainBlock& a, const ChainBlock& b) {
        return a.number == b.number && a.count == b.count && claimed.firstKey(a) == chain_.firstKey(b);
    };
    const std::vector<ChainBlock>& claims = claimed.blocks;
    const bool sameChain = chain_.blocks.size() == claimedBlocks && chain_.total() == claimedRecords;
    // An index file whose claims do not all hold is put right, whatever the reads used.
    if (!claimsHold || !sameChain || !std::equal(claims.begin(), claims.end(), chain_.blocks.begin(), chain_.blocks.end(), same))
        indexStale_ = true;
    // The chain the claims said as far as they were used: what the caller worked out from
    // them still holds.
    if (sameChain && std::equal(claims.begin(), claims.begin() + static_cast<std::ptrdiff_t>(used), chain_.blocks.begin(), same))
        return Status();
    // Another chain: the caller asks again.
    ++version_;
    ++corrections_;
    walkNext_ = true;
    return files_.failure(Result::CorruptIndex, std::move(why));
}

Status TableReader::takeClaims()
{
    assert(claimsPending());
    if (claims_.appendNext(chain_))
        return Status();
    return abandonClaims("A part of the index file is not as this engine writes it; the chain was read from the table file.",
                         false);
}

Status TableReader::reach(std::size_t index)
{
    while (claimsPending() && chain_.blocks.size() <= index) {
        if (Status s = takeClaims(); !s.ok())
            return s;
    }
    return Status();
}

Status TableReader::confirmTotal()
{
    while (claimsPending()) {
        if (Status s = takeClaims(); !s.ok())
            return s;
    }
    return Status();
}

Status TableReader::blockForOrdinal(std::uint32_t ordinal, std::size_t& index)
{
    assert(ordinal < total());
    while (claimsPending() && ordinal >= chain_.total()) {
        if (Status s = takeClaims(); !s.ok())
            return s;
    }
    // The walk after claims that did not hold may have found fewer records.
    if (ordinal >= chain_.total())
        return files_.failure(Result::RecordNotFound);
    index = chain_.blockForOrdinal(ordinal);
    return Status();
}

Status TableReader::blockForKey(const Key& key, std::size_t& index)
{
    while (claimsPending() && claims_.reachesBeyond(key)) {
        if (Status s = takeClaims(); !s.ok())
            return s;
    }
    index = chain_.blockForKey(key);
    return Status();
}

Status TableReader::nextNonEmpty(std::size_t index, std::size_t& next)
{
    for (;;) {
        next = index + 1 < chain_.blocks.size() ? chain_.nextNonEmpty(index) : ChainSummary::NoBlock;
        if (next != ChainSummary::NoBlock || !claimsPending())
            return Status();
        if (Status s = takeClaims(); !s.ok())
            return s;
    }
}

Status TableReader::priorNonEmpty(std::size_t index, std::size_t& prior)
{
    if (index > 0) {
        if (Status s = reach(index - 1); !s.ok())
            return s;
    }
    prior = chain_.priorNonEmpty(std::min(index, chain_.blocks.size()));
    return Status();
}

bool TableReader::matchesClaim(std::size_t index, const DataBlock& block) const
{
    const ChainBlock& claim = chain_.blocks[index];
    const std::uint16_t prev = index > 0 ? chain_.blocks[index - 1].number : 0;
    const std::uint16_t next = index + 1 < chain_.blocks.size() ? chain_.blocks[index + 1].number : 0;
    if (block.records.size() != claim.count || block.prev != prev || block.next != next)
        return false;
    return claim.count == 0 || block.records.front().compare(0, layout_.keySize, chain_.firstKey(claim)) == 0;
}

Status TableReader::confirmClaims(std::size_t index)
{
    if (index < confirmed_)
        return Status();
    if (index - confirmed_ >= ClaimsCheckedOneByOne)
        return abandonClaims("The chain was read from the table file: the index file's account of it is not yet checked.");
    for (; confirmed_ <= index; ++confirmed_) {
        // Its neighbour's claim is needed too.
        if (Status s = reach(confirmed_ + 1); !s.ok() || !claimed_)
            return s;
        CachedBlock* cached = nullptr;
        if (Status s = cachedBlock(chain_.blocks[confirmed_].number, cached); !s.ok())
            return s;
        if (!matchesClaim(confirmed_, *cached->block))
            return abandonClaims("Block " + std::to_string(chain_.blocks[confirmed_].number)
                                     + " is not as the index file says; the chain was read from the table file.");
        if (!claimed_)
            return Status(); // walked: the chain is the file's now
    }
    // Every claim checked: the summary is what a walk would have found.
    if (!claimsPending() && confirmed_ == chain_.blocks.size())
        claimed_ = false;
    return Status();
}

void TableReader::remember(std::uint16_t number, std::shared_ptr<const DataBlock> block)
{
    if (blocks_.size() >= BlockCacheLimit)
        blocks_.clear();
    blocks_[number] = CachedBlock{std::move(block), 0};
}

Status TableReader::readBlock(std::uint16_t number, std::vector<std::uint8_t>& bytes)
{
    if (number < 1 || number > counts_.blocksTotal)
        return files_.failure(Result::BrokenChain, "Block " + std::to_string(number) + " lies beyond the file.");
    const std::uint64_t offset = layout_.headerSize + std::uint64_t{number - 1u} * layout_.blockSize;
    if (Status s = files_.read(TargetFile::Table, offset, bytes, layout_.blockSize); !s.ok())
        return s;
    if (bytes.size() < layout_.blockSize)
        return files_.failure(Result::TruncatedFile, "The file ends inside block " + std::to_string(number) + ".");
    return Status();
}

Status TableReader::cachedBlock(std::uint16_t number, CachedBlock*& cached)
{
    if (auto it = blocks_.find(number); it != blocks_.end()) {
        cached = &it->second;
        return Status();
    }
    std::vector<std::uint8_t> bytes;
    if (Status s = readBlock(number, bytes); !s.ok())
        return s;
    remember(number, std::make_shared<const DataBlock>(DecodeBlock(bytes.data(), layout_.recordSize, layout_.capacity())));
    cached = &blocks_[number];
    return Status();
}

Status TableReader::loadBlock(std::uint16_t number, DataBlock& block, BlockBytes* originals)
{
    if (!originals || blocks_.contains(number)) {
        CachedBlock* cached = nullptr;
        if (Status s = cachedBlock(number, cached); !s.ok())
            return s;
        // A copy to edit, with room for a full block like a decoded one.
        const DataBlock& from = *cached->block;
        block.next = from.next;
        block.prev = from.prev;
        block.records = BlockRecords(from.records.recordSize(), from.records.data(), from.records.size(),
                                     layout_.capacity());
        return Status();
    }
    // A change: the blocks it changes come back through adoptChange once it is written.
    std::vector<std::uint8_t> bytes;
    if (Status s = readBlock(number, bytes); !s.ok())
        return s;
    block = DecodeBlock(bytes.data(), layout_.recordSize, layout_.capacity());
    (*originals)[number] = std::move(bytes);
    return Status();
}

Status TableReader::check(std::size_t index, const DataBlock& block)
{
    const ChainBlock& entry = chain_.blocks[index];
    const std::string where = "Block " + std::to_string(entry.number);
    if (block.records.size() != entry.count)
        return files_.failure(Result::CorruptBlock, where + " changed its record count.");
    if (layout_.byteOrderedKeys()) {
        for (std::size_t i = 1; i < block.records.size(); ++i) {
            if (block.records[i - 1].compare(0, layout_.keySize, block.records[i], 0, layout_.keySize) >= 0)
                return files_.failure(Result::CorruptBlock, where + " holds records out of key order.");
        }
        std::size_t next = ChainSummary::NoBlock;
        if (!block.records.empty()) {
            if (Status s = nextNonEmpty(index, next); !s.ok())
                return s;
        }
        if (!block.records.empty() && next != ChainSummary::NoBlock
            && block.records.back().compare(0, layout_.keySize, chain_.firstKey(next)) >= 0) {
            // The next block's first key may be a claim not yet checked: the walk tells.
            if (claimed_ && next >= confirmed_) {
                if (Status s = abandonClaims("Block " + std::to_string(chain_.blocks[next].number)
                                             + " is not as the index file says; the chain was read from the table file.");
                    !s.ok())
                    return s;
                return check(index, block);
            }
            return files_.failure(Result::CorruptBlock, where + " overlaps the keys of the next block.");
        }
    }
    return Status();
}

Status TableReader::chainBlock(std::size_t index, std::shared_ptr<const DataBlock>& block)
{
    assert(index < chain_.blocks.size());
    if (claimed_) {
        if (Status s = confirmClaims(index); !s.ok())
            return s;
    }
    CachedBlock* cached = nullptr;
    if (Status s = cachedBlock(chain_.blocks[index].number, cached); !s.ok())
        return s;
    if (cached->checkedIn != version_) {
        if (Status s = check(index, *cached->block); !s.ok())
            return s;
        cached->checkedIn = version_;
    }
    block = cached->block;
    return Status();
}

Status TableReader::lowerBound(const Key& key, std::uint32_t& ordinal)
{
    const std::uint64_t before = corrections_;
    Status s = lowerBoundOnce(key, ordinal);
    return !s.ok() && corrections_ != before ? lowerBoundOnce(key, ordinal) : s;
}

Status TableReader::recordAt(std::uint32_t ordinal, std::string& record)
{
    const std::uint64_t before = corrections_;
    Status s = recordAtOnce(ordinal, record);
    return !s.ok() && corrections_ != before ? recordAtOnce(ordinal, record) : s;
}

Status TableReader::lowerBoundOnce(const Key& key, std::uint32_t& ordinal)
{
    std::size_t index = ChainSummary::NoBlock;
    if (Status s = blockForKey(key, index); !s.ok())
        return s;
    if (index == ChainSummary::NoBlock) {
        ordinal = 0;
        return Status();
    }
    std::shared_ptr<const DataBlock> block;
    if (Status s = chainBlock(index, block); !s.ok())
        return s;
    const auto it = KeyPlace(block->records, key, layout_.keySize);
    ordinal = chain_.recordsBefore(index) + static_cast<std::uint32_t>(it - block->records.begin());
    return Status();
}

Status TableReader::recordAtOnce(std::uint32_t ordinal, std::string& record)
{
    if (ordinal >= total())
        return files_.failure(Result::RecordNotFound);
    std::size_t index = 0;
    if (Status s = blockForOrdinal(ordinal, index); !s.ok())
        return s;
    std::shared_ptr<const DataBlock> block;
    if (Status s = chainBlock(index, block); !s.ok())
        return s;
    // chainBlock made sure that the block holds as many records as its chain entry counts.
    assert(ordinal - chain_.recordsBefore(index) < block->records.size());
    record = block->records[ordinal - chain_.recordsBefore(index)];
    return Status();
}

void TableReader::adoptChange(std::vector<std::uint8_t> header, const HeaderCounts& counts, ChainSummary chain,
                              NumberedBlocks blocks)
{
    header_ = std::move(header);
    counts_ = counts;
    chain_ = std::move(chain);
    claimed_ = false;
    ++version_;
    if (blocks.size() > BlockCacheLimit) {
        // More than the cache holds (a large transaction): none is kept, and no older copy
        // of any of them may stay either; reads load what they need.
        blocks_.clear();
    } else {
        for (auto& [number, block] : blocks)
            remember(number, std::make_shared<const DataBlock>(std::move(block)));
    }
    if (files_.db->stamp(stamp_) != 0)
        forget();
}

} // namespace velkaro::storage
