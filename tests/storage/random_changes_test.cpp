// Ten thousand random inserts, modifies (with and without key changes) and deletes checked
// against a std::map, with the raw files judged by the table checker after every batch: key
// order along the chain, header counts, free list, and the primary index.
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"

#include <random>
#include <sys/stat.h>

namespace velkaro::storage::testing {
namespace {

std::vector<std::uint8_t> EncodedKey(int sifra)
{
    const auto raw = static_cast<std::uint16_t>(static_cast<std::uint16_t>(sifra) ^ 0x8000u);
    return {static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw & 0xFF)};
}

TEST(RandomChanges, TenThousandChangesAgreeWithAModel)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    GoodsTable table(db);
    ASSERT_EQ(table.openResult_, Result::Ok);
    std::map<int, Goods> model;
    std::mt19937 random(4711);
    // A narrow key range makes duplicates, deletes of missing keys and emptied blocks common.
    std::uniform_int_distribution<int> keys(-600, 600);
    std::uniform_int_distribution<int> kind(0, 99);
    std::size_t splits = 0, maxBlocks = 0, emptiedToZero = 0, firstBlockFreed = 0;
    std::vector<std::uint16_t> previousChain;

    auto check = [&](int step) {
        const check::CheckResult files = check::CheckTable(db);
        ASSERT_TRUE(files.problems.empty()) << "after step " << step << ": " << files.problems.front().line();
        ASSERT_EQ(files.keys.size(), model.size()) << "after step " << step;
        std::size_t i = 0;
        for (const auto& [sifra, goods] : model)
            ASSERT_EQ(files.keys[i++], EncodedKey(sifra)) << "after step " << step;
        maxBlocks = std::max(maxBlocks, files.chain.size());
        if (!previousChain.empty() && !files.chain.empty() && previousChain.size() > 1 && files.chain.size() < previousChain.size()
            && previousChain[1] != files.chain[std::min<std::size_t>(1, files.chain.size() - 1)])
            ++firstBlockFreed;
        previousChain = files.chain;
        if (files.chain.empty())
            ++emptiedToZero;
    };

    for (int step = 0; step < 10000; ++step) {
        // Phases: grow, churn, shrink to empty, grow again.
        const int phase = step / 2500;
        const int k = kind(random);
        const int sifra = keys(random);
        Goods goods{"Artikal " + std::to_string(sifra), "kom", double(step), sifra * 0.5};
        const bool insert = phase == 0 || phase == 3 ? k < 70 : phase == 1 ? k < 40 : k < 10;
        const bool remove = !insert && (phase == 2 ? k < 95 : k < 75);
        if (insert) {
            const ResultCode r = table.insert(sifra, goods);
            if (model.count(sifra)) {
                ASSERT_EQ(r, Result::KeyViolation) << step;
            } else {
                ASSERT_EQ(r, Result::Ok) << step;
                model[sifra] = goods;
            }
        } else if (remove) {
            // Delete the record at or after the drawn key, as a user would pick one.
            auto it = model.lower_bound(sifra);
            if (it == model.end())
                continue;
            ASSERT_EQ(table.seek(it->first), Result::Ok) << step;
            ASSERT_EQ(table.engine_.deleteRecord(table.cursor_), Result::Ok) << step;
            model.erase(it);
        } else {
            auto it = model.lower_bound(sifra);
            if (it == model.end())
                continue;
            ASSERT_EQ(table.seek(it->first), Result::Ok) << step;
            const bool changeKey = k % 2 == 0;
            const int newKey = changeKey ? keys(random) : it->first;
            const ResultCode r = table.engine_.modifyRecord(table.cursor_, table.record(newKey, goods), true);
            if (newKey != it->first && model.count(newKey)) {
                ASSERT_EQ(r, Result::KeyViolation) << step;
            } else {
                ASSERT_EQ(r, Result::Ok) << step;
                model.erase(it);
                model[newKey] = goods;
            }
        }
        if (step % 50 == 0 || model.size() < 3)
            check(step);
    }
    check(10000);
    (void)splits;

    // The contents read back through the engine equal the model.
    std::vector<int> expected;
    for (const auto& [sifra, goods] : model)
        expected.push_back(sifra);
    EXPECT_EQ(table.keys(), expected);
    for (const auto& [sifra, goods] : model) {
        ASSERT_EQ(table.seek(sifra), Result::Ok);
        RecordBuffer r;
        PositionMarker m;
        std::int32_t seq = 0;
        ASSERT_EQ(table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::NoLock, r, m, seq), Result::Ok);
        EXPECT_EQ(table.goods(r), goods) << sifra;
    }
    EXPECT_GE(maxBlocks, 20u) << "the test should make the chain long enough to split blocks";
    EXPECT_GE(emptiedToZero, 1u) << "the test should empty the table once";
    EXPECT_GE(firstBlockFreed, 1u) << "block 1 should have taken over its successor at least once";
}

// Keys inserted in the middle of full blocks split them; keys ascending chain new blocks.
TEST(RandomChanges, FullBlocksSplitUnlessLast)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    GoodsTable table(db);
    ::chmod(db.c_str(), 0640);
    struct stat before {};
    ::stat(db.c_str(), &before);
    // 80 even keys ascending: two full blocks of 40.
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(table.insert(2 * i), Result::Ok);
    check::CheckResult files = check::CheckTable(db);
    ASSERT_TRUE(files.problems.empty()) << files.problems.front().line();
    ASSERT_EQ(files.chain, (std::vector<std::uint16_t>{1, 2}));
    // A key inside the full first block (not the last): it splits in half into a new block 3.
    ASSERT_EQ(table.insert(11), Result::Ok);
    files = check::CheckTable(db);
    ASSERT_TRUE(files.problems.empty()) << files.problems.front().line();
    EXPECT_EQ(files.chain, (std::vector<std::uint16_t>{1, 3, 2}));
    const auto file = ReadFile(db);
    auto count = [&](std::uint16_t block) {
        return static_cast<std::int16_t>(U16(file, 0x800 + (block - 1u) * 0x800 + 4)) / 51 + 1;
    };
    EXPECT_EQ(count(1), 21);
    EXPECT_EQ(count(3), 20);
    // A key inside the full last block: a new block is chained after it.
    ASSERT_EQ(table.insert(101), Result::Ok);
    files = check::CheckTable(db);
    ASSERT_TRUE(files.problems.empty()) << files.problems.front().line();
    EXPECT_EQ(files.chain, (std::vector<std::uint16_t>{1, 3, 2, 4}));
    // Written in place: the same file, with its permissions.
    struct stat after {};
    ::stat(db.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

} // namespace
} // namespace velkaro::storage::testing
