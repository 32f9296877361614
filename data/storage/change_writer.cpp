#include "data/storage/change_writer.h"

#include <algorithm>
#include <cerrno>

namespace velkaro::storage {

void ChangeWriter::putBlock(TargetFile file, std::uint64_t offset, std::vector<std::uint8_t> bytes,
                            std::vector<std::uint8_t> original)
{
    ranges_.push_back(Range{file, offset, std::move(bytes), false, std::move(original)});
}

void ChangeWriter::putHeader(TargetFile file, std::uint64_t offset, std::vector<std::uint8_t> bytes,
                             std::vector<std::uint8_t> original)
{
    ranges_.push_back(Range{file, offset, std::move(bytes), true, std::move(original)});
}

void ChangeWriter::setSize(TargetFile file, std::uint64_t size)
{
    (file == TargetFile::Table ? tableSize_ : indexSize_) = size;
}

int ChangeWriter::saveOriginals(File& table, File* index, JournalImage& image, TargetFile& failed) const
{
    FileStamp stamp;
    failed = TargetFile::Table;
    if (int e = table.stamp(stamp))
        return e;
    image.tableSize = stamp.size;
    if (index) {
        failed = TargetFile::Index;
        if (int e = index->stamp(stamp))
            return e;
        image.indexSize = stamp.size;
    }
    // Only the bytes that exist now: what lies beyond the old size goes again when the size
    // is restored.
    auto save = [&](TargetFile which, std::uint64_t offset, std::uint64_t length,
                    const std::vector<std::uint8_t>* known) -> int {
        File* file = which == TargetFile::Table ? &table : index;
        const std::uint64_t size = which == TargetFile::Table ? image.tableSize : image.indexSize;
        if (!file || offset >= size || length == 0)
            return 0;
        const std::uint64_t kept = std::min(length, size - offset);
        if (known && known->size() >= kept) {
            image.ranges.push_back(SavedRange{which, offset, std::vector<std::uint8_t>(known->begin(), known->begin() + static_cast<std::ptrdiff_t>(kept))});
            return 0;
        }
        SavedRange range{which, offset, std::vector<std::uint8_t>(static_cast<std::size_t>(kept))};
        std::size_t done = 0;
        failed = which;
        if (int e = file->read(offset, range.bytes.data(), range.bytes.size(), done))
            return e;
        if (done != range.bytes.size())
            return EIO; // the file shrank under the table write lock: not ours to change
        image.ranges.push_back(std::move(range));
        return 0;
    };
    for (const Range& range : ranges_) {
        if (int e = save(range.file, range.offset, range.bytes.size(), range.original.empty() ? nullptr : &range.original))
            return e;
    }
    if (tableSize_ && *tableSize_ < image.tableSize) {
        if (int e = save(TargetFile::Table, *tableSize_, image.tableSize - *tableSize_, nullptr))
            return e;
    }
    if (indexSize_ && index && *indexSize_ < image.indexSize) {
        if (int e = save(TargetFile::Index, *indexSize_, image.indexSize - *indexSize_, nullptr))
            return e;
    }
    return 0;
}

int ChangeWriter::writeInPlace(File& table, File* index, TargetFile& failed) const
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
    // Ranges that follow one another in a file (neighbouring blocks) go in one write.
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < order.size();) {
        const Range* range = order[i];
        File* file = range->file == TargetFile::Table ? &table : index;
        failed = range->file;
        if (!file)
            return EBADF; // an index range without an index file
        std::size_t end = i + 1;
        std::uint64_t next = range->offset + range->bytes.size();
        while (end < order.size() && order[end]->file == range->file && order[end]->header == range->header
               && order[end]->offset == next) {
            next += order[end]->bytes.size();
            ++end;
        }
        if (end == i + 1) {
            if (int e = file->write(range->offset, range->bytes.data(), range->bytes.size()))
                return e;
        } else {
            joined.clear();
            for (std::size_t k = i; k < end; ++k)
                joined.insert(joined.end(), order[k]->bytes.begin(), order[k]->bytes.end());
            if (int e = file->write(range->offset, joined.data(), joined.size()))
                return e;
        }
        i = end;
    }
    if (tableSize_) {
        failed = TargetFile::Table;
        if (int e = table.truncate(*tableSize_))
            return e;
    }
    if (indexSize_ && index) {
        failed = TargetFile::Index;
        if (int e = index->truncate(*indexSize_))
            return e;
    }
    // Only the table file is flushed. The index file is derived from it: an open that can
    // write compares the index with what the table's blocks imply and rewrites what differs
    // (through the journal), and an open for reading only never reads it, so index bytes that
    // a power failure kept from the disk are put right at the next open and are never read
    // before that. (A crash of the process loses no written byte; the rollback restores the
    // index exactly from the journal either way.)
    failed = TargetFile::Table;
    return table.sync();
}

int ChangeWriter::commit(File& table, File* index, const JournalPlace& journal, TargetFile& failed, Outcome& outcome)
{
    outcome = Outcome::Untouched;
    JournalImage image;
    if (int e = saveOriginals(table, index, image, failed))
        return e;
    if (int e = writeJournal(journal, image)) {
        // Nothing of the table changed; a journal cut short would be discarded anyway.
        failed = TargetFile::Table;
        journal.fileSystem->remove(journal.path);
        return e;
    }
    int e = writeInPlace(table, index, failed);
    if (e == 0) {
        // The commit point. Should the removal fail, the change is undone like any other.
        e = journal.fileSystem->remove(journal.path);
        failed = TargetFile::Table;
        if (e == 0 || e == ENOENT) {
            // The change is in effect for everyone now. The folder is not flushed after the
            // removal: should the machine lose power before the file system writes the removal
            // out, the journal comes back and the change is rolled back whole, which keeps both
            // files consistent (the flush before the first write in place is what that needs).
            // This is the guarantee of SQLite's rollback journal at synchronous=FULL, at one
            // flush less per change.
            outcome = Outcome::Committed;
            return 0;
        }
    }
    // Undo at once while the write lock is still held.
    if (restoreFromJournal(image, table, index) == 0 && removeJournal(journal) == 0)
        outcome = Outcome::Untouched;
    else
        outcome = Outcome::LeftToRoll;
    return e;
}

} // namespace velkaro::storage
