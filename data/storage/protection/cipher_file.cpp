/*
 * Turns byte-range reads and writes into work on whole cipher blocks of the stored file. A range
 * inside the header goes straight through; whatever lies past it is widened to block borders, run
 * through the slot's cipher, and cut back to what the caller asked for. Both directions first need
 * geometry() to know where blocks begin, and both number blocks from 1 after the header, since the
 * cipher is given that number and must get the same one for decrypting as for encrypting. Results
 * are errno values, with 0 for success and EIO when the cipher fails.
 */
#include "data/storage/protection/cipher_file.h"

#include "data/storage/layout/table_format.h"
#include "data/storage/layout/value_encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace velkaro::storage {

CipherFile::CipherFile(std::unique_ptr<File> stored, CipherTarget target, std::shared_ptr<const CipherSlot> slot,
                       std::uint32_t headerSize, std::uint32_t blockSize)
    : stored_(std::move(stored)), target_(target), slot_(std::move(slot)), fallbackHeaderSize_(headerSize),
      fallbackBlockSize_(blockSize)
{
}

int CipherFile::geometry()
{
    // Both sizes are set together, so a nonzero header size means the block size is known too.
    if (headerSize_ != 0)
        return 0;
    std::uint8_t start[format::BlockSizeCode + 1];
    std::size_t done = 0;
    // When the file is too short, both sizes stay zero: read and write then use the fallback for
    // this call only, and the next call looks at the file again.
    if (int e = stored_->read(0, start, sizeof start, done))
        return e;
    // Too short to say: the fallback serves, and the header written later says the file's own.
    if (done < sizeof start)
        return fallbackHeaderSize_ >= format::FixedPartEnd && fallbackBlockSize_ >= 16 ? 0 : EIO;
    const std::uint16_t headerSize = encoding::ReadU16(start + format::HeaderSize);
    const std::uint8_t code = start[format::BlockSizeCode];
    // A header too damaged to place the blocks by: its file is read as damaged anyway, and
    // written with the geometry of a new file.
    if (headerSize < format::FixedPartEnd || code < 1 || code > 32) {
        headerSize_ = fallbackHeaderSize_;
        blockSize_ = fallbackBlockSize_;
    } else {
        headerSize_ = headerSize;
        // The code counts units of 1024 bytes: 4 gives blocks of 4096 bytes, and the highest
        // accepted code, 32, gives 32768.
        blockSize_ = code * 1024u;
    }
    return 0;
}

int CipherFile::read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& done)
{
    done = 0;
    if (int e = geometry())
        return e;
    const std::uint64_t headerSize = headerSize_ ? headerSize_ : fallbackHeaderSize_;
    const std::uint64_t blockSize = blockSize_ ? blockSize_ : fallbackBlockSize_;
    const std::uint64_t end = offset + length;
    if (end <= headerSize)
        return stored_->read(offset, buffer, length, done);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint64_t from = offset;
    if (offset < headerSize) {
        const std::size_t part = static_cast<std::size_t>(headerSize - offset);
        std::size_t got = 0;
        if (int e = stored_->read(offset, out, part, got))
            return e;
        done = got;
        // The file ends inside its header, so there are no blocks to go on to.
        if (got < part)
            return 0;
        from = headerSize;
    }
    // The cipher is fetched from the slot on each call, and only once blocks are involved; access
    // to the header alone works without one.
    const TableCipher& cipher = *slot_->cipher;
    // The whole blocks that hold [from, end).
    const std::uint64_t first = headerSize + (from - headerSize) / blockSize * blockSize;
    // With a header of 2048 and blocks of 4096, reading 100 bytes at 7000 gives first = 6144 and
    // last = 10240: block 2 alone, of which the bytes from 856 on are wanted.
    const std::uint64_t last = headerSize + (end - headerSize + blockSize - 1) / blockSize * blockSize;
    std::uint8_t* target = out + (from - offset);
    // A range that already matches block borders is read and decrypted in the caller's buffer,
    // without a copy.
    const bool aligned = first == from && last == end;
    std::vector<std::uint8_t> whole;
    std::uint8_t* blocks = target;
    if (!aligned) {
        whole.resize(static_cast<std::size_t>(last - first));
        blocks = whole.data();
    }
    std::size_t got = 0;
    if (int e = stored_->read(first, blocks, static_cast<std::size_t>(last - first), got))
        return e;
    // Stops at the last complete block: if 6000 bytes arrive with blocks of 4096, the first block
    // is decrypted and the other 1904 bytes stay as stored.
    for (std::size_t at = 0; at + blockSize <= got; at += blockSize) {
        if (!cipher.decrypt(target_, (first + at - headerSize) / blockSize + 1, blocks + at, blockSize))
            return EIO;
    }
    std::size_t taken = got;
    if (!aligned) {
        const std::size_t skip = static_cast<std::size_t>(from - first);
        // A file that ends before the wanted bytes yields 0 here; without the comparison the
        // unsigned subtraction would wrap around.
        taken = got > skip ? std::min<std::size_t>(got - skip, static_cast<std::size_t>(end - from)) : 0;
        std::memcpy(target, whole.data() + skip, taken);
    }
    done = static_cast<std::size_t>(from - offset) + taken;
    return 0;
}

int CipherFile::write(std::uint64_t offset, const void* buffer, std::size_t length)
{
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    // A header written at the start says where the blocks are from now on.
    if (offset == 0 && length > format::BlockSizeCode) {
        // Done before anything is written, so that blocks in this same write are placed by the new
        // header. Values out of range leave the known geometry as it was.
        const std::uint16_t headerSize = encoding::ReadU16(in + format::HeaderSize);
        const std::uint8_t code = in[format::BlockSizeCode];
        if (headerSize >= format::FixedPartEnd && code >= 1 && code <= 32) {
            headerSize_ = headerSize;
            blockSize_ = code * 1024u;
        }
    }
    if (int e = geometry())
        return e;
    const std::uint64_t headerSize = headerSize_ ? headerSize_ : fallbackHeaderSize_;
    const std::uint64_t blockSize = blockSize_ ? blockSize_ : fallbackBlockSize_;
    const std::uint64_t end = offset + length;
    if (end <= headerSize)
        return stored_->write(offset, buffer, length);
    std::uint64_t from = offset;
    if (offset < headerSize) {
        if (int e = stored_->write(offset, in, static_cast<std::size_t>(headerSize - offset)))
            return e;
        from = headerSize;
    }
    const TableCipher& cipher = *slot_->cipher;
    const std::uint64_t first = headerSize + (from - headerSize) / blockSize * blockSize;
    const std::uint64_t last = headerSize + (end - headerSize + blockSize - 1) / blockSize * blockSize;
    // Encryption works in place and the caller's data is const, so the blocks are assembled in a
    // buffer of their own.
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>(last - first), 0);
    if (first != from || last != end) {
        // Part of a block: the rest of it is what the file holds (zeros beyond its end).
        std::size_t got = 0;
        if (int e = stored_->read(first, blocks.data(), blocks.size(), got))
            return e;
        for (std::size_t at = 0; at + blockSize <= got; at += blockSize) {
            if (!cipher.decrypt(target_, (first + at - headerSize) / blockSize + 1, blocks.data() + at, blockSize))
                return EIO;
        }
        // The bytes of an incomplete last block are still encrypted and cannot be decrypted alone,
        // so they are cleared, not merged with the new data.
        std::fill(blocks.begin() + static_cast<std::ptrdiff_t>(got / blockSize * blockSize), blocks.end(), 0);
    }
    std::memcpy(blocks.data() + (from - first), in + (from - offset), static_cast<std::size_t>(end - from));
    for (std::size_t at = 0; at < blocks.size(); at += blockSize) {
        if (!cipher.encrypt(target_, (first + at - headerSize) / blockSize + 1, blocks.data() + at, blockSize))
            return EIO;
    }
    // Whole blocks go out even for a small change, so the stored file may grow to the end of the
    // last block touched.
    return stored_->write(first, blocks.data(), blocks.size());
}

void WrapInCipher(std::unique_ptr<File>& file, CipherTarget target, const std::shared_ptr<const CipherSlot>& slot,
                  std::uint32_t headerSize, std::uint32_t blockSize)
{
    // A second wrapper would encrypt every block twice. A file already wrapped keeps its own
    // target, slot and fallback sizes.
    if (!file || dynamic_cast<CipherFile*>(file.get()))
        return;
    file = std::make_unique<CipherFile>(std::move(file), target, slot, headerSize, blockSize);
}

} // namespace velkaro::storage
