#include "data/storage/change_writer.h"

#include <algorithm>

namespace velkaro::storage {

void ChangeWriter::putBlock(TargetFile file, std::uint64_t offset, std::vector<std::uint8_t> bytes)
{
    ranges_.push_back(Range{file, offset, std::move(bytes), false});
}

void ChangeWriter::putHeader(TargetFile file, std::uint64_t offset, std::vector<std::uint8_t> bytes)
{
    ranges_.push_back(Range{file, offset, std::move(bytes), true});
}

void ChangeWriter::setSize(TargetFile file, std::uint64_t size)
{
    (file == TargetFile::Table ? tableSize_ : indexSize_) = size;
}

int ChangeWriter::commit(File& table, File* index, TargetFile& failed)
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
    for (const Range* range : order) {
        File* file = range->file == TargetFile::Table ? &table : index;
        failed = range->file;
        if (!file)
            return 9; // EBADF: an index range without an index file
        if (int e = file->write(range->offset, range->bytes.data(), range->bytes.size()))
            return e;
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
    failed = TargetFile::Table;
    if (int e = table.sync())
        return e;
    if (index) {
        failed = TargetFile::Index;
        if (int e = index->sync())
            return e;
    }
    return 0;
}

} // namespace velkaro::storage
