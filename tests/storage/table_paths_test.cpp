// The names of a table's files: the engine's table paths and the one rule for the primary
// index file's name, which the table checker follows too.
#include "data/storage/format/primary_index_path.h"
#include "data/storage/table_paths.h"

#include <gtest/gtest.h>

namespace velkaro::storage::testing {
namespace {

TEST(TablePaths, TheIndexNameFollowsTheFirstLetterOfTheExtension)
{
    struct Case {
        const char* given;
        const char* table; // as the engine opens it
        const char* index;
    };
    const Case cases[] = {
        {"Robe.db", "Robe.db", "Robe.px"},
        {"ROBE.DB", "ROBE.DB", "ROBE.PX"},
        {"Robe.Db", "Robe.Db", "Robe.PX"},
        {"Robe.dB", "Robe.dB", "Robe.px"},
        {"Robe.D", "Robe.D", "Robe.PX"},
        {"Robe.", "Robe.", "Robe.px"},
        {"Robe", "Robe.db", "Robe.px"},
        {"/tmp/a.B/Robe", "/tmp/a.B/Robe.db", "/tmp/a.B/Robe.px"},
        {"/tmp/a.b/Robe.DB", "/tmp/a.b/Robe.DB", "/tmp/a.b/Robe.PX"},
    };
    for (const Case& c : cases) {
        const TablePaths paths = TablePathsOf(c.given);
        EXPECT_EQ(paths.table, c.table) << c.given;
        EXPECT_EQ(paths.index, c.index) << c.given;
        // The checker names the index from the path it is given, with or without ".db".
        EXPECT_EQ(PrimaryIndexPath(c.given), c.index) << c.given;
        EXPECT_EQ(PrimaryIndexPath(c.table), c.index) << c.given;
    }
}

} // namespace
} // namespace velkaro::storage::testing
