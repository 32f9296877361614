// FlushCount: how many times a side asked the disk to make its writes durable, split into
// file flushes (fsync/fdatasync of a file) and folder flushes (fsync of a folder, which makes
// a created or removed file durable).
#pragma once

namespace velkaro::bench {

struct FlushCount {
    long files = 0;
    long folders = 0;

    long total() const { return files + folders; }
    FlushCount operator-(const FlushCount& earlier) const { return {files - earlier.files, folders - earlier.folders}; }
};

} // namespace velkaro::bench
