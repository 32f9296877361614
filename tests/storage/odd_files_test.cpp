// Files that are not what a table's files should be: a pipe, a device, a folder or a symbolic
// link in place of the table file, its journal, its index file or its lock holder file. Each
// is refused before a byte of it is read, with an error of its own that names the file, and
// no open hangs on one (each runs in a child with a time limit). A planted link is never
// followed: nothing is written where it points.
#include "storage_test_support.h"

#include "support/time_limit.h"
#include "support/unprivileged_user.h"

#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds OpenLimit{20};
const std::string VictimText = "another user's file";

// A goods table with a few records, and a file of someone else's beside it that a planted
// link may point to.
struct TableFolder {
    TableFolder()
    {
        {
            GoodsTable seed(db);
            for (int i = 1; i <= 5; ++i)
                EXPECT_EQ(seed.insert(i * 10), Result::Ok);
        }
        // The seed's changes left their commit token there: the lock holder file is made anew.
        std::filesystem::remove(locks);
        WriteFile(victim, std::vector<std::uint8_t>(VictimText.begin(), VictimText.end()));
    }
    MemoryFolder folder;
    std::string db = folder.file("Robe.db");
    std::string px = folder.file("Robe.px");
    std::string journal = folder.file("Robe.db-journal");
    std::string locks = folder.file("Robe.db-locks");
    std::string victim = folder.file("elsewhere.txt");
};

// "code\ncontext\ncontext..." of an engine answer, for handing over from a child.
std::string AnswerText(NativeEngine& engine, ResultCode code)
{
    std::string text = std::to_string(code);
    ErrorEntry entry;
    for (int i = 0; engine.lastErrorEntry(i, entry); ++i)
        text += "\n" + entry.context;
    return text;
}

struct Answer {
    ResultCode code = Result::Ok;
    std::vector<std::string> contexts;
    bool names(const std::string& line) const
    {
        return std::find(contexts.begin(), contexts.end(), line) != contexts.end();
    }
};

Answer ParsedAnswer(const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    Answer answer;
    std::getline(in, line);
    answer.code = static_cast<ResultCode>(std::stoi(line));
    while (std::getline(in, line))
        answer.contexts.push_back(line);
    return answer;
}

std::string Hex(ResultCode code)
{
    std::ostringstream out;
    out << "0x" << std::hex << code;
    return out.str();
}

TEST(OddFiles, AreRefusedBeforeAByteIsReadWithAnErrorThatNamesThem)
{
    struct Case {
        const char* name;
        std::function<void(TableFolder&)> plant;
        OpenMode mode;
        ResultCode code;
        std::function<std::string(TableFolder&)> named; // the context line that names the file
    };
    auto tableNamed = [](TableFolder& t) { return "Table: " + t.db; };
    auto journalNamed = [](TableFolder& t) { return "File: " + t.journal; };
    auto indexNamed = [](TableFolder& t) { return "File: " + t.px; };
    const Case cases[] = {
        {"a pipe as the table file", [](TableFolder& t) { fs::remove(t.db); mkfifo(t.db.c_str(), 0644); },
         OpenMode::ReadOnly, Result::NotARegularFile, tableNamed},
        {"the table file a link to /dev/zero",
         [](TableFolder& t) { fs::remove(t.db); fs::create_symlink("/dev/zero", t.db); }, OpenMode::ReadOnly,
         Result::NotARegularFile, tableNamed},
        {"a pipe as the journal", [](TableFolder& t) { mkfifo(t.journal.c_str(), 0644); }, OpenMode::ReadOnly,
         Result::NotARegularFile, journalNamed},
        {"a pipe as the journal, opened for writing", [](TableFolder& t) { mkfifo(t.journal.c_str(), 0644); },
         OpenMode::ReadWrite, Result::NotARegularFile, journalNamed},
        {"a pipe as the index file", [](TableFolder& t) { fs::remove(t.px); mkfifo(t.px.c_str(), 0644); },
         OpenMode::ReadWrite, Result::NotARegularFile, indexNamed},
        {"a folder as the journal", [](TableFolder& t) { fs::create_directory(t.journal); }, OpenMode::ReadOnly,
         Result::FolderInPlaceOfFile, journalNamed},
        {"a folder as the index file", [](TableFolder& t) { fs::remove(t.px); fs::create_directory(t.px); },
         OpenMode::ReadWrite, Result::FolderInPlaceOfFile, indexNamed},
        {"a link as the journal", [](TableFolder& t) { fs::create_symlink(t.victim, t.journal); },
         OpenMode::ReadOnly, Result::SymbolicLinkRefused, journalNamed},
        {"a link as the index file", [](TableFolder& t) { fs::remove(t.px); fs::create_symlink(t.victim, t.px); },
         OpenMode::ReadWrite, Result::SymbolicLinkRefused, indexNamed},
        {"the table file a loop of links", [](TableFolder& t) { fs::remove(t.db); fs::create_symlink(t.db, t.db); },
         OpenMode::ReadOnly, Result::SymbolicLinkLoop, tableNamed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableFolder t;
        c.plant(t);
        const std::optional<std::string> text = test::TextWithin(OpenLimit, [&] {
            GoodsTable table(t.db, false, c.mode);
            return AnswerText(table.engine_, table.openResult_);
        });
        ASSERT_TRUE(text) << "the open did not end within " << OpenLimit.count() << " s";
        const Answer answer = ParsedAnswer(*text);
        EXPECT_EQ(Hex(answer.code), Hex(c.code)) << *text;
        EXPECT_TRUE(answer.names(c.named(t))) << *text;
        EXPECT_EQ(ReadFile(t.victim), std::vector<std::uint8_t>(VictimText.begin(), VictimText.end()))
            << "a planted link was followed";
    }
}

// A user who may not write the table cannot roll a journal back, and is told so of a journal
// proper; what else stands in its place is still named for what it is.
TEST(OddFiles, AreNamedForWhatTheyAreAlsoToAUserWhoMayNotWriteTheTable)
{
    if (!test::CanBecomeNobody())
        GTEST_SKIP() << "needs root to change to the user nobody";
    struct Case {
        const char* name;
        std::function<void(TableFolder&)> plant;
        ResultCode code;
    };
    const Case cases[] = {
        {"a pipe as the journal", [](TableFolder& t) { mkfifo(t.journal.c_str(), 0644); }, Result::NotARegularFile},
        {"a folder as the journal", [](TableFolder& t) { fs::create_directory(t.journal); },
         Result::FolderInPlaceOfFile},
        {"a journal", [](TableFolder& t) { WriteFile(t.journal, {1, 2, 3}); }, Result::UnfinishedChange},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableFolder t;
        ASSERT_EQ(chmod(t.folder.path().c_str(), 0755), 0);
        c.plant(t);
        const std::optional<std::string> text = test::TextAsNobody([&] {
            GoodsTable table(t.db, false, OpenMode::ReadOnly);
            return AnswerText(table.engine_, table.openResult_);
        });
        ASSERT_TRUE(text);
        const Answer answer = ParsedAnswer(*text);
        EXPECT_EQ(Hex(answer.code), Hex(c.code)) << *text;
        EXPECT_TRUE(answer.names("File: " + t.journal)) << *text;
    }
}

// Refused already when the table is opened for writing, before anything is written.
TEST(OddFiles, ALockHolderFileThatIsALinkIsRefusedAndNotWrittenThrough)
{
    TableFolder t;
    fs::create_symlink(t.victim, t.locks);
    {
        GoodsTable table(t.db, false);
        const Answer answer = ParsedAnswer(AnswerText(table.engine_, table.openResult_));
        EXPECT_EQ(Hex(answer.code), Hex(Result::SymbolicLinkRefused));
        EXPECT_TRUE(answer.names("File: " + t.locks));
    }
    EXPECT_EQ(ReadFile(t.victim), std::vector<std::uint8_t>(VictimText.begin(), VictimText.end()));

    // Without the link the lock is taken, and its file is a regular one.
    fs::remove(t.locks);
    GoodsTable table(t.db, false);
    ASSERT_EQ(table.openResult_, Result::Ok);
    ASSERT_EQ(table.seek(20), Result::Ok);
    RecordBuffer record;
    PositionMarker marker;
    std::int32_t sequence = 0;
    EXPECT_EQ(table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::WriteLock, record, marker,
                                      sequence),
              Result::Ok);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.locks)));
}

// A dangling link where the journal, a new index file or the lock holder file is to be made:
// refused like any other link, and nothing is made where it points.
TEST(OddFiles, ADanglingLinkWhereAFileIsToBeMadeIsRefusedAndNotFollowed)
{
    struct Case {
        const char* name;
        std::string TableFolder::*file;
    };
    const Case cases[] = {{"journal", &TableFolder::journal}, {"index file", &TableFolder::px},
                          {"lock holder file", &TableFolder::locks}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableFolder t;
        const std::string planted = t.*c.file;
        const std::string target = t.folder.file("made-through-the-link");
        fs::remove(planted);
        fs::create_symlink(target, planted);
        GoodsTable table(t.db, false);
        ResultCode result = table.openResult_;
        if (result == Result::Ok) {
            RecordBuffer record;
            PositionMarker marker;
            std::int32_t sequence = 0;
            EXPECT_EQ(table.seek(20), Result::Ok);
            result = table.engine_.readRecord(table.cursor_, ReadDirection::Current, LockMode::WriteLock, record,
                                             marker, sequence);
        }
        const Answer answer = ParsedAnswer(AnswerText(table.engine_, result));
        EXPECT_EQ(Hex(answer.code), Hex(Result::SymbolicLinkRefused));
        EXPECT_TRUE(answer.names("File: " + planted));
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    }
}

} // namespace
} // namespace velkaro::storage::testing
