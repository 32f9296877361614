// The chain summary keeps its entries' first keys in one buffer that edits only append to and
// that is compacted from time to time. Checked against a model through many random additions,
// removals and key changes: every entry keeps its key (also when the key given is another
// entry's, read from the buffer itself, and the store compacts), and the buffer stays within
// twice the keys in use, also after the chain shrank.
#include "data/storage/blocks/chain_summary.h"

#include <gtest/gtest.h>

#include <random>

namespace velkaro::storage::testing {
namespace {

struct ModelEntry {
    std::uint16_t number = 0;
    std::uint16_t count = 0;
    std::string key;
};

class ChainSummaryKeys : public ::testing::Test {
protected:
    static constexpr std::size_t LongestKey = 12;

    std::string freshKey()
    {
        std::string key(std::uniform_int_distribution<std::size_t>(1, LongestKey)(random_), '\0');
        for (char& c : key)
            c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random_));
        return key;
    }
    std::size_t anyPlace(std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(random_); }

    // One random edit, made to the summary and the model alike. `grow` is the chance in
    // percent that it adds an entry.
    void edit(int grow)
    {
        const int kind = std::uniform_int_distribution<int>(0, 99)(random_);
        if (model_.empty() || kind < grow) {
            const std::size_t at = model_.empty() ? 0 : anyPlace(model_.size() + 1);
            const int source = std::uniform_int_distribution<int>(0, 9)(random_);
            ModelEntry entry{static_cast<std::uint16_t>(at + 1), 1, {}};
            ChainBlock block;
            if (source == 0) {
                entry.count = 0;
                block = chain_.makeBlock(entry.number, 0);
            } else if (source < 4 && !model_.empty()) {
                // Another entry's key, as the summary hands it out.
                const std::size_t from = anyPlace(model_.size());
                entry.key = model_[from].key;
                block = chain_.makeBlock(entry.number, entry.count, chain_.firstKey(from));
            } else {
                entry.key = freshKey();
                block = chain_.makeBlock(entry.number, entry.count, entry.key);
            }
            chain_.blocks.insert(chain_.blocks.begin() + static_cast<std::ptrdiff_t>(at), block);
            model_.insert(model_.begin() + static_cast<std::ptrdiff_t>(at), entry);
        } else if (kind < grow + (100 - grow) / 3) {
            const std::size_t at = anyPlace(model_.size());
            chain_.blocks.erase(chain_.blocks.begin() + static_cast<std::ptrdiff_t>(at));
            model_.erase(model_.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            const std::size_t at = anyPlace(model_.size());
            const std::size_t from = anyPlace(model_.size());
            if (kind % 4 == 0) {
                chain_.setFirstKey(at, chain_.firstKey(from));
                model_[at].key = model_[from].key;
            } else if (kind % 4 == 1) {
                chain_.setFirstKey(at, {});
                model_[at].key.clear();
            } else {
                model_[at].key = freshKey();
                chain_.setFirstKey(at, model_[at].key);
            }
        }
    }

    std::size_t liveKeyBytes() const
    {
        std::size_t bytes = 0;
        for (const ModelEntry& e : model_)
            bytes += e.key.size();
        return bytes;
    }

    void expectAsModel(int step) const
    {
        ASSERT_EQ(chain_.blocks.size(), model_.size()) << "after step " << step;
        for (std::size_t i = 0; i < model_.size(); ++i) {
            ASSERT_EQ(chain_.blocks[i].number, model_[i].number) << "entry " << i << " after step " << step;
            ASSERT_EQ(chain_.firstKey(i), model_[i].key) << "entry " << i << " after step " << step;
        }
    }

    std::mt19937 random_{20261218};
    ChainSummary chain_;
    std::vector<ModelEntry> model_;
};

TEST_F(ChainSummaryKeys, EveryEntryKeepsItsKeyAndTheBufferStaysBounded)
{
    // Grows to some hundred entries, churns, then shrinks to a few and churns again: the
    // buffer's bound follows the keys in use down.
    struct Phase {
        int steps;
        int grow;
    };
    int step = 0;
    for (const Phase phase : {Phase{2000, 50}, Phase{4000, 25}, Phase{3000, 5}, Phase{3000, 25}}) {
        std::size_t mostLive = 0;
        for (int i = 0; i < phase.steps; ++i, ++step) {
            edit(phase.grow);
            ASSERT_NO_FATAL_FAILURE(expectAsModel(step));
            // A compaction leaves the live keys; the next comes when the buffer has grown to
            // twice them, or to the small minimum.
            mostLive = std::max(mostLive, liveKeyBytes());
            if (i >= phase.steps / 2) {
                ASSERT_LE(chain_.keyBufferSize(), std::max<std::size_t>(64, 2 * mostLive) + LongestKey)
                    << "after step " << step << " with " << liveKeyBytes() << " bytes of keys in use";
            }
        }
    }
}

} // namespace
} // namespace velkaro::storage::testing
