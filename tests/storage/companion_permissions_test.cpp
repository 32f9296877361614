// The files the engine makes beside a table (its journal, an index file made anew, the lock
// holder file) get the table file's permissions and group, not the umask's: a journal of a
// table only its owner may read holds records that nobody else may read either. A journal is
// never writable by others (such a journal is never trusted).
#include "storage_test_support.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

struct Permissions {
    mode_t mode = 0;
    gid_t group = 0;
    bool operator==(const Permissions&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Permissions& p)
{
    return out << std::oct << "0" << p.mode << std::dec << " group " << p.group;
}

Permissions PermissionsOf(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return {};
    return Permissions{st.st_mode & 07777, st.st_gid};
}

class CompanionPermissions : public ::testing::Test {
protected:
    void SetUp() override { previousMask_ = umask(022); }
    void TearDown() override { umask(previousMask_); }

private:
    mode_t previousMask_ = 0;
};

TEST_F(CompanionPermissions, FollowTheTableFileNotTheUmask)
{
    const group* nogroup = getgrnam("nogroup");
    const gid_t other = nogroup ? nogroup->gr_gid : 65534;
    struct Case {
        mode_t table;
        gid_t group;
        mode_t journal;
        mode_t index; // and the lock holder file
    };
    const Case cases[] = {
        {0600, 0, 0600, 0600},
        {0640, other, 0640, 0640},
        {0664, other, 0664, 0664},
        {0666, 0, 0664, 0666},
        {0755, other, 0644, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "table 0" << std::oct << c.table);
        MemoryFolder folder;
        const std::string db = folder.file("Robe.db");
        {
            GoodsTable seed(db);
            for (int i = 1; i <= 5; ++i)
                ASSERT_EQ(seed.insert(i), Result::Ok);
        }
        ASSERT_EQ(chmod(db.c_str(), c.table), 0);
        ASSERT_EQ(chown(db.c_str(), 0, c.group), 0);
        fs::remove(folder.file("Robe.px"));
        fs::remove(db + "-locks"); // the seed's changes left their commit token there

        {
            // The open makes the index file anew and, as it writes it, the lock holder file
            // that keeps the commit token.
            GoodsTable table(db, false);
            ASSERT_EQ(table.openResult_, Result::Ok);
            ASSERT_EQ(table.seek(3), Result::Ok);
            RecordBuffer record;
            PositionMarker marker;
            std::int32_t sequence = 0;
            ASSERT_EQ(table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::WriteLock, record,
                                              marker, sequence),
                      Result::Ok);
        }
        EXPECT_EQ(PermissionsOf(folder.file("Robe.px")), (Permissions{c.index, c.group}));
        EXPECT_EQ(PermissionsOf(db + "-locks"), (Permissions{c.index, c.group}));

        // A change stopped once its journal is written and flushed leaves the journal behind.
        const pid_t pid = fork();
        if (pid == 0) {
            FaultInjectingFileSystem faults(ThePosixFileSystem());
            faults.countOnlyChanges(true);
            GoodsTable table(db, false, OpenMode::ReadWrite, &faults);
            faults.stopAfter(3); // the journal created, written, flushed
            table.insert(100);
            _exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(PermissionsOf(db + "-journal"), (Permissions{c.journal, c.group}));
        GoodsTable after(db, false, OpenMode::ReadOnly);
        EXPECT_EQ(after.openResult_, Result::Ok) << "the table's owner rolls its own journal back";
        EXPECT_EQ(after.keys().size(), 5u);
    }
}

} // namespace
} // namespace velkaro::storage::testing
