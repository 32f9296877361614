// The set of block numbers a change keeps: members listed once, ascending, whatever the order
// of inserts and erases (a block freed and taken again in one change goes through both).
#include "data/storage/blocks/block_number_set.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velkaro::storage::testing {
namespace {

TEST(BlockNumberSet, ListsEachMemberOnceAscendingAfterAnyInsertsAndErases)
{
    struct Step {
        bool insert;
        std::uint16_t number;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::uint16_t> members;
    };
    const std::vector<Case> cases = {
        {"inserted out of order, twice", {{true, 9}, {true, 3}, {true, 9}, {true, 65535}, {true, 1}}, {1, 3, 9, 65535}},
        {"erased", {{true, 4}, {true, 5}, {false, 4}, {false, 7}}, {5}},
        {"erased and inserted again", {{true, 4}, {false, 4}, {true, 4}, {false, 4}, {true, 4}}, {4}},
        {"freed, then taken again", {{true, 2}, {true, 8}, {false, 8}, {true, 8}}, {2, 8}},
    };
    for (const Case& c : cases) {
        BlockNumberSet set;
        for (const Step& step : c.steps) {
            if (step.insert)
                set.insert(step.number);
            else
                set.erase(step.number);
            // Asking in between must not change what it holds.
            (void)set.sorted();
        }
        EXPECT_EQ(set.sorted(), c.members) << c.name;
        for (std::uint16_t n : {1, 2, 3, 4, 5, 7, 8, 9, 65535}) {
            const bool listed = std::find(c.members.begin(), c.members.end(), n) != c.members.end();
            EXPECT_EQ(set.contains(n), listed) << c.name << ", block " << n;
        }
    }
}

} // namespace
} // namespace velkaro::storage::testing
