/*
 * Carries out the benchmark's reads and changes on the native engine through one database handle
 * and one cursor, which are usable only between openTable and closeTable. The constructor starts
 * the engine and the destructor stops it. A starting table is built on the first request for its
 * size, and each run then works on a copy of it. Failures during the work become exceptions in
 * require, which adds the name of the step and the engine's own error text.
 */
#include "bench/engine_contestant.h"

#include "data/storage/engine.h"
#include "data/goods_table_definition.h"
#include "data/storage/table_creation.h"

#include <stdexcept>

namespace velkaro::bench {

using namespace storage;

namespace {

// The table every engine file of the benchmark has: the goods table with the long key Broj in
// place of Sifra (see bench_rows.h).
TableDefinition BenchTableDefinition()
{
    // Only the first field is replaced. The code below addresses fields by number, counted from 1,
    // so the other four must keep their places. Starting keys run to twice the row count, for
    // example 131,072 for 65,536 rows, which is more than a short integer holds.
    TableDefinition definition = velkaro::GoodsTableDefinition();
    definition.fields.front() = {"Broj", FieldType::Long, 0};
    return definition;
}

FieldValue Integer(int value)
{
    FieldValue v;
    v.blank = false;
    v.integer = value;
    return v;
}
FieldValue Number(double value)
{
    FieldValue v;
    v.blank = false;
    v.number = value;
    return v;
}
FieldValue Text(std::string value)
{
    FieldValue v;
    v.blank = false;
    v.text = std::move(value);
    return v;
}

std::string StartingStem(int rows) { return "engine-" + std::to_string(rows); }

// How the engine applies a batch of inserts, such as an import: one transaction, whose
// commit writes every row under one journal.
class EngineBatch {
public:
    // The caller must keep to the order begin, insert for each row, commit, and check each
    // returned code, as nothing is thrown here.
    EngineBatch(Engine& engine, CursorHandle cursor) : engine_(engine), cursor_(cursor) {}
    ResultCode begin() { return engine_.beginTransaction(cursor_); }
    ResultCode insert(const RecordBuffer& record) { return engine_.insertRecord(cursor_, record); }
    ResultCode commit() { return engine_.commitTransaction(cursor_); }

private:
    Engine& engine_;
    CursorHandle cursor_;
};

} // namespace

// The engine is handed a reference to fileSystem_, so that member has to stay declared before
// engine_: it is then built first and destroyed last. The flag is set before the start so that it
// already holds for whatever the engine does there.
EngineContestant::EngineContestant(const BenchFolder& folder, bool flushing)
    : folder_(folder), fileSystem_(ThePosixFileSystem()), engine_(fileSystem_), flushing_(flushing)
{
    fileSystem_.setFlushing(flushing_);
    require(engine_.start(EngineLanguage), "engine start");
}

EngineContestant::~EngineContestant() { engine_.stop(); }

void EngineContestant::require(ResultCode result, const char* what) const
{
    if (result != Result::Ok) {
        throw std::runtime_error(std::string("engine: ") + what + ": " + engine_.errorText(result));
    }
}

void EngineContestant::openTable(const std::filesystem::path& file, OpenMode mode)
{
    // The folder is opened as the database, and the table by its bare file name within it.
    require(engine_.openDatabase("", file.parent_path().string(), database_), "open database");
    require(engine_.openTable(database_, file.filename().string(), NativeEngine::DriverName, "", mode, ShareMode::Shared, cursor_),
            "open table");
    // Set last, so that closeTable acts only when both handles are good.
    open_ = true;
}

void EngineContestant::closeTable()
{
    if (open_) {
        // Cleared before the closes, so that a throw from one of them does not lead to a second
        // close with the same handles.
        open_ = false;
        require(engine_.closeCursor(cursor_), "close cursor");
        require(engine_.closeDatabase(database_), "close database");
    }
}

// The blank record comes from the open cursor, so a table must be open before this is called.
RecordBuffer EngineContestant::record(const Row& row)
{
    RecordBuffer record;
    require(engine_.blankRecord(cursor_, record), "blank record");
    require(engine_.putField(cursor_, record, 1, Integer(row.key)), "put Broj");
    require(engine_.putField(cursor_, record, 2, Text(row.name)), "put Naziv");
    require(engine_.putField(cursor_, record, 3, Text(row.unit)), "put Jed_mere");
    require(engine_.putField(cursor_, record, 4, Number(row.quantity)), "put Kolicina");
    require(engine_.putField(cursor_, record, 5, Number(row.price)), "put Cena");
    return record;
}

// Rows in key order, as a table is usually filled. The flushes are left out here only: the
// starting table need not survive a power loss, and building it is not measured.
void EngineContestant::buildStartingTable(int rows)
{
    const auto file = folder_.file(StartingStem(rows) + ".db");
    // Creation goes directly to the real file system, past the counting one, so its flushes do not
    // show in flushes().
    require(CreateTable(ThePosixFileSystem(), file.string(), BenchTableDefinition()).code(), "create table");
    fileSystem_.setFlushing(false);
    openTable(file, OpenMode::ReadWrite);
    // Only even keys are used: three rows get 2, 4 and 6, which leaves the odd numbers free.
    for (int i = 1; i <= rows; ++i) {
        require(engine_.insertRecord(cursor_, record(RowFor(2 * i, StartingPrice(2 * i)))), "insert");
    }
    closeTable();
    // Returns to this side's own setting, which may itself be off.
    fileSystem_.setFlushing(flushing_);
}

std::filesystem::path EngineContestant::freshCopy(int rows, const std::string& copyName)
{
    // The build closes its table before it returns, so the copy below is taken from closed files.
    // The .db and .px files belong together and are copied as a pair.
    if (!std::filesystem::exists(folder_.file(StartingStem(rows) + ".px"))) {
        buildStartingTable(rows);
    }
    folder_.copy(StartingStem(rows), copyName, {".db", ".px"});
    return folder_.file(copyName + ".db");
}

ReadTotals EngineContestant::openAndRead(const std::filesystem::path& file, int count)
{
    openTable(file, OpenMode::ReadWrite);
    ReadTotals totals;
    RecordBuffer record;
    PositionMarker marker;
    std::int32_t sequence = 0;
    FieldValue value;
    require(engine_.setToBegin(cursor_), "set to begin");
    // The scan is one read burst: one lock and one check of the file for all its reads.
    require(engine_.beginReadBurst(cursor_), "begin read burst");
    // A negative count reads to the end and a count of 0 reads no row. A count larger than the
    // table stops at its end.
    while (count < 0 || totals.rows < count) {
        const ResultCode result = engine_.readRecord(cursor_, ReadDirection::Next, LockMode::NoLock, record, marker, sequence);
        // Looked at before require, which would turn the normal end of a scan into an exception.
        if (result == Result::EndOfTable) {
            break;
        }
        require(result, "read next");
        require(engine_.getField(cursor_, record, 1, value), "get Broj");
        // Keys are summed and text lengths added up; rows with the keys 2, 4 and 6 give 12 here.
        // Quantity and price are decoded for their cost but enter no total.
        totals.keys += value.integer;
        require(engine_.getField(cursor_, record, 2, value), "get Naziv");
        totals.textBytes += static_cast<std::int64_t>(value.text.size());
        require(engine_.getField(cursor_, record, 3, value), "get Jed_mere");
        totals.textBytes += static_cast<std::int64_t>(value.text.size());
        require(engine_.getField(cursor_, record, 4, value), "get Kolicina");
        require(engine_.getField(cursor_, record, 5, value), "get Cena");
        ++totals.rows;
    }
    require(engine_.endReadBurst(cursor_), "end read burst");
    closeTable();
    return totals;
}

void EngineContestant::open(const std::filesystem::path& file) { openTable(file, OpenMode::ReadWrite); }

void EngineContestant::close() { closeTable(); }

void EngineContestant::insert(const std::vector<PlannedChange>& plan)
{
    // No transaction surrounds the loop, so each row is a change of its own, unlike in import.
    for (const PlannedChange& change : plan) {
        require(engine_.insertRecord(cursor_, record(RowFor(change.key, 1.5))), "insert");
    }
}

void EngineContestant::readPlanned(const PlannedChange& change, LockMode lock, RecordBuffer& record, const char* what)
{
    PositionMarker marker;
    std::int32_t sequence = 0;
    FieldValue key;
    // The row is found by its position and not by its key. The key comparison below therefore
    // stops the run when the plan and the table no longer agree, before a wrong row is changed.
    require(engine_.setToSequenceNumber(cursor_, change.sequenceNumber), "set to sequence number");
    require(engine_.readRecord(cursor_, ReadDirection::Current, lock, record, marker, sequence), "read");
    require(engine_.getField(cursor_, record, 1, key), "get Broj");
    if (key.integer != change.key) {
        throw std::runtime_error(std::string("engine: ") + what + " found the wrong row");
    }
}

void EngineContestant::modify(const std::vector<PlannedChange>& plan, double newPrice)
{
    RecordBuffer record;
    for (const PlannedChange& change : plan) {
        // The record is read in full under a write lock and only field 5 is replaced, so the other
        // fields are written back as they were read.
        readPlanned(change, LockMode::WriteLock, record, "modify");
        require(engine_.putField(cursor_, record, 5, Number(newPrice)), "put Cena");
        require(engine_.modifyRecord(cursor_, record, true), "modify");
    }
}

void EngineContestant::remove(const std::vector<PlannedChange>& plan)
{
    RecordBuffer record;
    for (const PlannedChange& change : plan) {
        readPlanned(change, LockMode::NoLock, record, "delete");
        // No record is passed: the delete applies to the row where readPlanned left the cursor, so
        // nothing may move the cursor between the two calls.
        require(engine_.deleteRecord(cursor_), "delete");
    }
}

void EngineContestant::import(const std::vector<int>& keys)
{
    EngineBatch batch(engine_, cursor_);
    require(batch.begin(), "begin batch");
    for (int key : keys) {
        // A failed insert throws here, before the commit is reached.
        require(batch.insert(record(RowFor(key, 2.5))), "insert");
    }
    require(batch.commit(), "commit batch");
}

std::string EngineContestant::describeImport() const
{
    return "one transaction";
}

int EngineContestant::rowCount()
{
    std::uint32_t count = 0;
    require(engine_.recordCount(cursor_, count), "record count");
    return static_cast<int>(count);
}

} // namespace velkaro::bench
