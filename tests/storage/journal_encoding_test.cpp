// The journal's bytes: its checksum is the CRC-32 (IEEE) of everything before it, so that a
// hot journal left by any build of the program is rolled back by any other, and the journal
// written to disk through the write buffer is byte for byte the encoded one, also when it is
// many times the buffer.
#include "storage_test_support.h"

#include "data/storage/journal/rollback_journal.h"

#include <fstream>
#include <unistd.h>

namespace velkaro::storage::testing {
namespace {

std::uint32_t BitwiseCrc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        c ^= data[i];
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

JournalImage ImageOf(const std::vector<std::size_t>& lengths)
{
    JournalImage image{123456, 7890, {}};
    std::uint8_t fill = 1;
    std::uint64_t offset = 0;
    for (std::size_t length : lengths) {
        SavedRange range{fill % 2 ? TargetFile::Table : TargetFile::Index, offset, std::vector<std::uint8_t>(length)};
        for (std::uint8_t& b : range.bytes)
            b = fill = static_cast<std::uint8_t>(fill * 31 + 7);
        offset += length + 2048;
        image.ranges.push_back(std::move(range));
    }
    return image;
}

TEST(JournalEncoding, ItsChecksumIsTheCrcOfItsBytesAndItReadsBack)
{
    // Range lengths that leave every remainder of a sixteen-byte step, none, and a large one.
    std::vector<std::vector<std::size_t>> cases = {{}, {0}, {1, 2, 3}, {15, 16, 17}, {2048, 88, 2048}};
    std::vector<std::size_t> remainders;
    for (std::size_t r = 0; r < 16; ++r)
        remainders.push_back(100 + r);
    cases.push_back(remainders);
    cases.push_back({700 * 1024});
    for (const std::vector<std::size_t>& lengths : cases) {
        const JournalImage image = ImageOf(lengths);
        const std::vector<std::uint8_t> bytes = EncodeJournal(image);
        ASSERT_GE(bytes.size(), 4u);
        const std::size_t body = bytes.size() - 4;
        const std::uint32_t stored = std::uint32_t{bytes[body]} | (std::uint32_t{bytes[body + 1]} << 8)
                                     | (std::uint32_t{bytes[body + 2]} << 16) | (std::uint32_t{bytes[body + 3]} << 24);
        EXPECT_EQ(stored, BitwiseCrc32(bytes.data(), body)) << lengths.size() << " ranges";
        JournalImage decoded;
        ASSERT_TRUE(DecodeJournal(bytes, decoded)) << lengths.size() << " ranges";
        EXPECT_EQ(decoded.tableSize, image.tableSize);
        EXPECT_EQ(decoded.indexSize, image.indexSize);
        ASSERT_EQ(decoded.ranges.size(), image.ranges.size());
        for (std::size_t i = 0; i < image.ranges.size(); ++i) {
            EXPECT_EQ(decoded.ranges[i].file, image.ranges[i].file);
            EXPECT_EQ(decoded.ranges[i].offset, image.ranges[i].offset);
            EXPECT_EQ(decoded.ranges[i].bytes, image.ranges[i].bytes);
        }
    }
}

// Also when it is written into the journal file kept from the change before, ended at that
// change's commit point: from its first byte, whatever of a longer last journal follows it.
TEST(JournalEncoding, TheJournalOnDiskIsTheEncodedOneWhateverItsSize)
{
    MemoryFolder folder;
    const std::string table = folder.file("Robe.db");
    { std::ofstream(table) << "x"; }
    for (const bool keep : {false, true}) {
        JournalPlace place = JournalPlaceFor(ThePosixFileSystem(), table);
        place.table.mode = 0644;
        place.table.group = ::getgid();
        // Smaller than the write buffer, just over it, small again (into the longer file a kept
        // journal leaves), and several times it (past the limit a kept file is cut at).
        for (const std::vector<std::size_t>& lengths :
             std::vector<std::vector<std::size_t>>{{2048, 2048}, {256 * 1024}, {512}, std::vector<std::size_t>(600, 2048)}) {
            const JournalImage image = ImageOf(lengths);
            WrittenJournal written;
            ASSERT_TRUE(WriteJournal(place, image, keep, written).ok());
            const std::vector<std::uint8_t> encoded = EncodeJournal(image);
            std::vector<std::uint8_t> onDisk = ReadFile(place.path);
            const std::size_t fileSize = onDisk.size();
            // A kept file may go on with what a longer journal before it left.
            ASSERT_GE(onDisk.size(), encoded.size());
            EXPECT_EQ(onDisk.size() > encoded.size(), keep && lengths.size() == 1 && lengths[0] == 512);
            JournalImage decoded;
            EXPECT_TRUE(DecodeJournal(onDisk, decoded));
            onDisk.resize(encoded.size());
            EXPECT_TRUE(onDisk == encoded)
                << (keep ? "kept, " : "") << lengths.size() << " ranges, " << onDisk.size() << " bytes";
            ASSERT_EQ(EndJournal(place, written), 0);
            EXPECT_EQ(std::filesystem::exists(place.path), keep);
            if (keep) {
                // Ended: its mark zeroed, the rest left (but for one kept past the limit).
                const std::vector<std::uint8_t> ended = ReadFile(place.path);
                EXPECT_EQ(ended.size(), fileSize > KeptJournalLimit ? 0u : fileSize);
                if (!ended.empty()) {
                    EXPECT_TRUE(std::all_of(ended.begin(), ended.begin() + 8, [](std::uint8_t b) { return b == 0; }));
                }
                EXPECT_FALSE(HasJournal(table));
            }
        }
    }
}

} // namespace
} // namespace velkaro::storage::testing
