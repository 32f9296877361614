#include "data/storage/index/derived_index.h"

#include "data/storage/index/primary_index.h"
#include "data/storage/layout/table_format.h"
#include "data/storage/layout/value_encoding.h"

#include <algorithm>

namespace velkaro::storage {

Status DerivedIndex::readHeader()
{
    std::vector<std::uint8_t> header;
    FileStamp stamp;
    if (Status s = files_.stamp(TargetFile::Index, stamp); !s.ok())
        return s;
    // The header size known from the last read is tried first, so that one read usually
    // does; the bytes passed on are the same as when the fixed part is read first.
    const std::size_t guess = std::max<std::size_t>(format::FixedPartEnd, layout_.headerSize);
    if (Status s = files_.readHeader(TargetFile::Index, guess, header); !s.ok())
        return s;
    // A guess longer than the header read bytes beyond it: they are not passed on.
    if (header.size() >= format::FixedPartEnd) {
        const std::size_t size = std::max<std::size_t>(encoding::ReadU16(&header[format::HeaderSize]), format::FixedPartEnd);
        if (size < header.size())
            header.resize(size);
    }
    IndexLayout layout;
    if (ParseIndexHeader(header.data(), header.size(), stamp.size, table_, layout).ok()) {
        header.resize(layout.headerSize);
        if (layout.headerSize != layout_.headerSize || layout.blockSize != layout_.blockSize
            || layout.entrySize != layout_.entrySize)
            kept_.forget();
        layout_ = layout;
        header_ = std::move(header);
        headerFresh_ = false;
        return Status();
    }
    // Missing, cut short or not this table's: the next change writes it anew.
    const std::string name = files_.indexPath.substr(files_.indexPath.find_last_of('/') + 1);
    std::string rawName;
    if (!codePage_.fromUtf8(name, true, rawName).ok())
        rawName = name;
    header_ = FreshIndexHeader(table_, rawName, layout_);
    headerFresh_ = true;
    kept_.forget();
    return Status();
}

void DerivedIndex::checkFiles(const FilesState& state)
{
    if (!(state == keptFor_))
        kept_.forget();
}

void DerivedIndex::adoptHeader(std::vector<std::uint8_t> header)
{
    header_ = std::move(header);
    headerFresh_ = false;
    kept_.adopt(std::move(pending_));
    pending_ = IndexImageChange{};
}

Status DerivedIndex::addChanges(ChangeWriter& writer, const ChainSummary& chain,
                                const std::vector<std::size_t>* changedPlaces,
                                const std::vector<ChainEntryMove>* moves, std::vector<std::uint8_t>& header)
{
    pending_ = IndexImageChange{};
    if (!changedPlaces || !moves || !kept_.update(chain, *changedPlaces, *moves, table_, layout_, pending_))
        kept_.forget();
    FileStamp indexStamp;
    if (Status s = files_.stamp(TargetFile::Index, indexStamp); !s.ok())
        return s;
    const std::uint64_t existingBlocks = indexStamp.size > layout_.headerSize
                                             ? (indexStamp.size - layout_.headerSize) / layout_.blockSize
                                             : 0;
    const std::size_t blockSize = layout_.blockSize;
    // Without a kept image, the file's blocks are read in one go: kept as they are when they
    // are an image this engine wrote for this chain (with room in its level-1 blocks or not),
    // else compared with the image built whole, block by block.
    std::vector<std::uint8_t> old;
    std::size_t compared = 0;
    if (!kept_.valid()) {
        // An image of this engine's has at most one level-1 block per chain entry, and the
        // levels above, packed at two entries a block or more, fewer blocks than level 1 has
        // plus one per level (at most 17 levels of 65,535 entries).
        const std::size_t most = 2 * chain.blocks.size() + 17;
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(existingBlocks, most));
        if (wanted > 0) {
            if (Status s = files_.read(TargetFile::Index, layout_.headerSize, old, wanted * blockSize); !s.ok())
                return s;
        }
        const std::size_t whole = old.size() / blockSize;
        if (headerFresh_
            || !KeptIndexImage::FromFile(old.data(), whole, encoding::ReadU16(&header_[format::IndexRoot]),
                                         header_[format::IndexLevels], encoding::ReadU32(&header_[format::RecordCount]),
                                         chain, table_, layout_, pending_)) {
            pending_ = KeptIndexImage::Whole(chain, table_, layout_);
        }
        compared = std::min(whole, pending_.blockCount);
    }
    for (const auto& [i, bytes] : pending_.blocks) {
        const std::uint64_t offset = layout_.headerSize + std::uint64_t{i} * blockSize;
        std::vector<std::uint8_t> original;
        if (const std::vector<std::uint8_t>* kept = kept_.block(i)) {
            if (*kept == bytes)
                continue;
            if (i < existingBlocks)
                original = *kept;
        } else if (i < compared && old.size() >= (i + 1) * blockSize) {
            const auto begin = old.begin() + static_cast<std::ptrdiff_t>(i * blockSize);
            const auto end = begin + static_cast<std::ptrdiff_t>(blockSize);
            if (std::equal(begin, end, bytes.begin(), bytes.end()))
                continue;
            original.assign(begin, end);
        }
        writer.putBlock(TargetFile::Index, offset, bytes, std::move(original));
    }
    const std::uint64_t indexSize = layout_.headerSize + std::uint64_t{pending_.blockCount} * layout_.blockSize;
    if (indexStamp.size != indexSize)
        writer.setSize(TargetFile::Index, indexSize);
    header = header_;
    ApplyIndexCounts(pending_.blockCount, pending_.entries, pending_.root, pending_.levels, header.data());
    if (headerFresh_) {
        writer.putHeader(TargetFile::Index, 0, header);
    } else if (!std::equal(header.begin(), header.begin() + HeaderProbeSize, header_.begin())
               || indexStamp.size != indexSize) {
        header[format::ChangeCount] = static_cast<std::uint8_t>(header[format::ChangeCount] + 1);
        // header_ is the file's own header here, read when the change began.
        writer.putHeader(TargetFile::Index, 0, std::vector<std::uint8_t>(header.begin(), header.begin() + HeaderProbeSize),
                         std::vector<std::uint8_t>(header_.begin(), header_.begin() + HeaderProbeSize));
    }
    return Status();
}

} // namespace velkaro::storage
