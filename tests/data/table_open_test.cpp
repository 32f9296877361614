// Opening the goods table: engine start, the open with its retries, binding of the field
// objects with the exact refusals, and what a failed open leaves behind.
#include "data/dataset_messages.h"
#include "data/engine_error.h"
#include "data/password_prompt.h"
#include "forwarding_engine.h"
#include "goods_fixture.h"
#include "support/refusal.h"
#include "support/unprivileged_user.h"

#include <sys/stat.h>

namespace velkaro::test {
namespace {

using storage::FieldType;
namespace Result = storage::Result;

// The rows are written as 7, 2, 5 and must come back as 2, 5, 7, so the order comes from the code
// and not from the order of writing. A freshly opened table is at its beginning without being at
// its end, because two more records follow the current one.
TEST_F(GoodsTableTest, OpensInCodeOrderWithTheSmallestCodeCurrent)
{
    ViewedGoodsTable& goods = prepare({{7, "Sedam", "kg", 1.5, 4.0}, {2, "Dva", "kom", 3.0, 2.5}, {5, "Pet", "l", 2.0, 10.0}}, 5);
    goods.table.open();
    // take() empties the log as it returns it, so this one word is everything the view heard of
    // the open: no separate data, scroll or record notice comes with it.
    EXPECT_EQ(goods.view.take(), (std::vector<std::string>{"state"}));
    EXPECT_EQ(goods.table.state(), dsBrowse);
    EXPECT_TRUE(goods.table.canModify());
    EXPECT_EQ(goods.heldCodes(), (std::vector<int>{2, 5, 7}));
    EXPECT_EQ(goods.table.activePlace(), 0);
    EXPECT_EQ(goods.sifra.asInteger(), 2);
    EXPECT_EQ(goods.naziv.asString(), QStringLiteral("Dva"));
    EXPECT_TRUE(goods.table.bof());
    EXPECT_FALSE(goods.table.eof());
    EXPECT_EQ(goods.table.recordCount(), 3);
    // Sequence numbers count from 1 while activePlace counts from 0, so the first record is 1 here
    // and 0 above.
    EXPECT_EQ(goods.table.sequenceNumber(), 1);
    // Each record read was calculated once, the current one shows its value.
    EXPECT_EQ(goods.calculations, 3);
    // Kolicina times Cena of record 2: 3.0 * 2.5 = 7.5.
    EXPECT_DOUBLE_EQ(goods.vrednost.asFloat(), 7.5);
}

// Closing the table gives up its records and goes back to dsInactive but must not stop the engine.
// The second open then has to work against an engine that is already running.
TEST_F(GoodsTableTest, OpenStartsTheEngineAndLeavesItRunning)
{
    ViewedGoodsTable& goods = prepare({{1, "A", "kg", 1.0, 1.0}});
    ASSERT_FALSE(engine_.isStarted());
    goods.table.open();
    EXPECT_TRUE(engine_.isStarted());
    goods.table.close();
    EXPECT_TRUE(engine_.isStarted());
    EXPECT_EQ(goods.table.state(), dsInactive);
    EXPECT_EQ(goods.table.heldCount(), 0);
    goods.table.open(); // the engine runs already: no second start
    EXPECT_EQ(goods.table.heldCount(), 1);
}

// prepare() is not called here, so no goods file is made and the engine itself reports the
// failure. Such an error carries the engine's own text, unlike the refusals raised by the table,
// which begin with the name "Table1: ".
TEST_F(GoodsTableTest, MissingFileFailsWithTheEngineMessageAndNoPrefix)
{
    auto goods = std::make_unique<ViewedGoodsTable>(engine_, folder_.path());
    const std::optional<EDBEngineError> error = ErrorRaisedBy<EDBEngineError>([&] { goods->table.open(); });
    ASSERT_TRUE(error) << "opened a missing file";
    EXPECT_EQ(error->errorCode(), Result::FileNotFound);
    EXPECT_FALSE(error->message().startsWith(QStringLiteral("Table1")));
    // Only the beginning is compared, which leaves room for further lines after the engine's text.
    // The text is trimmed first so that blanks around it do not decide the result.
    EXPECT_TRUE(error->message().startsWith(QString::fromStdString(engine_.errorText(Result::FileNotFound)).trimmed()))
        << error->what();
    EXPECT_EQ(goods->table.state(), dsInactive);
    EXPECT_EQ(goods->table.heldCount(), 0);
    // A failed open must be silent for the views: not even a "state" notice, since the table never
    // left dsInactive.
    EXPECT_TRUE(goods->view.log_.empty());
}

// One file layout and what opening it must give. The name is printed with each expectation, since
// all cases run through the same loop.
struct BindingCase {
    const char* name;
    std::vector<storage::FieldDefinition> fields;
    const char* message; // nullptr: opens
};

// Binding compares the file's fields with the field objects by name, ignoring case, and by kind of
// type, not by exact type or width. Sifra is a SmallInt object yet accepts a Long column, and
// Kolicina accepts Currency; a Number column for Sifra or a Date for Cena is refused. A refusal
// must leave the table inactive with no records held.
TEST(GoodsTableBinding, RefusesFilesThatDoNotSuitTheFieldObjects)
{
    // In the last case two things are wrong: Sifra has an unsuitable type, and Jed_mere, Kolicina
    // and Cena are absent. Only the Sifra mismatch is reported, which shows that checking stops at
    // the first failure.
    const std::vector<BindingCase> cases = {
        {"goods table", GoodsTableDefinition().fields, nullptr},
        {"names in other case, other text widths, integer and currency kinds",
         {{"SIFRA", FieldType::Long}, {"naziv", FieldType::Alpha, 60}, {"Jed_Mere", FieldType::Alpha, 1},
          {"Kolicina", FieldType::Currency}, {"Cena", FieldType::Number}}, nullptr},
        {"no Cena", {{"Sifra", FieldType::Short}, {"Naziv", FieldType::Alpha, 30}, {"Jed_mere", FieldType::Alpha, 3},
                     {"Kolicina", FieldType::Number}}, "Table1: Field 'Cena' not found"},
        {"Sifra stored as a number", {{"Sifra", FieldType::Number}, {"Naziv", FieldType::Alpha, 30},
                                       {"Jed_mere", FieldType::Alpha, 3}, {"Kolicina", FieldType::Number},
                                       {"Cena", FieldType::Number}},
         "Table1: Type mismatch for field 'Sifra', expecting: SmallInt actual: Float"},
        {"Naziv stored as an integer", {{"Sifra", FieldType::Short}, {"Naziv", FieldType::Long},
                                         {"Jed_mere", FieldType::Alpha, 3}, {"Kolicina", FieldType::Number},
                                         {"Cena", FieldType::Number}},
         "Table1: Type mismatch for field 'Naziv', expecting: String actual: Integer"},
        {"Cena stored as a date", {{"Sifra", FieldType::Short}, {"Naziv", FieldType::Alpha, 30},
                                    {"Jed_mere", FieldType::Alpha, 3}, {"Kolicina", FieldType::Number},
                                    {"Cena", FieldType::Date}},
         "Table1: Type mismatch for field 'Cena', expecting: Float actual: Date"},
        {"the first failure ends the open", {{"Sifra", FieldType::Logical}, {"Naziv", FieldType::Alpha, 30}},
         "Table1: Type mismatch for field 'Sifra', expecting: SmallInt actual: Boolean"},
    };
    // Each case has its own folder and engine, so neither a file nor an open cursor carries over
    // to the next. The table is declared after its engine and is therefore destroyed before it.
    for (const BindingCase& c : cases) {
        TempFolder folder;
        storage::TableDefinition definition;
        definition.fields = c.fields;
        CreateTableFile(folder.file("Robe.db"), definition);
        storage::NativeEngine engine;
        ViewedGoodsTable goods(engine, folder.path());
        if (!c.message) {
            EXPECT_NO_THROW(goods.table.open()) << c.name;
            EXPECT_EQ(goods.table.state(), dsBrowse) << c.name;
            continue;
        }
        // RefusalOf gives the class of the exception, a colon and the message as one text, so the
        // comparison covers the exception's type as well as its words.
        EXPECT_EQ(RefusalOf([&] { goods.table.open(); }), std::string("EDatabaseError: ") + c.message) << c.name;
        EXPECT_EQ(goods.table.state(), dsInactive) << c.name;
        EXPECT_EQ(goods.table.heldCount(), 0) << c.name;
        engine.stop();
    }
}

// Counts cursors the engine hands out and takes back.
class CursorCountingEngine : public ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    // Driver and mode are noted before the call is passed on, so attempts that fail are recorded
    // too. The cursor count rises only on Ok, because only then is there a cursor to give back.
    ResultCode openTable(storage::DatabaseHandle database, std::string_view tableName, std::string_view driver,
                         std::string_view indexName, storage::OpenMode mode, storage::ShareMode share,
                         storage::CursorHandle& cursor) override
    {
        drivers_.emplace_back(driver);
        modes_.push_back(mode);
        const ResultCode code = ForwardingEngine::openTable(database, tableName, driver, indexName, mode, share, cursor);
        if (code == Result::Ok)
            ++open_;
        return code;
    }
    ResultCode closeCursor(storage::CursorHandle cursor) override
    {
        --open_;
        return ForwardingEngine::closeCursor(cursor);
    }
    // Cursors opened and not yet closed; 0 after a failed open means that nothing was left behind.
    int open_ = 0;
    std::vector<std::string> drivers_;
    std::vector<storage::OpenMode> modes_;
};

// The file lacks three of the fields the table binds, so the open fails after the engine has
// already handed out a cursor, and that cursor has to be closed on the way out.
TEST_F(GoodsTableTest, FailedBindingClosesTheCursorAndUsesTheNativeDriver)
{
    storage::TableDefinition definition;
    definition.fields = {{"Sifra", FieldType::Short}, {"Naziv", FieldType::Alpha, 30}};
    CreateTableFile(folder_.file("Robe.DB"), definition);
    CursorCountingEngine counting(engine_);
    ViewedGoodsTable goods(counting, folder_.path());
    goods.table.setTableName(QStringLiteral("Robe.DB"));
    EXPECT_THROW(goods.table.open(), EDatabaseError);
    EXPECT_EQ(counting.open_, 0);
    // A count of 0 would also result if the engine had never been asked. The single entry shows
    // that openTable was called, exactly once, and with which driver.
    EXPECT_EQ(counting.drivers_, (std::vector<std::string>{"NATIVE"}));
}

// Opens with a cursor handle of -1: the engine gave neither a cursor nor an error.
class NoCursorEngine : public ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    ResultCode openTable(storage::DatabaseHandle, std::string_view, std::string_view, std::string_view,
                         storage::OpenMode, storage::ShareMode, storage::CursorHandle& cursor) override
    {
        cursor = -1;
        return Result::Ok;
    }
};

// An Ok code alone does not make an open succeed: the handle is checked as well. With no engine
// error to report, the refusal is an ENoResultSet with its own fixed text instead of an
// EDBEngineError.
TEST_F(GoodsTableTest, NoCursorAndNoErrorIsErrorCreatingCursorHandle)
{
    prepare({});
    NoCursorEngine noCursor(engine_);
    ViewedGoodsTable goods(noCursor, folder_.path());
    EXPECT_EQ(RefusalOf([&] { goods.table.open(); }), "ENoResultSet: Error creating cursor handle");
    EXPECT_EQ(goods.table.state(), dsInactive);
}

// An engine whose start answers a chosen code.
class StartingEngine : public ForwardingEngine {
public:
    StartingEngine(storage::Engine& inner, ResultCode answer) : ForwardingEngine(inner), answer_(answer) {}
    // For AlreadyStarted the wrapped engine is really started, since the table goes on to use it
    // after that answer. For other codes it is left alone, as the open is expected to end there.
    ResultCode start(std::string_view language) override
    {
        language_ = std::string(language);
        if (answer_ == Result::AlreadyStarted)
            inner_.start(language);
        return answer_;
    }
    // False until start() has been called, even when the answer is AlreadyStarted, because the
    // wrapped engine is not running before that. This makes the table call start() and meet the
    // chosen answer instead of skipping the step.
    bool isStarted() const override { return answer_ == Result::AlreadyStarted && inner_.isStarted(); }
    std::string language_;

private:
    ResultCode answer_;
};

// The code given to the engine, 0x2108, must appear in the message in hexadecimal as $2108. The
// error carries a single entry, and the language that reached start() is checked too.
TEST_F(GoodsTableTest, EngineStartFailureIsTheInitializationError)
{
    prepare({});
    StartingEngine failing(engine_, 0x2108);
    ViewedGoodsTable goods(failing, folder_.path());
    const std::optional<EDBEngineError> error = ErrorRaisedBy<EDBEngineError>([&] { goods.table.open(); });
    ASSERT_TRUE(error) << "opened without an engine";
    EXPECT_EQ(error->message(),
              QStringLiteral("An error occurred while attempting to initialize the database engine (error $2108)"));
    EXPECT_EQ(error->entries().size(), 1u);
    EXPECT_EQ(failing.language_, "0009");
    EXPECT_EQ(goods.table.state(), dsInactive);
}

// AlreadyStarted is not Ok, yet the open must treat it as success and go on to read the record.
TEST_F(GoodsTableTest, EngineAnsweringAlreadyStartedCountsAsStarted)
{
    prepare({{4, "A", "kg", 1.0, 1.0}});
    StartingEngine running(engine_, Result::AlreadyStarted);
    ViewedGoodsTable goods(running, folder_.path());
    goods.table.open();
    EXPECT_EQ(goods.heldCodes(), std::vector<int>{4});
}

// ---- reading only ----

// The verdict on a read-only open, as text, for a child process to hand back.
std::string ReadOnlyVerdict(const std::string& folder)
{
    // The verdict is one text with parts ended by semicolons: whether the table can be modified,
    // the record count, the refusals of edit, insert and append, and last the state as a number.
    // An open that fails adds "failed: " and its reason instead, so the parent process sees why.
    storage::NativeEngine engine;
    ViewedGoodsTable goods(engine, folder);
    std::string verdict;
    const std::string failure = RefusalOf([&] {
        goods.table.open();
        verdict += goods.table.canModify() ? "modifiable;" : "read-only;";
        verdict += std::to_string(goods.table.recordCount()) + ";";
        // Each operation has its own RefusalOf, so a refusal is written into the verdict and the
        // next operation is still tried. Without it the first exception would reach the outer
        // RefusalOf and end the verdict early.
        for (auto operation : {&TTable::edit, &TTable::insert, &TTable::append})
            verdict += RefusalOf([&] { (goods.table.*operation)(); }) + ";";
        verdict += std::to_string(static_cast<int>(goods.table.state()));
    });
    if (failure != NotRefused)
        verdict += "failed: " + failure;
    engine.stop();
    return verdict;
}

// Two records, then the same refusal for edit, insert and append in that order, and a state
// unchanged by them.
const std::string ExpectedReadOnlyVerdict = "read-only;2;EDatabaseError: Table1: Cannot modify a read-only dataset;"
                                     "EDatabaseError: Table1: Cannot modify a read-only dataset;"
                                     "EDatabaseError: Table1: Cannot modify a read-only dataset;1";

// Root may write a file whatever its permission bits say, so the read-only case shows only under
// another user. The open therefore runs in a child process as nobody, and the verdict comes back
// as text.
TEST_F(GoodsTableTest, FileWritableByNobodyElseOpensReadOnly)
{
    if (!CanBecomeNobody())
        GTEST_SKIP() << "needs root to change to the user nobody";
    MakeGoodsTable(folder_.path(), {{1, "A", "kg", 1.0, 1.0}, {2, "B", "kg", 2.0, 2.0}});
    // The folder must be open to others so that nobody can reach the files in it; 0644 then lets
    // that user read the table and its index but write neither.
    chmod(folder_.path().c_str(), 0755);
    chmod(folder_.file("Robe.db").c_str(), 0644);
    chmod(folder_.file("Robe.px").c_str(), 0644);
    const std::optional<std::string> verdict = TextAsNobody([&] { return ReadOnlyVerdict(folder_.path()); });
    ASSERT_TRUE(verdict) << "no verdict from the user nobody";
    EXPECT_EQ(*verdict, ExpectedReadOnlyVerdict);
    // Nothing of the refused changes reached the file.
    EXPECT_EQ(StoredCodes(folder_.path()), (std::vector<int>{1, 2}));
}

// Here the table's own setting forbids changes, although the file could be written. It is set
// before the open, and the field objects follow it: sifra refuses changes as well. The refused
// edit leaves the table in dsBrowse.
TEST_F(GoodsTableTest, ReadOnlyTableSettingOpensForReadingOnly)
{
    ViewedGoodsTable& goods = prepare({{1, "A", "kg", 1.0, 1.0}});
    goods.table.setReadOnly(true);
    goods.table.open();
    EXPECT_FALSE(goods.table.canModify());
    EXPECT_FALSE(goods.sifra.canModify());
    EXPECT_EQ(RefusalOf([&] { goods.table.edit(); }), "EDatabaseError: Table1: Cannot modify a read-only dataset");
    EXPECT_EQ(goods.table.state(), dsBrowse);
}

// Answers ReadableOnly to an open for reading and writing, as for a write-protected file.
class ReadableOnlyEngine : public CursorCountingEngine {
public:
    using CursorCountingEngine::CursorCountingEngine;
    ResultCode openTable(storage::DatabaseHandle database, std::string_view tableName, std::string_view driver,
                         std::string_view indexName, storage::OpenMode mode, storage::ShareMode share,
                         storage::CursorHandle& cursor) override
    {
        // This attempt never reaches the base class, so its mode is recorded here. The open for
        // reading goes on to the base, which records it there; both attempts thus end up in modes_
        // once, in order.
        if (mode == storage::OpenMode::ReadWrite) {
            modes_.push_back(mode);
            return Result::ReadableOnly;
        }
        return CursorCountingEngine::openTable(database, tableName, driver, indexName, mode, share, cursor);
    }
};

// The table must answer ReadableOnly with a second open for reading, not with an error. It then
// behaves as a read-only table: the record is there, and insert is refused.
TEST_F(GoodsTableTest, ReadableOnlyAnswerReopensForReading)
{
    prepare({{1, "A", "kg", 1.0, 1.0}});
    ReadableOnlyEngine readable(engine_);
    ViewedGoodsTable goods(readable, folder_.path());
    goods.table.open();
    EXPECT_EQ(readable.modes_, (std::vector<storage::OpenMode>{storage::OpenMode::ReadWrite, storage::OpenMode::ReadOnly}));
    EXPECT_FALSE(goods.table.canModify());
    EXPECT_THROW(goods.table.insert(), EDatabaseError);
    EXPECT_EQ(goods.heldCodes(), std::vector<int>{1});
}

// ---- failures of the first reads ----

// Answers every read of a next record but the first with a damaged block.
class DamagedAfterFirstEngine : public ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    ResultCode readRecord(storage::CursorHandle cursor, storage::ReadDirection direction, storage::LockMode lock,
                          storage::RecordBuffer& record, storage::PositionMarker& marker,
                          std::int32_t& sequenceNumber) override
    {
        // The counter is read before it is raised: the first Next sees 0 and is passed on, the
        // second sees 1 and fails, as do those after it. Reads in other directions are not
        // counted, because the direction is tested first.
        if (direction == storage::ReadDirection::Next && nextReads_++ > 0)
            return Result::CorruptBlock;
        return ForwardingEngine::readRecord(cursor, direction, lock, record, marker, sequenceNumber);
    }
    int nextReads_ = 0;
};

// An engine read error among the first records: the table is open with what it could read, the
// views heard of the open (also when they asked for other rows in answer), and then the error
// leaves the open. Loaded from a window definition, the open does not fail the loading: the
// error is kept for the window to show; an open that fails still fails the loading.
TEST_F(GoodsTableTest, AnEngineReadErrorOfTheFirstReadsLeavesTheOpenOrWaitsForTheWindow)
{
    prepare(NumberedGoods(4));
    // Both passes need a new engine, since the count of reads is never reset and a used one would
    // fail at the first record.
    for (const bool loading : {false, true}) {
        SCOPED_TRACE(loading ? "loading" : "open");
        DamagedAfterFirstEngine damaged(engine_);
        ViewedGoodsTable goods(damaged, folder_.path());
        goods.view.setWanted(2);
        goods.source.viewSizeChanged();
        goods.rowsOnceOpen = 3;
        std::exception_ptr failure;
        if (loading) {
            goods.table.beginLoading();
            // While the table is loading, this only notes the wish to be open. The open itself
            // happens in loaded(), which is why the missing file further down fails there and not
            // at setActive.
            goods.table.setActive(true);
            EXPECT_NO_THROW(goods.table.loaded());
            // Taking the failure also clears it, so a second call gives nullptr and the window
            // cannot show the same error twice.
            failure = goods.table.takeFailureAfterLoading();
            EXPECT_EQ(goods.table.takeFailureAfterLoading(), nullptr) << "taken once";
        } else {
            try {
                goods.table.open();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        // This has to stop the test on a null pointer, because rethrowing an empty exception_ptr
        // is undefined. An exception of another type than EDBEngineError would escape the catch
        // below and fail the test.
        ASSERT_NE(failure, nullptr);
        try {
            std::rethrow_exception(failure);
        } catch (const EDBEngineError& error) {
            EXPECT_EQ(error.errorCode(), Result::CorruptBlock);
        }
        EXPECT_EQ(goods.table.state(), dsBrowse);
        EXPECT_EQ(goods.view.take(), std::vector<std::string>{"state"});
        // The view asked for 2 rows at first and the buffers follow the 3 asked for once the table
        // was open. Only record 1 is held, because the read of the second one failed.
        EXPECT_EQ(goods.table.bufferCount(), 3);
        EXPECT_EQ(goods.heldCodes(), std::vector<int>{1});
    }

    // With the file gone the open cannot succeed at all. The error then leaves loaded() directly,
    // the table stays inactive, and nothing is kept for later.
    std::filesystem::remove(folder_.file("Robe.db"));
    ViewedGoodsTable missing(engine_, folder_.path());
    missing.table.beginLoading();
    missing.table.setActive(true);
    EXPECT_THROW(missing.table.loaded(), EDBEngineError);
    EXPECT_FALSE(missing.table.active());
    EXPECT_EQ(missing.table.takeFailureAfterLoading(), nullptr);
}

// ---- passwords ----

// Refuses every open with RightsNotSufficient until the password "tajna" was added; records
// what reached its password list.
class PasswordEngine : public ForwardingEngine {
public:
    using ForwardingEngine::ForwardingEngine;
    ResultCode openTable(storage::DatabaseHandle database, std::string_view tableName, std::string_view driver,
                         std::string_view indexName, storage::OpenMode mode, storage::ShareMode share,
                         storage::CursorHandle& cursor) override
    {
        // Refused opens count too, so opens_ shows how often the table tried. refused_ remembers
        // whether the last failure is this class's own, which decides who answers lastErrorEntry.
        ++opens_;
        if (std::find(passwords_.begin(), passwords_.end(), "tajna") == passwords_.end()) {
            refused_ = true;
            return Result::RightsNotSufficient;
        }
        refused_ = false;
        return ForwardingEngine::openTable(database, tableName, driver, indexName, mode, share, cursor);
    }
    std::string errorText(ResultCode code) const override
    {
        return code == Result::RightsNotSufficient ? "Insufficient rights to open the table." : inner_.errorText(code);
    }
    bool lastErrorEntry(int index, storage::ErrorEntry& entry) const override
    {
        // After a refusal there are two entries, numbered from 0: one without text and one naming
        // the table. A false for any higher index ends the list. When the last open was not
        // refused here, the wrapped engine answers.
        if (!refused_)
            return inner_.lastErrorEntry(index, entry);
        if (index > 1)
            return false;
        entry = index == 0 ? storage::ErrorEntry{Result::RightsNotSufficient, 0, ""}
                           : storage::ErrorEntry{Result::RightsNotSufficient, 0, "Table: Robe.db"};
        return true;
    }
    // Adding a password wipes the details of the refused open, so the table has to compose its
    // error before it shows the prompt. Otherwise the line naming the table would be lost from the
    // message.
    ResultCode addPassword(std::string_view password) override
    {
        log_.push_back("add " + std::string(password));
        passwords_.emplace_back(password);
        refused_ = false; // a success clears the last failure
        return Result::Ok;
    }
    ResultCode removePassword(std::string_view password) override
    {
        log_.push_back("remove " + std::string(password));
        // Removes every copy of the password, as the same one may have been added more than once.
        passwords_.erase(std::remove(passwords_.begin(), passwords_.end(), std::string(password)), passwords_.end());
        refused_ = false;
        return Result::Ok;
    }
    ResultCode removeAllPasswords() override
    {
        log_.push_back("remove all");
        passwords_.clear();
        refused_ = false;
        return Result::Ok;
    }

    int opens_ = 0;
    std::vector<std::string> passwords_;
    std::vector<std::string> log_;

private:
    bool refused_ = false;
};

// Answers each prompt with the next script entry: what to hand over, and whether to confirm.
class ScriptedPrompt : public PasswordPrompt {
public:
    struct Answer {
        std::vector<QString> added;
        QString confirmed; // handed over with OK (may be empty: OK after adding)
        bool ok;
    };
    explicit ScriptedPrompt(std::vector<Answer> script) : script_(std::move(script)) {}
    bool askPassword(PasswordList& passwords) override
    {
        // A used-up script counts as a cancel and is not added to asked_, so a table that keeps
        // asking ends with a failure instead of looping.
        if (asked_ >= static_cast<int>(script_.size()))
            return false;
        const Answer& answer = script_[asked_++];
        // These are handed over before the answer is looked at, so they reach the password list
        // even when the prompt is then cancelled.
        for (const QString& password : answer.added)
            passwords.add(password);
        if (!answer.ok)
            return false;
        passwords.add(answer.confirmed);
        return true;
    }
    int asked_ = 0;

private:
    std::vector<Answer> script_;
};

// The engine's text for the code, then the text of the second entry on a line of its own. The
// code's text appears once, although both entries carry the same code.
const char* const RightsMessage = "Insufficient rights to open the table.\r\nTable: Robe.db";

// The first open is refused and the prompt gives "kriva"; the second is refused again and the
// prompt gives an empty text, "tajna" and another empty one; the third succeeds. That makes two
// prompts and three opens.
TEST_F(GoodsTableTest, PasswordPromptRetriesUntilTheRightsSuffice)
{
    prepare({{3, "A", "kg", 1.0, 1.0}});
    PasswordEngine locked(engine_);
    ViewedGoodsTable goods(locked, folder_.path());
    ScriptedPrompt prompt({{{}, QStringLiteral("kriva"), true}, {{QString(), QStringLiteral("tajna")}, QString(), true}});
    goods.table.setPasswordPrompt(&prompt);
    goods.table.open();
    EXPECT_EQ(prompt.asked_, 2);
    EXPECT_EQ(locked.opens_, 3);
    // The empty password never reached the engine.
    EXPECT_EQ(locked.log_, (std::vector<std::string>{"add kriva", "add tajna"}));
    EXPECT_EQ(goods.heldCodes(), std::vector<int>{3});
}

// Without a prompt, and with one that is cancelled, the open ends after a single attempt. Adding
// "kriva" before the cancel does not bring a second try.
TEST_F(GoodsTableTest, CancelledOrMissingPromptFailsWithTheEngineError)
{
    prepare({{3, "A", "kg", 1.0, 1.0}});
    for (bool withPrompt : {false, true}) {
        PasswordEngine locked(engine_);
        ViewedGoodsTable goods(locked, folder_.path());
        ScriptedPrompt prompt({{{QStringLiteral("kriva")}, QString(), false}});
        if (withPrompt)
            goods.table.setPasswordPrompt(&prompt);
        const std::optional<EDBEngineError> error = ErrorRaisedBy<EDBEngineError>([&] { goods.table.open(); });
        ASSERT_TRUE(error) << "opened without the password, prompt " << withPrompt;
        // Composed before the prompt touched the engine's password list.
        EXPECT_EQ(error->message().toStdString(), RightsMessage) << "prompt " << withPrompt;
        EXPECT_EQ(error->errorCode(), Result::RightsNotSufficient);
        EXPECT_EQ(goods.table.state(), dsInactive);
        EXPECT_EQ(locked.opens_, 1);
        EXPECT_EQ(prompt.asked_, withPrompt ? 1 : 0);
    }
}

TEST(PasswordForEngine, ConvertsToUtf8AndCutsTo255Characters)
{
    // The first letter takes two bytes in UTF-8, C5 A1; the others take one each.
    EXPECT_EQ(PasswordForEngine(QStringLiteral("šifra")), "\xC5\xA1ifra");
    EXPECT_EQ(PasswordForEngine(QString(300, QLatin1Char('x'))), std::string(255, 'x'));
    // The engine's limit is 255 bytes: a two-byte letter that would cross it is left out whole.
    EXPECT_EQ(PasswordForEngine(QString(253, QLatin1Char('a')) + QStringLiteral("ćđ")),
              std::string(253, 'a') + "\xC4\x87");
    // 254 letters of one byte leave room for a single byte, so the two-byte letter is dropped and
    // the result stays at 254.
    EXPECT_EQ(PasswordForEngine(QString(254, QLatin1Char('a')) + QStringLiteral("ć")), std::string(254, 'a'));
    // 200 letters of two bytes make 400 bytes. 127 of them fill 254, and a 128th would need 256,
    // so the result ends one byte short of the limit.
    EXPECT_EQ(PasswordForEngine(QStringLiteral("ž").repeated(200)), QStringLiteral("ž").repeated(127).toStdString());
}

} // namespace
} // namespace velkaro::test
