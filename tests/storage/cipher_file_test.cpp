// The file wrapper of a protected table against a model of the plain bytes: reads and writes
// across the header's end, across blocks and past the end of the file come out as the plain
// file would give them, while the disk holds the header as it is and every block encrypted.
#include "data/storage/protection/cipher_file.h"
#include "data/storage/protection/table_cipher.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace velkaro::storage::testing {
namespace {

constexpr std::size_t Header = 0x800;
constexpr std::size_t Block = 2048;

class CipherFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProtectionRecord record;
        std::unique_ptr<TableCipher> cipher;
        ASSERT_TRUE(TableCipher::create("tajna", SmallestKdfParameters, record, cipher).ok());
        slot_->cipher = std::move(cipher);
        std::unique_ptr<File> stored;
        ASSERT_EQ(ThePosixFileSystem().open(path_, OpenFor::CreatingNew, stored), 0);
        file_ = std::make_unique<CipherFile>(std::move(stored), CipherTarget::Table, slot_, Header, Block);
        std::mt19937 random(7);
        model_.resize(Header + 3 * Block);
        for (auto& b : model_)
            b = static_cast<std::uint8_t>(random());
        model_[2] = 0x00;
        model_[3] = 0x08; // header size 0x800
        model_[5] = 2;    // 2 KiB blocks
        ASSERT_EQ(file_->write(0, model_.data(), model_.size()), 0);
    }
    std::vector<std::uint8_t> readBack(std::uint64_t offset, std::size_t length)
    {
        std::vector<std::uint8_t> bytes(length);
        std::size_t done = 0;
        EXPECT_EQ(file_->read(offset, bytes.data(), length, done), 0);
        bytes.resize(done);
        return bytes;
    }
    std::vector<std::uint8_t> modelPart(std::size_t offset, std::size_t length) const
    {
        const std::size_t end = std::min(model_.size(), offset + length);
        return offset >= end ? std::vector<std::uint8_t>{}
                             : std::vector<std::uint8_t>(model_.begin() + static_cast<std::ptrdiff_t>(offset),
                                                         model_.begin() + static_cast<std::ptrdiff_t>(end));
    }

    MemoryFolder folder_;
    std::string path_ = folder_.file("Robe.db");
    std::shared_ptr<CipherSlot> slot_ = std::make_shared<CipherSlot>();
    std::unique_ptr<CipherFile> file_;
    std::vector<std::uint8_t> model_;
};

TEST_F(CipherFileTest, TheDiskHoldsTheHeaderAsItIsAndEveryBlockEncrypted)
{
    const std::vector<std::uint8_t> disk = ReadFile(path_);
    ASSERT_EQ(disk.size(), model_.size());
    EXPECT_TRUE(std::equal(disk.begin(), disk.begin() + Header, model_.begin()));
    for (std::size_t n = 0; n < 3; ++n) {
        const auto at = static_cast<std::ptrdiff_t>(Header + n * Block);
        EXPECT_FALSE(std::equal(disk.begin() + at, disk.begin() + at + 16, model_.begin() + at)) << "block " << n + 1;
    }
    // The same plain block under another number is stored otherwise: the tweak is the number.
    std::vector<std::uint8_t> same(Block, 0x41);
    ASSERT_EQ(file_->write(Header, same.data(), Block), 0);
    ASSERT_EQ(file_->write(Header + Block, same.data(), Block), 0);
    const std::vector<std::uint8_t> after = ReadFile(path_);
    EXPECT_FALSE(std::equal(after.begin() + Header, after.begin() + Header + Block, after.begin() + Header + Block));
}

TEST_F(CipherFileTest, ReadsAndWritesOfAnyRangeMatchThePlainFile)
{
    struct Range {
        std::size_t offset, length;
    };
    const std::vector<Range> reads = {{0, Header},           {Header - 16, 48},         {Header + 100, 3000},
                                      {Header + Block, Block}, {model_.size() - 10, 100}, {model_.size() + 5, 10},
                                      {0, model_.size() + 1}};
    for (const Range& r : reads)
        EXPECT_EQ(readBack(r.offset, r.length), modelPart(r.offset, r.length)) << r.offset << "+" << r.length;

    // Part of a block, across the end of one into the next, and across the header's end.
    for (const Range& w : std::vector<Range>{{Header + Block - 8, 20}, {Header - 4, 12}, {Header + 2 * Block + 7, 1}}) {
        std::vector<std::uint8_t> bytes(w.length);
        for (std::size_t i = 0; i < w.length; ++i)
            bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
        ASSERT_EQ(file_->write(w.offset, bytes.data(), bytes.size()), 0);
        std::copy(bytes.begin(), bytes.end(), model_.begin() + static_cast<std::ptrdiff_t>(w.offset));
    }
    EXPECT_EQ(readBack(0, model_.size()), model_);
}

TEST_F(CipherFileTest, ABlockCutShortIsReadAsTheBytesThatAreThere)
{
    ASSERT_EQ(file_->truncate(Header + 2 * Block + 100), 0);
    const std::vector<std::uint8_t> disk = ReadFile(path_);
    const std::vector<std::uint8_t> read = readBack(Header + Block, 2 * Block);
    ASSERT_EQ(read.size(), Block + 100);
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + Block, model_.begin() + Header + Block));
    EXPECT_TRUE(std::equal(read.begin() + Block, read.end(), disk.begin() + Header + 2 * Block));
}

} // namespace
} // namespace velkaro::storage::testing
