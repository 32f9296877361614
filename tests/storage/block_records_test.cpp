// A block's records in one buffer: every edit a change makes leaves the same records as a list
// of separate record strings would (each cut or padded to the record size), records handed
// in from the buffer itself survive the edit, and a block's bytes come out of decoding and
// encoding exactly as the file holds them.
#include "data/storage/layout/block_records.h"
#include "data/storage/layout/data_block.h"
#include "data/storage/layout/table_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace velkaro::storage::testing {
namespace {

constexpr std::uint32_t Size = 5;

// What the file keeps of a record handed in: its first Size bytes, zero padded.
std::string Fitted(std::string record)
{
    record.resize(Size, '\0');
    return record;
}

std::vector<std::string> Listed(const BlockRecords& records)
{
    return std::vector<std::string>(records.begin(), records.end());
}

TEST(BlockRecords, EditsLeaveTheRecordsAListOfRecordStringsWould)
{
    std::mt19937 random(14);
    auto text = [&random] {
        // Shorter, exactly as long as and longer than a record.
        std::string record(random() % (Size + 3), '\0');
        for (char& c : record)
            c = static_cast<char>('a' + random() % 26);
        return record;
    };
    for (int run = 0; run < 20; ++run) {
        BlockRecords records(Size);
        BlockRecords other(Size);
        std::vector<std::string> model;
        for (int step = 0; step < 200; ++step) {
            const std::size_t n = model.size();
            switch (random() % 7) {
            case 0:
            case 1: {
                const std::size_t at = random() % (n + 1);
                const std::string record = text();
                records.insert(at, record);
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), Fitted(record));
                break;
            }
            case 2: {
                const std::string record = text();
                records.push_back(record);
                model.push_back(Fitted(record));
                break;
            }
            case 3:
                if (n > 0) {
                    const std::size_t at = random() % n;
                    const std::string record = text();
                    records.replace(at, record);
                    model[at] = Fitted(record);
                }
                break;
            case 4:
                if (n > 0) {
                    const std::size_t first = random() % n;
                    const std::size_t last = first + random() % (n - first + 1);
                    records.erase(first, last);
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(first),
                                model.begin() + static_cast<std::ptrdiff_t>(last));
                }
                break;
            case 5: {
                // A block split: a tail moves to another block.
                const std::size_t from = random() % (n + 1);
                other.clear();
                other.append(records, from, n);
                records.truncate(from);
                ASSERT_EQ(Listed(other), std::vector<std::string>(model.begin() + static_cast<std::ptrdiff_t>(from),
                                                                  model.end()));
                model.resize(from);
                break;
            }
            case 6:
                // Taken over whole, as an emptied first block takes its neighbour's records.
                other = records;
                records = std::move(other);
                EXPECT_TRUE(other.empty()) << "the records moved from";
                break;
            }
            ASSERT_EQ(records.size(), model.size()) << "run " << run << ", step " << step;
            ASSERT_EQ(Listed(records), model) << "run " << run << ", step " << step;
        }
    }
}

TEST(BlockRecords, ARecordOfTheBufferItselfSurvivesItsInsertAndReplace)
{
    // Room for exactly three: the fourth insert moves the buffer the view points into.
    BlockRecords records(Size);
    records.reserve(3);
    for (const char* record : {"aaaaa", "bbbbb", "ccccc"})
        records.push_back(record);
    records.insert(0, records[2]);
    records.insert(4, records[1]);
    records.replace(1, records[4]);
    EXPECT_EQ(Listed(records), (std::vector<std::string>{"ccccc", "aaaaa", "bbbbb", "ccccc", "aaaaa"}));
}

TEST(BlockRecords, KeyPlaceFindsTheFirstRecordNotBelowTheKey)
{
    BlockRecords records(Size);
    for (const char* record : {"b1xxx", "d1xxx", "d2xxx", "f1xxx"})
        records.push_back(record);
    const struct {
        const char* key;
        std::size_t place;
        bool held;
    } cases[] = {{"a1", 0, false}, {"b1", 0, true}, {"c9", 1, false}, {"d2", 2, true}, {"f1", 3, true}, {"g0", 4, false}};
    for (const auto& c : cases) {
        const auto at = KeyPlace(records, c.key, 2);
        EXPECT_EQ(at.index(), c.place) << c.key;
        EXPECT_EQ(HoldsKey(records, at, c.key, 2), c.held) << c.key;
    }
    const BlockRecords empty(Size);
    EXPECT_EQ(KeyPlace(empty, "a1", 2).index(), 0u) << "an empty block";
}

// A block as the file holds it: chain words, offset word, `count` records, then other bytes
// (a damaged or an old file need not have zeros there).
std::vector<std::uint8_t> FileBlock(std::uint32_t blockSize, std::uint16_t count, std::uint8_t tail)
{
    std::vector<std::uint8_t> bytes(blockSize, tail);
    bytes[0] = 7;
    bytes[1] = 0;
    bytes[2] = 3;
    bytes[3] = 1;
    const auto last = static_cast<std::uint16_t>(static_cast<std::int16_t>(count * Size - Size));
    bytes[4] = static_cast<std::uint8_t>(last & 0xFF);
    bytes[5] = static_cast<std::uint8_t>(last >> 8);
    for (std::uint32_t i = 0; i < count * Size; ++i)
        bytes[format::BlockHeaderSize + i] = static_cast<std::uint8_t>(0x80 + i);
    return bytes;
}

TEST(BlockRecords, DecodedAndEncodedBlocksHoldTheFilesBytesAndZerosAfterTheRecords)
{
    constexpr std::uint32_t BlockSize = 64;
    constexpr std::uint32_t Capacity = (BlockSize - format::BlockHeaderSize) / Size;
    for (const std::uint16_t count : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{4}, std::uint16_t{Capacity}}) {
        const std::vector<std::uint8_t> file = FileBlock(BlockSize, count, 0xEE);
        const DataBlock block = DecodeBlock(file.data(), Size, Capacity);
        EXPECT_EQ(block.next, 7) << count;
        EXPECT_EQ(block.prev, 259) << count;
        ASSERT_EQ(block.records.size(), count);
        for (std::uint16_t i = 0; i < count; ++i) {
            const auto record = block.records[i];
            ASSERT_EQ(record.size(), Size);
            EXPECT_EQ(static_cast<std::uint8_t>(record[0]), 0x80 + i * Size) << count << ", record " << i;
        }
        std::vector<std::uint8_t> expected = FileBlock(BlockSize, count, 0);
        EXPECT_EQ(EncodeBlock(block, Size, BlockSize), expected) << count;

        // An edit's records, encoded over a block that held other bytes.
        DataBlock edited = block;
        if (count > 0)
            edited.records.erase(0);
        edited.records.push_back("zz");
        std::vector<std::uint8_t> out(BlockSize, 0xEE);
        EncodeBlockInto(edited, Size, BlockSize, out.data());
        const std::size_t end = format::BlockHeaderSize + edited.records.size() * Size;
        EXPECT_EQ(DecodeBlock(out.data(), Size, Capacity), edited) << count;
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(end), out.end(), [](std::uint8_t b) { return b == 0; }))
            << count;
        EXPECT_EQ(out[end - Size], 'z');
        EXPECT_EQ(out[end - 1], 0) << "padded";
    }
}

} // namespace
} // namespace velkaro::storage::testing
