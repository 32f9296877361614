// velkaro-table share-check: what it says of a folder on a local file system and of one that
// is not there. (Its report on a GlusterFS mount, strict locks on and off, is checked by the
// two-workstation test in tests/shared_folder, which sets such a volume up.)
#include "tool_runner.h"

namespace velkaro::tool::test {
namespace {

class ShareCheckTest : public ToolTest {};

TEST_F(ShareCheckTest, ALocalFolderIsSafeForThisComputerOnly)
{
    const ToolRun run = RunTool({"share-check", path("")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("a local file system"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("other computers cannot"), std::string::npos) << run.out;
}

TEST_F(ShareCheckTest, AMissingFolderOrNoneIsRefused)
{
    const ToolRun missing = RunTool({"share-check", path("gone")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find(path("gone") + ": No such file or directory"), std::string::npos) << missing.err;
    EXPECT_TRUE(missing.out.empty()) << missing.out;

    const ToolRun none = RunTool({"share-check"});
    EXPECT_EQ(none.exitCode, 2) << "a wrong command line";
    EXPECT_NE(none.err.find("Usage: velkaro-table share-check FOLDER"), std::string::npos) << none.err;
}

} // namespace
} // namespace velkaro::tool::test
