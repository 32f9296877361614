/*
 * Turns raw block bytes into a DataBlock and back. The header word at 4 holds the offset of the
 * last record, not a count, and is negative for an empty block; one function derives the count
 * leniently, the other strictly. Decoding uses the lenient one and copies the records, so the
 * result outlives the block's bytes.
 */
#include "data/storage/data_block.h"

#include "data/storage/table_format.h"
#include "data/storage/value_encoding.h"

namespace velkaro::storage {

using namespace encoding;

std::uint16_t blockRecordCount(const std::uint8_t* block, std::uint32_t recordSize, std::uint32_t capacity)
{
    const auto last = static_cast<std::int16_t>(readU16(block + 4));
    if (last < 0)
        return 0;
    // With 100-byte records, a word of 300 gives 4 records, and so does 350, since the division
    // drops the rest.
    const std::uint32_t count = static_cast<std::uint32_t>(last) / recordSize + 1;
    return static_cast<std::uint16_t>(count > capacity ? capacity : count);
}

std::optional<std::uint16_t> exactRecordCount(const std::uint8_t* block, std::uint32_t recordSize,
                                              std::uint32_t capacity)
{
    const std::int32_t last = static_cast<std::int16_t>(readU16(block + 4));
    const auto size = static_cast<std::int32_t>(recordSize);
    if (last == -size)
        return std::uint16_t{0};
    // With 100-byte records and a capacity of 4, 300 gives 4 records, while 350 and 400 are
    // refused.
    if (last < 0 || last % size != 0 || static_cast<std::uint32_t>(last / size) >= capacity)
        return std::nullopt;
    return static_cast<std::uint16_t>(last / size + 1);
}

DataBlock decodeBlock(const std::uint8_t* block, std::uint32_t recordSize, std::uint32_t capacity)
{
    DataBlock decoded;
    decoded.next = readU16(block);
    decoded.prev = readU16(block + 2);
    const std::uint16_t count = blockRecordCount(block, recordSize, capacity);
    decoded.records.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto* start = block + format::BlockHeaderSize + i * recordSize;
        decoded.records.emplace_back(reinterpret_cast<const char*>(start), recordSize);
    }
    return decoded;
}

// The header and records must fit in blockSize, and each record must be recordSize bytes long,
// since they are placed at that spacing.
std::vector<std::uint8_t> encodeBlock(const DataBlock& block, std::uint32_t recordSize, std::uint32_t blockSize)
{
    std::vector<std::uint8_t> bytes(blockSize, 0);
    writeU16(&bytes[0], block.next);
    writeU16(&bytes[2], block.prev);
    // Signed arithmetic lets an empty block come out as 0 - 100 = -100 for 100-byte records, the
    // word exactRecordCount reads as no records.
    const auto last = static_cast<std::int32_t>(block.records.size()) * static_cast<std::int32_t>(recordSize)
                      - static_cast<std::int32_t>(recordSize);
    writeU16(&bytes[4], static_cast<std::uint16_t>(static_cast<std::int16_t>(last)));
    std::size_t at = format::BlockHeaderSize;
    for (const std::string& record : block.records) {
        std::copy(record.begin(), record.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        at += recordSize;
    }
    return bytes;
}

} // namespace velkaro::storage
