/*
 * Translates between the raw bytes of a block and a DataBlock. A block stores no record count,
 * only the signed offset of its last record, so decoding derives the count from that word and
 * encoding turns it back. DecodeBlock uses the tolerant BlockRecordCount, which still yields
 * records for a bad word, where ExactRecordCount gives std::nullopt. EncodeBlock only provides a
 * buffer and leaves the writing to EncodeBlockInto.
 */
#include "data/storage/layout/data_block.h"

#include "data/storage/layout/table_format.h"
#include "data/storage/layout/value_encoding.h"

#include <algorithm>
#include <cstring>

namespace velkaro::storage {

using namespace encoding;

std::uint16_t BlockRecordCount(const std::uint8_t* block, std::uint32_t recordSize, std::uint32_t capacity)
{
    const auto last = static_cast<std::int16_t>(ReadU16(block + 4));
    if (last < 0)
        return 0;
    // An offset of 250 with 100-byte records gives 250 / 100 + 1 = 3, the remainder being dropped.
    const std::uint32_t count = static_cast<std::uint32_t>(last) / recordSize + 1;
    return static_cast<std::uint16_t>(count > capacity ? capacity : count);
}

std::optional<std::uint16_t> ExactRecordCount(const std::uint8_t* block, std::uint32_t recordSize,
                                              std::uint32_t capacity)
{
    const std::int32_t last = static_cast<std::int16_t>(ReadU16(block + 4));
    const auto size = static_cast<std::int32_t>(recordSize);
    // The word is signed: an empty block of 100-byte records holds -100, and 200 means three
    // records.
    if (last == -size)
        return std::uint16_t{0};
    if (last < 0 || last % size != 0 || static_cast<std::uint32_t>(last / size) >= capacity)
        return std::nullopt;
    return static_cast<std::uint16_t>(last / size + 1);
}

DataBlock DecodeBlock(const std::uint8_t* block, std::uint32_t recordSize, std::uint32_t capacity)
{
    DataBlock decoded;
    decoded.next = ReadU16(block);
    decoded.prev = ReadU16(block + 2);
    const std::uint16_t count = BlockRecordCount(block, recordSize, capacity);
    // Room for a full block: a change inserting into it does not move its records.
    decoded.records = BlockRecords(recordSize, block + format::BlockHeaderSize, count, capacity);
    return decoded;
}

std::vector<std::uint8_t> EncodeBlock(const DataBlock& block, std::uint32_t recordSize, std::uint32_t blockSize)
{
    std::vector<std::uint8_t> bytes(blockSize);
    EncodeBlockInto(block, recordSize, blockSize, bytes.data());
    return bytes;
}

void EncodeBlockInto(const DataBlock& block, std::uint32_t recordSize, std::uint32_t blockSize, std::uint8_t* out)
{
    WriteU16(out, block.next);
    WriteU16(out + 2, block.prev);
    // Gives -recordSize for no records, the form ExactRecordCount accepts as empty.
    const auto last = static_cast<std::int32_t>(block.records.size()) * static_cast<std::int32_t>(recordSize)
                      - static_cast<std::int32_t>(recordSize);
    WriteU16(out + 4, static_cast<std::uint16_t>(static_cast<std::int16_t>(last)));
    std::uint8_t* at = out + format::BlockHeaderSize;
    const BlockRecords& records = block.records;
    if (records.recordSize() == recordSize) {
        const std::size_t n = records.size() * recordSize;
        // An empty vector may have a null data pointer, which memcpy must not get even for zero
        // bytes.
        if (n > 0)
            std::memcpy(at, records.data(), n);
        at += n;
    } else {
        // Records of another size are cut or padded to this one.
        for (const std::string_view record : records) {
            const std::size_t n = std::min<std::size_t>(record.size(), recordSize);
            std::memcpy(at, record.data(), n);
            std::memset(at + n, 0, recordSize - n);
            at += recordSize;
        }
    }
    // Clears what a reused buffer held before. The records must fit in the block, or this length
    // would wrap to a huge one.
    std::memset(at, 0, static_cast<std::size_t>(out + blockSize - at));
}

} // namespace velkaro::storage
