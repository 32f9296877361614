// Finding a block's place in the chain summary from the first key it was loaded with: the
// key search when the entry agrees, the chain otherwise (an empty block, a free block, or a
// block whose first key is not its entry's, as in a damaged file).
#include "data/storage/blocks/chain_summary.h"

#include <gtest/gtest.h>

namespace velkaro::storage::testing {
namespace {

TEST(ChainPlaceLookup, FindsEachBlockWhateverKeyItWasLoadedWith)
{
    ChainSummary chain;
    chain.blocks = {chain.makeBlock(7, 3, "b"), chain.makeBlock(2, 0), chain.makeBlock(9, 4, "d"), chain.makeBlock(4, 1, "f")};
    chain.reindex();
    struct Case {
        std::uint16_t number;
        std::string firstKey;
        std::size_t place;
    };
    const std::vector<Case> cases = {
        {7, "b", 0}, {9, "d", 2}, {4, "f", 3},       // the key search
        {2, "", 1},                                  // an empty block
        {9, "c", 2}, {4, "b", 3}, {7, "z", 0},       // a first key that is not the entry's
        {5, "d", ChainSummary::NoBlock},             // not in the chain, though its key is
        {5, "", ChainSummary::NoBlock},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chain.placeOf(c.number, c.firstKey), c.place) << "block " << c.number << " key '" << c.firstKey << "'";
}

} // namespace
} // namespace velkaro::storage::testing
