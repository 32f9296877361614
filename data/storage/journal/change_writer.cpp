#include "data/storage/journal/change_writer.h"

#include <algorithm>
#include <cassert>
#include <cerrno>

namespace velkaro::storage {

void ChangeWriter::putBlock(TargetFile file, std::uint64_t offset, std::vector<std::uint8_t> bytes,
                            std::vector<std::uint8_t> original)
{
    assert(!bytes.empty());
    assert(original.empty() || original.size() == bytes.size());
    ranges_.push_back(Range{file, offset, std::move(bytes), false, std::move(original)});
}

void ChangeWriter::putBlock(std::uint64_t offset, const DataBlock& block, std::uint32_t recordSize,
                            std::uint32_t blockSize, std::vector<std::uint8_t> original)
{
    assert(recordSize > 0 && recordSize <= blockSize);
    assert(original.empty() || original.size() == blockSize);
    Range range{TargetFile::Table, offset, {}, false, std::move(original)};
    range.block = &block;
    range.recordSize = recordSize;
    range.blockSize = blockSize;
    ranges_.push_back(std::move(range));
}

void ChangeWriter::putHeader(TargetFile file, std::uint64_t offset, std::vector<std::uint8_t> bytes,
                             std::vector<std::uint8_t> original)
{
    assert(!bytes.empty());
    assert(original.empty() || original.size() == bytes.size());
    ranges_.push_back(Range{file, offset, std::move(bytes), true, std::move(original)});
}

void ChangeWriter::setSize(TargetFile file, std::uint64_t size)
{
    (file == TargetFile::Table ? tableSize_ : indexSize_) = size;
}

Status ChangeWriter::Targets::failed(TargetFile which, int error) const
{
    return Status::fromSystem(Result::WriteError, error)
        .addDetail(which == TargetFile::Index ? "File: " + indexPath : std::string());
}

Status ChangeWriter::saveOriginals(const Targets& targets, JournalImage& image)
{
    assert(image.ranges.empty());
    FileStamp stamp;
    if (int e = targets.table.stamp(stamp))
        return targets.failed(TargetFile::Table, e);
    image.tableSize = stamp.size;
    if (targets.index) {
        if (int e = targets.index->stamp(stamp))
            return targets.failed(TargetFile::Index, e);
        image.indexSize = stamp.size;
    }
    // Only the bytes that exist now: what lies beyond the old size goes again when the size
    // is restored.
    auto save = [&](TargetFile which, std::uint64_t offset, std::uint64_t length,
                    std::vector<std::uint8_t>* known) -> Status {
        File* file = targets.file(which) ? &targets.file(which)->stored() : nullptr;
        const std::uint64_t size = which == TargetFile::Table ? image.tableSize : image.indexSize;
        if (!file || offset >= size || length == 0)
            return Status();
        const std::uint64_t kept = std::min(length, size - offset);
        assert(kept > 0);
        // The journal holds the bytes as stored: originals read through a file that transforms
        // them are read again as they are on the disk.
        if (known && known->size() >= kept && file == targets.file(which)) {
            known->resize(static_cast<std::size_t>(kept));
            image.ranges.push_back(SavedRange{which, offset, std::move(*known)});
            return Status();
        }
        SavedRange range{which, offset, std::vector<std::uint8_t>(static_cast<std::size_t>(kept))};
        std::size_t done = 0;
        if (int e = file->read(offset, range.bytes.data(), range.bytes.size(), done))
            return targets.failed(which, e);
        // Fewer bytes: the file shrank under the table write lock, so it is not ours to change.
        if (done != range.bytes.size())
            return targets.failed(which, EIO);
        image.ranges.push_back(std::move(range));
        return Status();
    };
    for (Range& range : ranges_) {
        std::vector<std::uint8_t>* known = range.original.empty() ? nullptr : &range.original;
        if (Status s = save(range.file, range.offset, range.length(), known); !s.ok())
            return s;
    }
    if (tableSize_ && *tableSize_ < image.tableSize) {
        if (Status s = save(TargetFile::Table, *tableSize_, image.tableSize - *tableSize_, nullptr); !s.ok())
            return s;
    }
    if (indexSize_ && targets.index && *indexSize_ < image.indexSize) {
        if (Status s = save(TargetFile::Index, *indexSize_, image.indexSize - *indexSize_, nullptr); !s.ok())
            return s;
    }
    return Status();
}

Status ChangeWriter::writeInPlace(const Targets& targets) const
{
    // Blocks before headers, the table file before its index, ascending offsets in each.
    std::vector<const Range*> order;
    for (const Range& range : ranges_)
        order.push_back(&range);
    std::stable_sort(order.begin(), order.end(), [](const Range* a, const Range* b) {
        if (a->file != b->file)
            return a->file == TargetFile::Table;
        if (a->header != b->header)
            return !a->header;
        return a->offset < b->offset;
    });
    // Ranges that follow one another in a file (neighbouring blocks) go in one write, of at
    // most JoinedLimit bytes (one buffer, used again, for the many blocks of a transaction);
    // table blocks given as records are encoded straight into it.
    constexpr std::size_t JoinedLimit = std::size_t{256} << 10;
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < order.size();) {
        const Range* range = order[i];
        File* file = targets.file(range->file);
        if (!file)
            return targets.failed(range->file, EBADF); // an index range without an index file
        std::size_t end = i + 1;
        std::uint64_t next = range->offset + range->length();
        while (end < order.size() && order[end]->file == range->file && order[end]->header == range->header
               && order[end]->offset == next && next - range->offset + order[end]->length() <= JoinedLimit) {
            next += order[end]->length();
            ++end;
        }
        if (end == i + 1 && !range->block) {
            if (int e = file->write(range->offset, range->bytes.data(), range->bytes.size()))
                return targets.failed(range->file, e);
        } else {
            const auto length = static_cast<std::size_t>(next - range->offset);
            if (joined.size() < length)
                joined.resize(length);
            std::uint8_t* at = joined.data();
            for (std::size_t k = i; k < end; ++k) {
                const Range& part = *order[k];
                assert(part.file == range->file && (!part.block || part.file == TargetFile::Table));
                if (part.block)
                    EncodeBlockInto(*part.block, part.recordSize, part.blockSize, at);
                else
                    std::copy(part.bytes.begin(), part.bytes.end(), at);
                at += part.length();
            }
            // The joined ranges fill the buffer's first `length` bytes exactly, with no gap.
            assert(at == joined.data() + length);
            if (int e = file->write(range->offset, joined.data(), length))
                return targets.failed(range->file, e);
        }
        i = end;
    }
    if (tableSize_) {
        if (int e = targets.table.truncate(*tableSize_))
            return targets.failed(TargetFile::Table, e);
    }
    if (indexSize_ && targets.index) {
        if (int e = targets.index->truncate(*indexSize_))
            return targets.failed(TargetFile::Index, e);
    }
    // Only the table file is flushed. The index file is derived from it: an open that can
    // write compares the index with what the table's blocks imply and rewrites what differs
    // (through the journal), and an open for reading only never reads it, so index bytes that
    // a power failure kept from the disk are put right at the next open and are never read
    // before that. (A crash of the process loses no written byte; the rollback restores the
    // index exactly from the journal either way.)
    if (int e = targets.table.sync())
        return targets.failed(TargetFile::Table, e);
    return Status();
}

Status ChangeWriter::commit(File& table, File* index, const std::string& indexPath, const JournalPlace& journal,
                            Outcome& outcome, const Checkpoints* checkpoints)
{
    outcome = Outcome::Untouched;
    // The journal goes beside the table these writes are for.
    assert(journal.fileSystem && !journal.path.empty());
    const Targets targets{table, index, indexPath};
    JournalImage image;
    if (Status s = saveOriginals(targets, image); !s.ok())
        return s;
    // On a local disk the journal file is kept between changes; on a shared folder each
    // change makes its own (rollback_journal.h).
    WrittenJournal journalFile;
    if (Status s = WriteJournal(journal, image, !table.onSharedFileSystem(), journalFile); !s.ok()) {
        // Nothing of the table changed; a journal cut short would be discarded anyway.
        DropJournal(journal);
        return s;
    }
    if (checkpoints && checkpoints->beforeWriting) {
        if (Status s = checkpoints->beforeWriting(); !s.ok()) {
            DropJournal(journal);
            return s;
        }
    }
    Status written = writeInPlace(targets);
    if (written.ok() && checkpoints && checkpoints->atCommitPoint) {
        if (Status s = checkpoints->atCommitPoint(); !s.ok()) {
            outcome = Outcome::LeftToRoll;
            return s;
        }
    }
    if (written.ok()) {
        // The commit point: the journal's magic is zeroed and flushed, so that the change is
        // on the disk before anyone is told it is done; a power cut before that flush brings
        // the journal back whole and the change is rolled back whole. Should it fail (or the
        // journal be gone from its name), the change is undone like any other.
        const int e = EndJournal(journal, journalFile, emptyJournalAfterCommit_);
        if (e == 0) {
            outcome = Outcome::Committed;
            return Status();
        }
        written = targets.failed(TargetFile::Table, e);
    }
    // Undo at once while the write lock is still held.
    if (RestoreFromJournal(image, table, index).ok() && RemoveJournal(journal).ok())
        outcome = Outcome::Untouched;
    else
        outcome = Outcome::LeftToRoll;
    return written;
}

} // namespace velkaro::storage
