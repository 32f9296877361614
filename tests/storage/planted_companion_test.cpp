// Files planted where a table's index file or lock holder file stands: a second name (hard
// link) of another file or of the table file itself, a symbolic link, a pipe, a device or a
// folder. Each is refused with an error that says what it is and names it, before the open
// for writing or the change writes a byte: every file (the table's, the planted one, the file
// a link leads to) stays exactly as it was. Real links, pipes and devices, made in a temporary
// folder.
#include "storage_test_support.h"

#include "support/time_limit.h"

#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace velkaro::storage::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds ChangeLimit{20};
const std::vector<std::uint8_t> VictimBytes = {'a', 'n', 'o', 't', 'h', 'e', 'r', ' ', 'f', 'i', 'l', 'e'};

struct Folder {
    Folder()
    {
        GoodsTable seed(db);
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(seed.insert(i * 10), Result::Ok);
    }
    MemoryFolder folder;
    std::string db = folder.file("Robe.db");
    std::string px = folder.file("Robe.px");
    std::string locks = folder.file("Robe.db-locks");
    std::string victim = folder.file("elsewhere.txt");

    // The bytes of every regular file of the folder, by name.
    std::map<std::string, std::vector<std::uint8_t>> files() const
    {
        std::map<std::string, std::vector<std::uint8_t>> all;
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            if (fs::is_regular_file(fs::symlink_status(entry.path())))
                all[entry.path().filename().string()] = ReadFile(entry.path().string());
        }
        return all;
    }
};

// Puts something in place of `companion` (the file's path); false when this system cannot.
using Plant = std::function<bool(Folder&, const std::string& companion)>;

bool ReplaceWithLinkTo(const std::string& target, const std::string& companion)
{
    fs::remove(companion);
    return ::link(target.c_str(), companion.c_str()) == 0;
}

std::string AnswerOf(GoodsTable& table, ResultCode code)
{
    std::string text = std::to_string(code);
    ErrorEntry entry;
    for (int i = 0; table.engine_.lastErrorEntry(i, entry); ++i)
        text += "\n" + entry.context;
    return text;
}

struct Planted {
    const char* what;
    Plant plant;
    ResultCode code;
};

const std::vector<Planted>& Plantings()
{
    static const std::vector<Planted> all = {
        {"a second name of another file",
         [](Folder& f, const std::string& c) {
             WriteFile(f.victim, VictimBytes);
             return ReplaceWithLinkTo(f.victim, c);
         },
         Result::FileHasOtherNames},
        {"a second name of the table file", [](Folder& f, const std::string& c) { return ReplaceWithLinkTo(f.db, c); },
         Result::FileHasOtherNames},
        {"a symbolic link",
         [](Folder& f, const std::string& c) {
             WriteFile(f.victim, VictimBytes);
             fs::remove(c);
             return ::symlink(f.victim.c_str(), c.c_str()) == 0;
         },
         Result::SymbolicLinkRefused},
        {"a pipe",
         [](Folder&, const std::string& c) {
             fs::remove(c);
             return ::mkfifo(c.c_str(), 0644) == 0;
         },
         Result::NotARegularFile},
        {"a device",
         [](Folder&, const std::string& c) {
             fs::remove(c);
             return ::mknod(c.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
         },
         Result::NotARegularFile},
        {"a folder",
         [](Folder&, const std::string& c) {
             fs::remove(c);
             return fs::create_directory(c);
         },
         Result::FolderInPlaceOfFile},
    };
    return all;
}

struct Companion {
    const char* name;
    std::string Folder::*path;
};

// Planted before the table is opened for writing: the open is refused.
TEST(PlantedCompanion, IsRefusedAtTheOpenForWritingAndNothingIsWritten)
{
    for (const Companion companion : {Companion{"lock holder file", &Folder::locks}, Companion{"index file", &Folder::px}}) {
        for (const Planted& planted : Plantings()) {
            SCOPED_TRACE(std::string(planted.what) + " as the " + companion.name);
            Folder f;
            const std::string path = f.*companion.path;
            if (!planted.plant(f, path)) {
                ADD_FAILURE() << "could not plant it: " << std::strerror(errno);
                continue;
            }
            const auto before = f.files();
            const std::optional<std::string> text = test::TextWithin(ChangeLimit, [&] {
                GoodsTable table(f.db, false, OpenMode::ReadWrite);
                ResultCode result = table.openResult_;
                if (result == Result::Ok)
                    result = table.insert(99);
                return AnswerOf(table, result);
            });
            ASSERT_TRUE(text) << "the open did not end in time";
            std::istringstream lines(*text);
            std::string line;
            std::getline(lines, line);
            EXPECT_EQ(std::stoi(line), planted.code) << *text;
            bool named = false;
            while (std::getline(lines, line))
                named = named || line == "File: " + path;
            EXPECT_TRUE(named) << *text;
            EXPECT_EQ(f.files(), before) << "a file was written";
            // Read, it still opens: nothing of it is written then.
            GoodsTable reader(f.db, false, OpenMode::ReadOnly);
            EXPECT_EQ(reader.openResult_, Result::Ok);
            EXPECT_EQ(reader.keys().size(), 5u);
        }
    }
}

// Planted while the table is open for writing, before an import (a transaction) or a single
// change: the change is refused before it writes a byte. The index file an open holds is
// given a second name; the lock holder file is replaced by each planting.
TEST(PlantedCompanion, PlantedAfterTheOpenRefusesTheNextChangeAndNothingIsWritten)
{
    struct Case {
        std::string what;
        std::string Folder::*path;
        Plant plant;
        ResultCode code;
    };
    std::vector<Case> cases;
    for (const Planted& planted : Plantings())
        cases.push_back({std::string(planted.what) + " as the lock holder file", &Folder::locks, planted.plant, planted.code});
    cases.push_back({"a second name given to the index file", &Folder::px,
                     [](Folder& f, const std::string& c) { return ::link(c.c_str(), f.victim.c_str()) == 0; },
                     Result::FileHasOtherNames});
    for (const bool transaction : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (transaction ? ", an import" : ", one change"));
            Folder f;
            const std::optional<std::string> text = test::TextWithin(ChangeLimit, [&] {
                GoodsTable table(f.db, false, OpenMode::ReadWrite);
                if (table.openResult_ != Result::Ok || table.insert(1) != Result::Ok || !c.plant(f, f.*c.path))
                    return std::string("setup failed");
                const auto before = f.files();
                ResultCode result = transaction ? table.engine_.beginTransaction(table.cursor_) : table.insert(2);
                if (result == Result::Ok && transaction) {
                    table.insert(2);
                    result = table.engine_.commitTransaction(table.cursor_);
                }
                const std::string answer = AnswerOf(table, result);
                return f.files() == before ? answer : "a file was written: " + answer;
            });
            ASSERT_TRUE(text) << "the change did not end in time";
            std::istringstream lines(*text);
            std::string line;
            std::getline(lines, line);
            ASSERT_NE(line, "setup failed");
            EXPECT_EQ(line, std::to_string(c.code)) << *text;
            bool named = false;
            while (std::getline(lines, line))
                named = named || line == "File: " + f.*c.path;
            EXPECT_TRUE(named) << *text;
        }
    }
}

} // namespace
} // namespace velkaro::storage::testing
