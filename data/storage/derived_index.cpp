/*
 * Reads the index file's header and works out which writes would bring the index into line with
 * the table's block chain. readHeader must run first, as it fills the header and layout that
 * addChanges measures block offsets with. addChanges then builds the whole index image in memory,
 * compares it with the file and queues the differences on the writer. Its own state stays
 * untouched, so the caller passes the resulting header to adoptHeader once the change is written.
 */
#include "data/storage/derived_index.h"

#include "data/storage/primary_index.h"
#include "data/storage/table_format.h"
#include "data/storage/value_encoding.h"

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
    if (Status s = files_.read(TargetFile::Index, 0, header, guess); !s.ok())
        return s;
    if (header.size() >= format::FixedPartEnd) {
        const std::size_t size = encoding::ReadU16(&header[format::HeaderSize]);
        // The header is longer than the guess, so it is read again from the start at its stated
        // size.
        if (size > header.size()) {
            if (Status s = files_.read(TargetFile::Index, 0, header, size); !s.ok())
                return s;
        } else {
            header.resize(std::max<std::size_t>(size, format::FixedPartEnd));
        }
    }
    // Parsed into a local, so a header that is refused does not overwrite layout_.
    IndexLayout layout;
    if (ParseIndexHeader(header.data(), header.size(), stamp.size, table_, layout).ok()) {
        header.resize(layout.headerSize);
        layout_ = layout;
        header_ = std::move(header);
        headerFresh_ = false;
        return Status();
    }
    // Missing, cut short or not this table's: the next change writes it anew.
    const std::string name = files_.indexPath.substr(files_.indexPath.find_last_of('/') + 1);
    std::string rawName;
    // A name that cannot be converted goes into the header as its UTF-8 bytes instead of failing
    // the read.
    if (!codePage_.fromUtf8(name, true, rawName).ok())
        rawName = name;
    header_ = FreshIndexHeader(table_, rawName, layout_);
    headerFresh_ = true;
    return Status();
}

Status DerivedIndex::addChanges(ChangeWriter& writer, const ChainSummary& chain,
                                std::vector<std::uint8_t>& header) const
{
    const IndexImage image = BuildIndexImage(chain, table_, layout_);
    FileStamp indexStamp;
    if (Status s = files_.stamp(TargetFile::Index, indexStamp); !s.ok())
        return s;
    // Counts whole blocks only: with a 2048-byte header and 4096-byte blocks, 10300 bytes give
    // 8252 / 4096 = 2. The size test keeps the unsigned subtraction from wrapping on a short file.
    const std::uint64_t existingBlocks = indexStamp.size > layout_.headerSize
                                             ? (indexStamp.size - layout_.headerSize) / layout_.blockSize
                                             : 0;
    // The existing blocks that the image covers, in one read.
    const std::size_t blockSize = layout_.blockSize;
    const std::size_t compared = static_cast<std::size_t>(std::min<std::uint64_t>(existingBlocks, image.blocks.size()));
    std::vector<std::uint8_t> old;
    if (compared > 0) {
        if (Status s = files_.read(TargetFile::Index, layout_.headerSize, old, compared * blockSize); !s.ok())
            return s;
    }
    for (std::size_t i = 0; i < image.blocks.size(); ++i) {
        const std::uint64_t offset = layout_.headerSize + std::uint64_t{i} * blockSize;
        std::vector<std::uint8_t> original;
        // Past the compared blocks, or when the read came back short, `original` stays empty and
        // the block is written without a comparison.
        if (i < compared && old.size() >= (i + 1) * blockSize) {
            const auto begin = old.begin() + static_cast<std::ptrdiff_t>(i * blockSize);
            const auto end = begin + static_cast<std::ptrdiff_t>(blockSize);
            if (std::equal(begin, end, image.blocks[i].begin(), image.blocks[i].end()))
                continue;
            original.assign(begin, end);
        }
        writer.putBlock(TargetFile::Index, offset, image.blocks[i], std::move(original));
    }
    const std::uint64_t indexSize = layout_.headerSize + std::uint64_t{image.blocks.size()} * layout_.blockSize;
    // Covers growing and shrinking alike; blocks beyond the image are cut off here.
    if (indexStamp.size != indexSize)
        writer.setSize(TargetFile::Index, indexSize);
    header = header_;
    ApplyIndexCounts(image, header.data());
    if (headerFresh_) {
        writer.putHeader(TargetFile::Index, 0, header);
    } else if (!std::equal(header.begin(), header.begin() + HeaderProbeSize, header_.begin())
               || indexStamp.size != indexSize) {
        // Raised only after the comparison, which would otherwise always find a difference. The
        // count is one byte, so 255 is followed by 0.
        header[format::ChangeCount] = static_cast<std::uint8_t>(header[format::ChangeCount] + 1);
        // header_ is the file's own header here, read when the change began.
        writer.putHeader(TargetFile::Index, 0, std::vector<std::uint8_t>(header.begin(), header.begin() + HeaderProbeSize),
                         std::vector<std::uint8_t>(header_.begin(), header_.begin() + HeaderProbeSize));
    }
    return Status();
}

} // namespace velkaro::storage
