// Password-protected tables: protecting, opening with and without the right password, working
// on a protected table, changing and removing the password, another program's encrypted
// table, and a protection change stopped at every call that changes a file. The files are
// searched byte by byte for a known record's text, which must never be there in the clear.
#include "data/storage/format/protection_format.h"
#include "data/storage/table/open_table.h"
#include "data/storage/table_protection.h"
#include "data/storage/format/lock_offsets.h"
#include "data/storage/result_codes.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace velkaro::storage::testing {
namespace {

namespace pf = protection_format;

// The name every record carries: found in a file's bytes only if a block is in the clear.
const std::string Secret = "TajnaRoba";

std::string NameOf(int sifra) { return Secret + std::to_string(sifra); }

bool Contains(const std::vector<std::uint8_t>& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Every file beside the table (the table, index, journal, lock holders) that holds `text`.
std::vector<std::string> FilesHolding(const std::filesystem::path& folder, const std::string& text)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && Contains(ReadFile(entry.path()), text))
            found.push_back(entry.path().filename().string());
    }
    return found;
}

// An engine with one open of a table, tried with these passwords.
struct Session {
    explicit Session(const std::string& path, const std::vector<std::string>& passwords = {},
                     OpenMode mode = OpenMode::ReadWrite)
    {
        engine_.start(EngineLanguage);
        for (const std::string& p : passwords)
            EXPECT_EQ(engine_.addPassword(p), Result::Ok);
        engine_.openDatabase("", "", database_);
        result_ = engine_.openTable(database_, path, "NATIVE", "", mode, ShareMode::Shared, cursor_);
    }
    // The composed texts of the last failure.
    std::string failureText()
    {
        std::string text;
        ErrorEntry entry;
        for (int i = 0; engine_.lastErrorEntry(i, entry); ++i)
            text += engine_.errorText(entry.code) + " | " + entry.context + "\n";
        return text;
    }
    NativeEngine engine_;
    DatabaseHandle database_ = 0;
    CursorHandle cursor_ = -1;
    ResultCode result_ = Result::Ok;
};

Status Protect(const std::string& path, const std::string* oldPassword, const std::string* newPassword)
{
    SecretBytes oldBytes = oldPassword ? SecretBytes::copyOf(*oldPassword) : SecretBytes();
    SecretBytes newBytes = newPassword ? SecretBytes::copyOf(*newPassword) : SecretBytes();
    ProtectionChange change;
    change.oldPassword = oldPassword ? &oldBytes : nullptr;
    change.newPassword = newPassword ? &newBytes : nullptr;
    change.kdf = SmallestKdfParameters;
    return ChangeTableProtection(ThePosixFileSystem(), path, change);
}

class ProtectionTest : public ::testing::Test {
protected:
    // A goods table of `count` records (several blocks, a two-block index at 400 and more).
    void SetUp() override { fill(150); }
    void fill(int count)
    {
        std::filesystem::remove(db_);
        std::filesystem::remove(px_);
        GoodsTable table(db_);
        ASSERT_EQ(table.openResult_, Result::Ok);
        ASSERT_EQ(table.engine_.beginTransaction(table.cursor_), Result::Ok);
        for (int i = 1; i <= count; ++i)
            ASSERT_EQ(table.insert(i * 3, Goods{NameOf(i * 3), "kom", i * 1.5, 2.25}), Result::Ok);
        ASSERT_EQ(table.engine_.commitTransaction(table.cursor_), Result::Ok);
        expected_ = table.keys();
    }
    // The keys and one record's name as an open with these passwords reads them.
    std::vector<int> keysWith(const std::vector<std::string>& passwords)
    {
        GoodsTable reader(db_, false, OpenMode::ReadOnly);
        EXPECT_EQ(reader.openResult_, Result::RightsNotSufficient);
        Session s(db_, passwords);
        EXPECT_EQ(s.result_, Result::Ok) << s.failureText();
        if (s.result_ != Result::Ok)
            return {};
        std::vector<int> keys;
        s.engine_.setToBegin(s.cursor_);
        RecordBuffer r;
        PositionMarker m;
        std::int32_t seq = 0;
        while (s.engine_.readRecord(s.cursor_, ReadDirection::Next, LockMode::NoLock, r, m, seq) == Result::Ok) {
            const test::GoodsRow row = test::ReadGoodsRow(s.engine_, s.cursor_, r);
            EXPECT_EQ(row.naziv.value_or(""), NameOf(row.sifra.value_or(0)));
            keys.push_back(row.sifra.value_or(0));
        }
        return keys;
    }

    MemoryFolder folder_;
    std::string db_ = folder_.file("Robe.db");
    std::string px_ = folder_.file("Robe.px");
    std::string password_ = "Magacin-2026!";
    std::vector<int> expected_;
};

TEST_F(ProtectionTest, ProtectedTableOpensOnlyWithItsPasswordAndHoldsNoTextInTheClear)
{
    ASSERT_TRUE(Contains(ReadFile(db_), NameOf(42)));
    const std::size_t sizes = ReadFile(db_).size() + ReadFile(px_).size();
    const Status s = Protect(db_, nullptr, &password_);
    ASSERT_TRUE(s.ok()) << s.context();
    EXPECT_EQ(FilesHolding(folder_.path(), Secret), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(db_).size() + ReadFile(px_).size(), sizes); // blocks keep their size

    // The header says so, with this program's record after the field names.
    const std::vector<std::uint8_t> header = ReadFile(db_);
    EXPECT_EQ(U32(header, 0x5C), pf::ProtectedWord);
    EXPECT_EQ(U32(ReadFile(px_), 0x25), pf::ProtectedWord);
    EXPECT_TRUE(Contains(header, std::string(pf::Marker, sizeof pf::Marker)));
    EXPECT_FALSE(Contains(header, password_));

    {
        Session none(db_);
        EXPECT_EQ(none.result_, Result::RightsNotSufficient);
        EXPECT_NE(none.failureText().find("a password is needed"), std::string::npos) << none.failureText();
        EXPECT_EQ(none.failureText().find(password_), std::string::npos);
        Session wrong(db_, {"magacin-2026!", password_ + " "});
        EXPECT_EQ(wrong.result_, Result::RightsNotSufficient);
    }
    // The index decrypts as the table does: the first open takes the chain from it, as from
    // an index in the clear, rather than walking the table past it (and mending the index).
    {
        std::vector<SecretBytes> passwords;
        passwords.push_back(SecretBytes::copyOf(password_));
        std::unique_ptr<OpenTable> table;
        ASSERT_TRUE(
            OpenTable::open(ThePosixFileSystem(), db_, OpenMode::ReadWrite, ShareMode::Shared, table, &passwords).ok());
        EXPECT_TRUE(table->reader().chainClaimed());
    }
    // Among others, the right one opens it, for reading and writing or for reading only.
    EXPECT_EQ(keysWith({"nije", password_}), expected_);
    Session readOnly(db_, {password_}, OpenMode::ReadOnly);
    EXPECT_EQ(readOnly.result_, Result::Ok) << readOnly.failureText();
    std::uint32_t count = 0;
    EXPECT_EQ(readOnly.engine_.recordCount(readOnly.cursor_, count), Result::Ok);
    EXPECT_EQ(count, expected_.size());
}

TEST_F(ProtectionTest, ChangesOfAProtectedTableStayEncryptedAndSurviveReopening)
{
    ASSERT_TRUE(Protect(db_, nullptr, &password_).ok());
    {
        Session s(db_, {password_});
        ASSERT_EQ(s.result_, Result::Ok);
        // Through the engine's own record building: a record of the open table.
        RecordBuffer r;
        ASSERT_EQ(s.engine_.blankRecord(s.cursor_, r), Result::Ok);
        FieldValue v;
        v.blank = false;
        v.integer = 1000;
        s.engine_.putField(s.cursor_, r, 1, v);
        v = FieldValue{};
        v.blank = false;
        v.text = NameOf(1000);
        s.engine_.putField(s.cursor_, r, 2, v);
        ASSERT_EQ(s.engine_.insertRecord(s.cursor_, r), Result::Ok);
        // A record lock: its holder slot names no key in the clear (nor the file its text).
        ASSERT_EQ(s.engine_.setToBegin(s.cursor_), Result::Ok);
        PositionMarker m;
        std::int32_t seq = 0;
        ASSERT_EQ(s.engine_.readRecord(s.cursor_, ReadDirection::Next, LockMode::WriteLock, r, m, seq), Result::Ok);
        v = FieldValue{};
        v.blank = false;
        v.text = NameOf(3);
        s.engine_.putField(s.cursor_, r, 2, v);
        ASSERT_EQ(s.engine_.modifyRecord(s.cursor_, r, false), Result::Ok);
        const std::vector<std::uint8_t> holders = ReadFile(db_ + "-locks");
        const std::uint64_t clearOffset = RecordLockBase + 0x8003u;
        bool named = false;
        for (std::size_t at = 0; at + 16 <= holders.size() && at < 4096 * 64; at += 64)
            named = named || (U32(holders, at + 8) == static_cast<std::uint32_t>(clearOffset)
                              && U32(holders, at + 12) == static_cast<std::uint32_t>(clearOffset >> 32));
        EXPECT_FALSE(named);
        EXPECT_EQ(FilesHolding(folder_.path(), Secret), std::vector<std::string>{});
    }
    expected_.push_back(1000);
    EXPECT_EQ(keysWith({password_}), expected_);

    // An index file made anew at open is encrypted too.
    std::filesystem::remove(px_);
    EXPECT_EQ(keysWith({password_}), expected_);
    EXPECT_TRUE(std::filesystem::exists(px_));
    EXPECT_EQ(U32(ReadFile(px_), 0x25), pf::ProtectedWord);
    EXPECT_EQ(FilesHolding(folder_.path(), Secret), std::vector<std::string>{});
}

TEST_F(ProtectionTest, PasswordChangeAndRemoval)
{
    ASSERT_TRUE(Protect(db_, nullptr, &password_).ok());
    const std::string wrong = "wrong";
    EXPECT_EQ(Protect(db_, &wrong, &wrong), Result::RightsNotSufficient);
    const std::string next = "Drugi magacin";
    const Status changed = Protect(db_, &password_, &next);
    ASSERT_TRUE(changed.ok()) << changed.context();
    {
        Session old(db_, {password_});
        EXPECT_EQ(old.result_, Result::RightsNotSufficient);
    }
    EXPECT_EQ(keysWith({next}), expected_);
    EXPECT_EQ(FilesHolding(folder_.path(), Secret), std::vector<std::string>{});

    ASSERT_TRUE(Protect(db_, &next, nullptr).ok());
    EXPECT_EQ(U32(ReadFile(db_), 0x5C), 0u);
    EXPECT_EQ(U32(ReadFile(px_), 0x25), 0u);
    EXPECT_TRUE(Contains(ReadFile(db_), NameOf(42)));
    GoodsTable clear(db_, false);
    ASSERT_EQ(clear.openResult_, Result::Ok);
    EXPECT_EQ(clear.keys(), expected_);
}

TEST_F(ProtectionTest, EmptyTableProtectedThenFilledStaysEncrypted)
{
    fill(0);
    ASSERT_TRUE(Protect(db_, nullptr, &password_).ok());
    {
        Session s(db_, {password_});
        ASSERT_EQ(s.result_, Result::Ok) << s.failureText();
        RecordBuffer r;
        for (int sifra = 1; sifra <= 90; ++sifra) {
            ASSERT_EQ(s.engine_.blankRecord(s.cursor_, r), Result::Ok);
            FieldValue v;
            v.blank = false;
            v.integer = sifra;
            s.engine_.putField(s.cursor_, r, 1, v);
            v = FieldValue{};
            v.blank = false;
            v.text = NameOf(sifra);
            s.engine_.putField(s.cursor_, r, 2, v);
            ASSERT_EQ(s.engine_.insertRecord(s.cursor_, r), Result::Ok);
        }
    }
    expected_.clear();
    for (int sifra = 1; sifra <= 90; ++sifra)
        expected_.push_back(sifra);
    EXPECT_EQ(keysWith({password_}), expected_);
    EXPECT_EQ(FilesHolding(folder_.path(), Secret), std::vector<std::string>{});
}

// Another process that changed the protection behind the locks (here: the record's salt
// rewritten in place) is noticed at the next read; nothing is read or written with the old key.
TEST_F(ProtectionTest, ProtectionChangedUnderAnOpenIsNoticed)
{
    ASSERT_TRUE(Protect(db_, nullptr, &password_).ok());
    Session s(db_, {password_});
    ASSERT_EQ(s.result_, Result::Ok);
    std::vector<std::uint8_t> bytes = ReadFile(db_);
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(pf::Marker), std::end(pf::Marker)) - bytes.begin();
    bytes[static_cast<std::size_t>(at) + pf::SaltAt] ^= 0x5A;
    bytes[0x2D] = static_cast<std::uint8_t>(bytes[0x2D] + 1); // as a rewrite of the header counts it
    WriteFile(db_, bytes);
    EXPECT_EQ(s.engine_.reread(s.cursor_), Result::CorruptHeader);
    EXPECT_NE(s.failureText().find("password protection changed"), std::string::npos) << s.failureText();
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    s.engine_.setToBegin(s.cursor_);
    EXPECT_EQ(s.engine_.readRecord(s.cursor_, ReadDirection::Next, LockMode::WriteLock, r, m, seq), Result::CorruptHeader);
}

TEST_F(ProtectionTest, RefusedChanges)
{
    EXPECT_EQ(Protect(db_, &password_, nullptr), Result::InvalidArgument); // not protected
    ASSERT_TRUE(Protect(db_, nullptr, &password_).ok());
    EXPECT_EQ(Protect(db_, nullptr, &password_), Result::InvalidArgument); // protected already
    // Another program has the table open: no change under its feet.
    Session open(db_, {password_});
    ASSERT_EQ(open.result_, Result::Ok);
    EXPECT_EQ(Protect(db_, &password_, nullptr), Result::TableInUse);
}

TEST_F(ProtectionTest, TableEncryptedByAnotherProgramIsStillRefused)
{
    std::vector<std::uint8_t> bytes = ReadFile(db_);
    bytes[0x5C] = 0x11; // another program's encryption word, no record of ours
    WriteFile(db_, bytes);
    Session s(db_, {password_});
    EXPECT_EQ(s.result_, Result::EncryptedTable);
    EXPECT_NE(s.failureText().find("encrypted by another program"), std::string::npos) << s.failureText();
    EXPECT_EQ(Protect(db_, nullptr, &password_), Result::EncryptedTable);
}

TEST_F(ProtectionTest, DamagedProtectionRecordIsRefusedWithoutDerivingAKey)
{
    ASSERT_TRUE(Protect(db_, nullptr, &password_).ok());
    std::vector<std::uint8_t> bytes = ReadFile(db_);
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(pf::Marker), std::end(pf::Marker)) - bytes.begin();
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint32_t value;
        ResultCode expected;
    };
    for (const Case& c : {Case{"version", pf::VersionAt, 9, Result::UnknownVersion},
                          Case{"memory beyond the limit", pf::MemoryAt, pf::MaxMemoryKiB + 1, Result::CorruptHeader},
                          Case{"no passes", pf::PassesAt, 0, Result::CorruptHeader},
                          Case{"verifier", pf::VerifierAt, 0xFFFFFFFF, Result::RightsNotSufficient}}) {
        std::vector<std::uint8_t> changed = bytes;
        if (c.offset == pf::VersionAt)
            changed[static_cast<std::size_t>(at) + c.offset] = static_cast<std::uint8_t>(c.value);
        else
            for (int i = 0; i < 4; ++i)
                changed[static_cast<std::size_t>(at) + c.offset + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        WriteFile(db_, changed);
        Session s(db_, {password_});
        EXPECT_EQ(s.result_, c.expected) << c.name << "\n" << s.failureText();
    }
}

// A change of a protected table stopped at each call that changes a file: whatever the journal
// and the files hold at that moment is encrypted, and the next open finds the table whole.
TEST_F(ProtectionTest, JournalOfAStoppedChangeHoldsOnlyEncryptedBlocks)
{
    ASSERT_TRUE(Protect(db_, nullptr, &password_).ok());
    bool completed = false;
    bool sawJournal = false;
    for (long calls = 0; !completed && calls < 100; ++calls) {
        const pid_t pid = fork();
        if (pid == 0) {
            FaultInjectingFileSystem faults(ThePosixFileSystem());
            faults.countOnlyChanges(true);
            NativeEngine engine(faults);
            engine.start(EngineLanguage);
            engine.addPassword(password_);
            DatabaseHandle database = 0;
            CursorHandle cursor = -1;
            engine.openDatabase("", "", database);
            if (engine.openTable(database, db_, "NATIVE", "", OpenMode::ReadWrite, ShareMode::Shared, cursor)
                != Result::Ok)
                _exit(2);
            RecordBuffer r;
            PositionMarker m;
            std::int32_t seq = 0;
            engine.setToBegin(cursor);
            if (engine.readRecord(cursor, ReadDirection::Next, LockMode::WriteLock, r, m, seq) != Result::Ok)
                _exit(4);
            FieldValue v;
            v.blank = false;
            v.text = NameOf(777);
            engine.putField(cursor, r, 2, v);
            faults.stopAfter(calls);
            _exit(engine.modifyRecord(cursor, r, true) == Result::Ok ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        completed = WIFEXITED(status);
        if (completed) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
        }
        sawJournal = sawJournal || HasJournal(db_);
        EXPECT_EQ(FilesHolding(folder_.path(), Secret), std::vector<std::string>{}) << "after " << calls << " calls";
        Session s(db_, {password_});
        ASSERT_EQ(s.result_, Result::Ok) << s.failureText();
    }
    EXPECT_TRUE(completed);
    EXPECT_TRUE(sawJournal);
}

// A protection change stopped at each call that changes a file leaves the table as it was or
// as the change makes it, readable with the matching password, never anything between.
TEST_F(ProtectionTest, ProtectionChangeStoppedAtEveryCallLeavesOldOrNewState)
{
    fill(60);
    const std::string clearCopy = folder_.file("clear.db");
    bool completed = false;
    int newStates = 0;
    for (long calls = 0; !completed && calls < 400; ++calls) {
        const pid_t pid = fork();
        if (pid == 0) {
            FaultInjectingFileSystem faults(ThePosixFileSystem());
            faults.countOnlyChanges(true);
            faults.stopAfter(calls);
            SecretBytes newBytes = SecretBytes::copyOf(password_);
            ProtectionChange change;
            change.newPassword = &newBytes;
            change.kdf = SmallestKdfParameters;
            _exit(ChangeTableProtection(faults, db_, change).ok() ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        completed = WIFEXITED(status);
        if (completed) {
            ASSERT_EQ(WEXITSTATUS(status), 0) << "failed by itself after " << calls << " calls";
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        // The next open rolls back what the journal holds; the table is then whole.
        bool isProtected = false;
        ASSERT_TRUE(IsTableProtected(ThePosixFileSystem(), db_, isProtected).ok());
        {
            Session s(db_, {password_});
            ASSERT_EQ(s.result_, Result::Ok) << "after " << calls << " calls\n" << s.failureText();
        }
        ASSERT_TRUE(IsTableProtected(ThePosixFileSystem(), db_, isProtected).ok());
        if (isProtected) {
            ++newStates;
            EXPECT_EQ(keysWith({password_}), expected_) << "after " << calls << " calls";
            EXPECT_EQ(FilesHolding(folder_.path(), Secret), std::vector<std::string>{}) << "after " << calls;
            if (!completed) {
                // Put back in the clear for the next try.
                ASSERT_TRUE(Protect(db_, &password_, nullptr).ok());
            }
        } else {
            GoodsTable clear(db_, false);
            ASSERT_EQ(clear.openResult_, Result::Ok) << "after " << calls << " calls";
            EXPECT_EQ(clear.keys(), expected_) << "after " << calls << " calls";
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_GE(newStates, 1);
}

} // namespace
} // namespace velkaro::storage::testing
