// How engine failures become EDBEngineError messages: a table of cases over an engine that
// answers chosen texts and entries.
#include "data/engine_error.h"
#include "data/storage/native_engine.h"
#include "forwarding_engine.h"
#include "support/goods_table_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace velkaro::test {
namespace {

// Answers the texts and entries a case chooses; everything else goes to an idle real engine.
class ChosenErrorsEngine : public ForwardingEngine {
public:
    // The texts and entries come by value and are moved into the members, so a case's const tables
    // are copied and stay as they were.
    ChosenErrorsEngine(storage::Engine& inner, bool started, std::map<storage::ResultCode, std::string> texts,
                       std::vector<storage::ErrorEntry> entries)
        : ForwardingEngine(inner), started_(started), texts_(std::move(texts)), entries_(std::move(entries))
    {
    }
    bool isStarted() const override { return started_; }
    // A code with no chosen text answers an empty string and is not passed to the inner engine. So
    // the case for 0x0abc, which has no texts, ends in the fallback "Engine error $0ABC".
    std::string errorText(ResultCode code) const override
    {
        const auto found = texts_.find(code);
        return found == texts_.end() ? std::string() : found->second;
    }
    // Entries are read by index from 0, and false marks the end with `entry` left untouched: with
    // two entries, 0 and 1 succeed and 2 does not.
    bool lastErrorEntry(int index, storage::ErrorEntry& entry) const override
    {
        if (index < 0 || index >= static_cast<int>(entries_.size()))
            return false;
        entry = entries_[index];
        return true;
    }

private:
    bool started_;
    std::map<storage::ResultCode, std::string> texts_;
    std::vector<storage::ErrorEntry> entries_;
};

struct CompositionCase {
    const char* name;
    bool started;
    storage::ResultCode code;
    std::map<storage::ResultCode, std::string> texts;
    // Entry 0 is not listed here: the test makes it from `code`, with no context and native code
    // 0.
    std::vector<storage::ErrorEntry> furtherEntries; // entries 1, 2, ...
    const char* message;
};

// The code's own text comes first, then for the entries in order the text of their code and their
// context. Lines are trimmed, blank ones dropped, and a text already listed is skipped whatever
// its letter case: "KEY VIOLATION." and "key Violation." vanish behind "Key violation.", which
// leaves "Sifra 12" as the second line. An entry with a native code adds its context but not its
// code's text.
TEST(EngineErrorComposition, ComposesTheEngineTextsAsListed)
{
    // 0x2EC4 is the exception among the codes: neither its own text nor those of its entries are
    // used, so without contexts it falls back to "Engine error $2EC4". An entry's lock holder
    // becomes a sentence of its own, which leaves out "on ..." when the workstation is empty.
    const std::vector<CompositionCase> cases = {
        {"code text and contexts", true, 0x0301, {{0x0301, "Table does not exist."}},
         {{0x0301, 0, "File: /data/Robe.db"}}, "Table does not exist.\r\nFile: /data/Robe.db"},
        {"texts of further codes", true, 0x0501, {{0x0501, "Key violation."}, {0x0601, "Record locked."}},
         {{0x0601, 0, "Table: Robe.db"}}, "Key violation.\r\nRecord locked.\r\nTable: Robe.db"},
        {"repeated text in other letter case", true, 0x0501, {{0x0501, "Key violation."}},
         {{0x0501, 0, "KEY VIOLATION."}, {0x0000, 5, "key Violation."}, {0x0000, 5, "Sifra 12"}},
         "Key violation.\r\nSifra 12"},
        {"empty and blank texts, trimmed", true, 0x0701, {{0x0701, "  Read error.  "}, {0x0702, "   "}},
         {{0x0702, 0, ""}, {0x0702, 5, "\tFile: Robe.db "}}, "Read error.\r\nFile: Robe.db"},
        {"native code keeps the code's text out", true, 0x0701, {{0x0701, "Read error."}, {0x0702, "Write error."}},
         {{0x0702, 28, "No space left on device"}}, "Read error.\r\nNo space left on device"},
        {"no texts at all", true, 0x0abc, {}, {}, "Engine error $0ABC"},
        {"only empty texts", true, 0x0301, {{0x0301, " "}}, {{0x0301, 0, ""}}, "Engine error $0301"},
        {"contexts only for 0x2EC4", true, 0x2EC4, {{0x2EC4, "Own text."}, {0x0301, "Entry text."}},
         {{0x0301, 0, "Context one"}, {0x0301, 0, "Context two"}}, "Context one\r\nContext two"},
        {"0x2EC4 without contexts", true, 0x2EC4, {{0x2EC4, "Own text."}}, {}, "Engine error $2EC4"},
        {"0x2F01 composed while not started", false, 0x2F01, {{0x2F01, "Engine library missing."}},
         {{0x2F01, 0, "Path: /opt/engine"}}, "Engine library missing.\r\nPath: /opt/engine"},
        {"the holder of a lock in words", true, 0x0601, {{0x0601, "Record locked by another user."}},
         {{0x0601, 0, "Table: Robe.db"}, {0x0601, 0, "Key: Sifra = 3"},
          {0x0601, 0, "", storage::LockHolder{"pera", "magacin2", 4711}}},
         "Record locked by another user.\r\nTable: Robe.db\r\nKey: Sifra = 3\r\n"
         "Held by user pera on magacin2, process 4711."},
        {"a holder on an unknown workstation", true, 0x0601, {{0x0601, "Record locked by another user."}},
         {{0x0601, 0, "", storage::LockHolder{"pera", "", 4711}}},
         "Record locked by another user.\r\nHeld by user pera, process 4711."},
        {"not started", false, 0x0201, {{0x0201, "Not started."}}, {{0x0201, 0, "ignored"}},
         "An error occurred while attempting to initialize the database engine (error $0201)"},
    };
    storage::NativeEngine idle;
    for (const CompositionCase& c : cases) {
        std::vector<storage::ErrorEntry> entries = {{c.code, 0, ""}};
        entries.insert(entries.end(), c.furtherEntries.begin(), c.furtherEntries.end());
        // `entries` is copied in, not moved, because its size is still needed for the count below.
        ChosenErrorsEngine engine(idle, c.started, c.texts, entries);
        const EDBEngineError error = MakeEngineError(engine, c.code);
        EXPECT_EQ(error.message().toStdString(), c.message) << c.name;
        EXPECT_STREQ(error.className(), "EDBEngineError") << c.name;
        EXPECT_EQ(error.errorCode(), c.code) << c.name;
        // An engine that is not started is not asked for its entries, so the error holds one: the
        // "not started" case offers two and expects 1. 0x2F01 is exempt and keeps both of its
        // entries.
        const std::size_t expectedEntries = !c.started && c.code != 0x2F01 ? 1 : entries.size();
        EXPECT_EQ(error.entries().size(), expectedEntries) << c.name;
    }
}

TEST(EngineErrorComposition, KeepsTheEntriesOfTheFailure)
{
    storage::NativeEngine idle;
    ChosenErrorsEngine engine(idle, true, {{0x0601, "Record locked."}},
                              {{0x0601, 0, ""}, {0x0601, 0, "Table: Robe.db"}, {0x0000, 11, "pid 42"}});
    const EDBEngineError error = MakeEngineError(engine, 0x0601);
    // Stops the test here if entries are missing, since the indexing below is unchecked.
    ASSERT_EQ(error.entries().size(), 3u);
    EXPECT_EQ(error.entries()[1].context, "Table: Robe.db");
    EXPECT_EQ(error.entries()[2].nativeCode, 11);
    EXPECT_EQ(error.message(), QStringLiteral("Record locked.\r\nTable: Robe.db\r\npid 42"));
}

// No engine is passed in, so the sentence and the single entry come from the code alone.
TEST(EngineErrorComposition, StartFailureNamesTheCode)
{
    const EDBEngineError error = MakeEngineStartError(0x2a0b);
    EXPECT_EQ(error.message(),
              QStringLiteral("An error occurred while attempting to initialize the database engine (error $2A0B)"));
    ASSERT_EQ(error.entries().size(), 1u);
    EXPECT_EQ(error.errorCode(), 0x2a0b);
}

TEST(EngineErrorComposition, RealEngineFailureListsItsText)
{
    // The folder holds no Robe.db, which is what makes openTable fail below.
    TempFolder empty;
    storage::NativeEngine engine;
    ASSERT_EQ(engine.start(storage::EngineLanguage), storage::Result::Ok);
    storage::DatabaseHandle database = -1;
    ASSERT_EQ(engine.openDatabase("", empty.path(), database), storage::Result::Ok);
    storage::CursorHandle cursor = -1;
    const storage::ResultCode code = engine.openTable(database, "Robe.db", "NATIVE", "", storage::OpenMode::ReadWrite,
                                                      storage::ShareMode::Shared, cursor);
    ASSERT_NE(code, storage::Result::Ok);
    // Composed before the engine is stopped: with isStarted() false the message would be the
    // initialization sentence instead of the engine's own text.
    const EDBEngineError error = MakeEngineError(engine, code);
    // Just the beginning is compared, because contexts may follow the text.
    EXPECT_TRUE(error.message().startsWith(QString::fromStdString(engine.errorText(code)).trimmed()))
        << error.what();
    EXPECT_FALSE(error.message().endsWith(QStringLiteral("\r\n")));
    engine.stop();
}

} // namespace
} // namespace velkaro::test
