// CountingFileSystem: the engine's file interface with a count of its flushes. The engine is
// handed this file system (the seam its constructor offers) and does all its file I/O through
// it; every call goes straight on to the real file system, and each file flush and folder
// flush is counted on the way.
//
// This file and its .cpp are the only parts of the benchmark that know the engine's file
// interface; everything else uses the engine's public interface.
#pragma once

#include "bench/flush_count.h"

#include "data/storage/file_io.h"

namespace velkaro::bench {

class CountingFileSystem final : public storage::FileSystem {
public:
    explicit CountingFileSystem(storage::FileSystem& inner) : inner_(inner) {}

    FlushCount count() const { return count_; }
    // With flushing off, flushes are answered as done without reaching the disk (and are not
    // counted): for building the starting files, which need not survive a power loss, and for
    // measuring what a change costs besides its flushes.
    void setFlushing(bool flushing) { flushing_ = flushing; }
    bool flushing() const { return flushing_; }

    int open(const std::string& path, storage::OpenFor purpose, std::unique_ptr<storage::File>& file) override;
    int resolve(const std::string& path, std::string& resolved) override { return inner_.resolve(path, resolved); }
    int exists(const std::string& path) override { return inner_.exists(path); }
    int existsWithContent(const std::string& path) override { return inner_.existsWithContent(path); }
    int canWrite(const std::string& path) override { return inner_.canWrite(path); }
    int list(const std::string& folder, std::vector<std::string>& names) override { return inner_.list(folder, names); }
    int remove(const std::string& path) override { return inner_.remove(path); }
    int syncFolder(const std::string& folder) override;

    // Called by the files this file system opens.
    int syncFile(storage::File& file);

private:
    storage::FileSystem& inner_;
    FlushCount count_;
    bool flushing_ = true;
};

} // namespace velkaro::bench
