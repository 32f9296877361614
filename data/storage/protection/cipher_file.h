// A table file or index file of a protected table as the engine sees it: the header passes
// as it is, every block after it is decrypted when read and encrypted when written, whole,
// with the table's cipher (table_cipher.h). Everything else (locks, sizes, flushes) is the
// stored file's. stored() hands out the file beneath, whose bytes are what the disk holds: the
// journal saves and restores those, so that it never holds a block in the clear.
//
// A read or write that covers part of a block works on the whole block (read, decrypted,
// changed, encrypted, written). A block that the file holds only in part (a file cut short)
// is read as the bytes that are there, undecrypted: the engine finds it damaged as it would
// any short file.
//
// The header's size and the block size are the file's own (0x02 and 0x05 of its header),
// read when first needed, or taken from the header as it is written.
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/protection/table_cipher.h"

#include <cstdint>
#include <memory>

namespace velkaro::storage {

// The cipher of one open table, shared by the wrappers of its two files.
struct CipherSlot {
    std::shared_ptr<const TableCipher> cipher;
};

class CipherFile final : public File {
public:
    // `headerSize` and `blockSize` serve while the file is too short to say its own (a new
    // index file whose blocks are written before its header).
    CipherFile(std::unique_ptr<File> stored, CipherTarget target, std::shared_ptr<const CipherSlot> slot,
               std::uint32_t headerSize, std::uint32_t blockSize);

    int read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& done) override;
    int write(std::uint64_t offset, const void* buffer, std::size_t length) override;
    int sync() override { return stored_->sync(); }
    int stamp(FileStamp& stamp) override { return stored_->stamp(stamp); }
    int truncate(std::uint64_t size) override { return stored_->truncate(size); }
    int lock(LockKind kind, std::uint64_t start, std::uint64_t length, bool wait) override
    {
        return stored_->lock(kind, start, length, wait);
    }
    int ownership(FileOwnership& ownership) override { return stored_->ownership(ownership); }
    int changeGroup(std::uint32_t group) override { return stored_->changeGroup(group); }
    int changeMode(std::uint32_t mode) override { return stored_->changeMode(mode); }
    bool onSharedFileSystem() const override { return stored_->onSharedFileSystem(); }
    int dropClientCaches() override { return stored_->dropClientCaches(); }
    File& stored() override { return *stored_; }

private:
    // Reads the header's size and the block size from the file when not known yet.
    int geometry();

    std::unique_ptr<File> stored_;
    CipherTarget target_;
    std::shared_ptr<const CipherSlot> slot_;
    std::uint64_t headerSize_ = 0;
    std::uint64_t blockSize_ = 0;
    std::uint32_t fallbackHeaderSize_;
    std::uint32_t fallbackBlockSize_;
};

// Wraps an open file of a protected table in a CipherFile, unless it is one already or there
// is none.
void WrapInCipher(std::unique_ptr<File>& file, CipherTarget target, const std::shared_ptr<const CipherSlot>& slot,
                  std::uint32_t headerSize, std::uint32_t blockSize);

} // namespace velkaro::storage
