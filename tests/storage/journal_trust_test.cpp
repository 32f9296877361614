// Which hot journal an open rolls back: only one that a user who may write the table could
// have left and that nobody else may have changed. A journal forged by another user (here a
// valid journal that would put the table back to an older state) is refused, names the
// journal, and is neither applied nor removed, also by an open for reading only, which would
// otherwise roll it back because its user may write the table.
#include "storage_test_support.h"

#include "data/storage/journal/rollback_journal.h"
#include "support/unprivileged_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

enum class Writer { Root, Nobody };

// Writes the file as `writer` (the user nobody writes it himself) with `mode` and `group`.
bool WriteAs(Writer writer, const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode,
             gid_t group)
{
    auto write = [&] {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return 1;
        const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        const bool permitted = fchmod(fd, mode) == 0;
        close(fd);
        return whole && permitted ? 0 : 2;
    };
    if (writer == Writer::Nobody)
        return test::RunAsNobody(write) == 0;
    return write() == 0 && chown(path.c_str(), 0, group) == 0;
}

TEST(JournalTrust, OnlyAJournalThatAWriterOfTheTableLeftIsRolledBack)
{
    if (!test::CanBecomeNobody())
        GTEST_SKIP() << "needs root to change to the user nobody";
    const passwd* nobody = getpwnam("nobody");
    const group* nogroup = getgrnam("nogroup");
    ASSERT_TRUE(nobody && nogroup);
    const uid_t nobodyUser = nobody->pw_uid;
    const gid_t nobodyGroup = nogroup->gr_gid;
    ASSERT_EQ(nobody->pw_gid, nobodyGroup) << "nobody is a member of nogroup";

    struct Case {
        const char* name;
        uid_t tableOwner;
        gid_t tableGroup;
        mode_t tableMode;
        Writer journalWriter;
        mode_t journalMode;
        gid_t journalGroup; // of a journal that root writes
        bool trusted;
    };
    const Case cases[] = {
        {"written by a user who may not write the table", 0, 0, 0644, Writer::Nobody, 0644, 0, false},
        {"writable by others", 0, 0, 0644, Writer::Root, 0646, 0, false},
        {"writable by a group that may not write the table", 0, 0, 0644, Writer::Root, 0664, nobodyGroup, false},
        {"written by a member of the table's group, which may write it", 0, nobodyGroup, 0664, Writer::Nobody, 0644,
         0, true},
        {"written by the table's owner", nobodyUser, nobodyGroup, 0644, Writer::Nobody, 0644, 0, true},
        {"written by root", nobodyUser, nobodyGroup, 0644, Writer::Root, 0644, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFolder folder;
        ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
        const std::string db = folder.file("Robe.db");
        const std::string px = folder.file("Robe.px");
        const std::string journal = db + "-journal";
        std::vector<std::uint8_t> olderTable;
        std::vector<std::uint8_t> olderIndex;
        {
            GoodsTable table(db);
            for (int i = 1; i <= 5; ++i)
                ASSERT_EQ(table.insert(i), Result::Ok);
            olderTable = ReadFile(db);
            olderIndex = ReadFile(px);
            for (int i = 6; i <= 8; ++i)
                ASSERT_EQ(table.insert(i), Result::Ok);
        }
        for (const std::string& file : {db, px}) {
            ASSERT_EQ(chown(file.c_str(), c.tableOwner, c.tableGroup), 0);
            ASSERT_EQ(chmod(file.c_str(), c.tableMode), 0);
        }
        // A journal, intact by its checksum, that would put both files back to five records.
        JournalImage image;
        image.tableSize = olderTable.size();
        image.indexSize = olderIndex.size();
        image.ranges.push_back(SavedRange{TargetFile::Table, 0, olderTable});
        image.ranges.push_back(SavedRange{TargetFile::Index, 0, olderIndex});
        ASSERT_TRUE(WriteAs(c.journalWriter, journal, EncodeJournal(image), c.journalMode, c.journalGroup));
        const std::vector<std::uint8_t> newerTable = ReadFile(db);

        GoodsTable table(db, false, OpenMode::ReadOnly);
        if (c.trusted) {
            EXPECT_EQ(table.openResult_, Result::Ok);
            EXPECT_EQ(table.keys().size(), 5u) << "rolled back";
            EXPECT_FALSE(fs::exists(journal));
            continue;
        }
        EXPECT_EQ(table.openResult_, Result::UntrustedJournal);
        ErrorEntry entry;
        bool named = false;
        for (int i = 0; table.engine_.lastErrorEntry(i, entry); ++i)
            named = named || entry.context == "File: " + journal;
        EXPECT_TRUE(named);
        EXPECT_EQ(ReadFile(db), newerTable) << "the journal was applied";
        EXPECT_TRUE(fs::exists(journal)) << "the journal was removed";
    }
}

} // namespace
} // namespace velkaro::storage::testing
