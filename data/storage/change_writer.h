// The one place through which every write of one change to a table passes. A change first
// collects whole blocks and header ranges of both files (and size changes), then commit()
// writes them: table file blocks, table file header, index file blocks, index file header,
// size changes, then flushes both files. Because the complete set of ranges is known before
// the first byte is written, a rollback journal can save the original bytes of exactly these
// ranges first.
#pragma once

#include "data/storage/file_io.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkaro::storage {

enum class TargetFile { Table, Index };

class ChangeWriter {
public:
    struct Range {
        TargetFile file;
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes;
        bool header; // header ranges are written after the blocks of their file
    };

    void putBlock(TargetFile file, std::uint64_t offset, std::vector<std::uint8_t> bytes);
    void putHeader(TargetFile file, std::uint64_t offset, std::vector<std::uint8_t> bytes);
    void setSize(TargetFile file, std::uint64_t size);

    const std::vector<Range>& ranges() const { return ranges_; }
    bool empty() const { return ranges_.empty() && !tableSize_ && !indexSize_; }

    // Writes everything; 0 or the errno of the first failed call, `failed` naming its file.
    int commit(File& table, File* index, TargetFile& failed);

private:
    std::vector<Range> ranges_;
    std::optional<std::uint64_t> tableSize_;
    std::optional<std::uint64_t> indexSize_;
};

} // namespace velkaro::storage
