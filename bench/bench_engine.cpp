// The native storage engine against SQLite on the same 65,536 goods rows.
//
// The table's key is a long integer `Broj` (I) followed by the goods fields (Naziv A30,
// Jed_mere A3, Kolicina N, Cena N): the goods table's own key Sifra (S) holds only the 65,535
// values -32767..32767, because the format keeps -32768's pattern for a blank value, so it
// cannot hold 65,536 distinct keys. The rows have the even keys 2, 4, .., 131072, so that
// inserts can go between existing rows.
//
// Engine: open, scan all, go to sequence number, insert, modify, delete (each change is one
// crash-safe, flushed write, as the program makes it). SQLite baseline: single-row insert,
// update and an ordered select of all rows, in autocommit mode with the default rollback
// journal and synchronous=FULL, so that both sides flush every change to disk.
//
// The files live in a fresh folder under $TMPDIR (or /tmp); the pristine table and database
// are built once per run and every benchmark works on its own copy.
#include "data/goods_table_definition.h"
#include "data/storage/native_engine.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace velkaro::storage;
namespace fs = std::filesystem;

constexpr int kRows = 65536;

std::string ArticleName(int key) { return "Artikal broj " + std::to_string(key); }

void Require(bool condition, const char* what)
{
    if (!condition) {
        throw std::runtime_error(what);
    }
}

// The goods table with the long key Broj in place of Sifra.
TableDefinition BenchTableDefinition()
{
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

// An engine with one cursor on a table file.
class EngineTable {
public:
    explicit EngineTable(const fs::path& dbPath)
    {
        Require(engine_.start("0009") == Result::Ok, "engine start");
        Require(engine_.openDatabase("", dbPath.parent_path().string(), database_) == Result::Ok, "open database");
        Require(engine_.openTable(database_, dbPath.filename().string(), NativeEngine::driverName, "", OpenMode::ReadWrite,
                                  ShareMode::Shared, cursor_) == Result::Ok,
                "open table");
    }
    ~EngineTable() { engine_.stop(); }
    NativeEngine& engine() { return engine_; }
    CursorHandle cursor() const { return cursor_; }
    DatabaseHandle database() const { return database_; }

    RecordBuffer record(int key, double price)
    {
        RecordBuffer record;
        Require(engine_.blankRecord(cursor_, record) == Result::Ok, "blank record");
        Require(engine_.putField(cursor_, record, 1, Integer(key)) == Result::Ok, "put Broj");
        Require(engine_.putField(cursor_, record, 2, Text(ArticleName(key))) == Result::Ok, "put Naziv");
        Require(engine_.putField(cursor_, record, 3, Text("kom")) == Result::Ok, "put Jed_mere");
        Require(engine_.putField(cursor_, record, 4, Number(key % 97 + 0.5)) == Result::Ok, "put Kolicina");
        Require(engine_.putField(cursor_, record, 5, Number(price)) == Result::Ok, "put Cena");
        return record;
    }

private:
    NativeEngine engine_;
    DatabaseHandle database_ = 0;
    CursorHandle cursor_ = 0;
};

class Sqlite {
public:
    explicit Sqlite(const fs::path& path)
    {
        Require(sqlite3_open(path.c_str(), &db_) == SQLITE_OK, "sqlite open");
        exec("PRAGMA journal_mode=DELETE");
        exec("PRAGMA synchronous=FULL");
    }
    ~Sqlite() { sqlite3_close(db_); }
    void exec(const char* sql) { Require(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        Require(sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK, sql);
        return statement;
    }

private:
    sqlite3* db_ = nullptr;
};

void BindRow(sqlite3_stmt* statement, int key, double price)
{
    const std::string name = ArticleName(key);
    sqlite3_bind_int(statement, 1, key);
    sqlite3_bind_text(statement, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 3, "kom", -1, SQLITE_STATIC);
    sqlite3_bind_double(statement, 4, key % 97 + 0.5);
    sqlite3_bind_double(statement, 5, price);
}

// The pristine files of this run, built on first use and removed at exit.
class BenchFiles {
public:
    static BenchFiles& Get()
    {
        static BenchFiles files;
        return files;
    }

    // A fresh copy of the pristine table pair; returns the .db path.
    fs::path freshTable(const std::string& name)
    {
        const fs::path db = folder_ / (name + ".db");
        const fs::path px = folder_ / (name + ".px");
        fs::copy_file(folder_ / "Pristine.db", db, fs::copy_options::overwrite_existing);
        fs::copy_file(folder_ / "Pristine.px", px, fs::copy_options::overwrite_existing);
        return db;
    }
    fs::path freshSqlite(const std::string& name)
    {
        const fs::path path = folder_ / (name + ".sqlite");
        fs::copy_file(folder_ / "Pristine.sqlite", path, fs::copy_options::overwrite_existing);
        return path;
    }
    fs::path pristineTable() const { return folder_ / "Pristine.db"; }

    ~BenchFiles()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

private:
    BenchFiles()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velkaro-bench-XXXXXX";
        Require(mkdtemp(pattern.data()) != nullptr, "temporary folder");
        folder_ = pattern;
        buildTable();
        buildSqlite();
    }

    // Rows in key order, as a table is usually filled; each insert is its own flushed change.
    void buildTable()
    {
        const fs::path db = folder_ / "Pristine.db";
        Require(createTable(db.string(), BenchTableDefinition()) == Result::Ok, "create table");
        EngineTable table(db);
        for (int i = 1; i <= kRows; ++i) {
            Require(table.engine().insertRecord(table.cursor(), table.record(2 * i, i * 0.25)) == Result::Ok, "insert");
        }
    }

    void buildSqlite()
    {
        Sqlite db(folder_ / "Pristine.sqlite");
        db.exec("CREATE TABLE goods(broj INTEGER PRIMARY KEY, naziv TEXT, jed_mere TEXT, kolicina REAL, cena REAL)");
        db.exec("BEGIN");
        sqlite3_stmt* insert = db.prepare("INSERT INTO goods VALUES(?1, ?2, ?3, ?4, ?5)");
        for (int i = 1; i <= kRows; ++i) {
            BindRow(insert, 2 * i, i * 0.25);
            Require(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        db.exec("COMMIT");
    }

    fs::path folder_;
};

// Odd keys in random order: each lands between two existing rows.
std::vector<int> OddKeysShuffled()
{
    std::vector<int> keys;
    for (int i = 0; i < kRows; ++i) {
        keys.push_back(2 * i + 1);
    }
    std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
    return keys;
}

void BM_EngineOpen(benchmark::State& state)
{
    const fs::path db = BenchFiles::Get().pristineTable();
    NativeEngine engine;
    engine.start("0009");
    DatabaseHandle database = 0;
    engine.openDatabase("", db.parent_path().string(), database);
    for (auto _ : state) {
        CursorHandle cursor = 0;
        TableDescription description;
        Require(engine.openTable(database, db.filename().string(), NativeEngine::driverName, "", OpenMode::ReadWrite, ShareMode::Shared,
                                 cursor) == Result::Ok,
                "open");
        Require(engine.describe(cursor, description) == Result::Ok, "describe");
        RecordBuffer record;
        PositionMarker marker;
        std::int32_t sequence = 0;
        engine.setToBegin(cursor);
        Require(engine.readRecord(cursor, ReadDirection::Next, LockMode::NoLock, record, marker, sequence) == Result::Ok, "first");
        engine.closeCursor(cursor);
    }
    engine.stop();
}
BENCHMARK(BM_EngineOpen)->Unit(benchmark::kMicrosecond);

void BM_EngineScanAll(benchmark::State& state)
{
    EngineTable table(BenchFiles::Get().freshTable("Scan"));
    FieldValue value;
    RecordBuffer record;
    PositionMarker marker;
    std::int32_t sequence = 0;
    for (auto _ : state) {
        table.engine().setToBegin(table.cursor());
        int count = 0;
        while (table.engine().readRecord(table.cursor(), ReadDirection::Next, LockMode::NoLock, record, marker, sequence) == Result::Ok) {
            // Decode every field, as the SQLite side fetches every column.
            for (int field = 1; field <= 5; ++field) {
                table.engine().getField(table.cursor(), record, field, value);
                benchmark::DoNotOptimize(value);
            }
            ++count;
        }
        Require(count == kRows, "scan count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_EngineScanAll)->Unit(benchmark::kMillisecond);

void BM_EngineGoToSequenceNumber(benchmark::State& state)
{
    EngineTable table(BenchFiles::Get().freshTable("Seek"));
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(1, kRows);
    RecordBuffer record;
    PositionMarker marker;
    std::int32_t sequence = 0;
    for (auto _ : state) {
        Require(table.engine().setToSequenceNumber(table.cursor(), pick(random)) == Result::Ok, "sequence");
        Require(table.engine().readRecord(table.cursor(), ReadDirection::Current, LockMode::NoLock, record, marker, sequence) == Result::Ok,
                "read");
    }
}
BENCHMARK(BM_EngineGoToSequenceNumber)->Unit(benchmark::kMicrosecond);

void BM_EngineInsert(benchmark::State& state)
{
    EngineTable table(BenchFiles::Get().freshTable("Insert"));
    const std::vector<int> keys = OddKeysShuffled();
    std::size_t next = 0;
    for (auto _ : state) {
        const int key = keys[next++ % keys.size()];
        const RecordBuffer record = table.record(key, 1.5);
        Require(table.engine().insertRecord(table.cursor(), record) == Result::Ok, "insert");
    }
}
BENCHMARK(BM_EngineInsert)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_EngineModify(benchmark::State& state)
{
    EngineTable table(BenchFiles::Get().freshTable("Modify"));
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(1, kRows);
    RecordBuffer record;
    PositionMarker marker;
    std::int32_t sequence = 0;
    double price = 1.0;
    for (auto _ : state) {
        Require(table.engine().setToSequenceNumber(table.cursor(), pick(random)) == Result::Ok, "sequence");
        Require(table.engine().readRecord(table.cursor(), ReadDirection::Current, LockMode::WriteLock, record, marker, sequence) ==
                    Result::Ok,
                "read with lock");
        price += 0.25;
        Require(table.engine().putField(table.cursor(), record, 5, Number(price)) == Result::Ok, "put Cena");
        Require(table.engine().modifyRecord(table.cursor(), record, true) == Result::Ok, "modify");
    }
}
BENCHMARK(BM_EngineModify)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_EngineDelete(benchmark::State& state)
{
    EngineTable table(BenchFiles::Get().freshTable("Delete"));
    std::mt19937 random(13);
    int remaining = kRows;
    RecordBuffer record;
    PositionMarker marker;
    std::int32_t sequence = 0;
    for (auto _ : state) {
        std::uniform_int_distribution<int> pick(1, remaining);
        Require(table.engine().setToSequenceNumber(table.cursor(), pick(random)) == Result::Ok, "sequence");
        Require(table.engine().readRecord(table.cursor(), ReadDirection::Current, LockMode::NoLock, record, marker, sequence) == Result::Ok,
                "read");
        Require(table.engine().deleteRecord(table.cursor()) == Result::Ok, "delete");
        --remaining;
    }
}
BENCHMARK(BM_EngineDelete)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_SqliteInsert(benchmark::State& state)
{
    Sqlite db(BenchFiles::Get().freshSqlite("Insert"));
    sqlite3_stmt* insert = db.prepare("INSERT INTO goods VALUES(?1, ?2, ?3, ?4, ?5)");
    const std::vector<int> keys = OddKeysShuffled();
    std::size_t next = 0;
    for (auto _ : state) {
        BindRow(insert, keys[next++ % keys.size()], 1.5);
        Require(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
}
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_SqliteUpdate(benchmark::State& state)
{
    Sqlite db(BenchFiles::Get().freshSqlite("Update"));
    sqlite3_stmt* update = db.prepare("UPDATE goods SET cena = ?1 WHERE broj = ?2");
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(1, kRows);
    double price = 1.0;
    for (auto _ : state) {
        price += 0.25;
        sqlite3_bind_double(update, 1, price);
        sqlite3_bind_int(update, 2, 2 * pick(random));
        Require(sqlite3_step(update) == SQLITE_DONE, "sqlite update");
        sqlite3_reset(update);
    }
    sqlite3_finalize(update);
}
BENCHMARK(BM_SqliteUpdate)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_SqliteOrderedSelect(benchmark::State& state)
{
    Sqlite db(BenchFiles::Get().freshSqlite("Select"));
    sqlite3_stmt* select = db.prepare("SELECT broj, naziv, jed_mere, kolicina, cena FROM goods ORDER BY broj");
    for (auto _ : state) {
        int count = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(select, 0));
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            benchmark::DoNotOptimize(sqlite3_column_text(select, 2));
            benchmark::DoNotOptimize(sqlite3_column_double(select, 3));
            benchmark::DoNotOptimize(sqlite3_column_double(select, 4));
            ++count;
        }
        sqlite3_reset(select);
        Require(count == kRows, "select count");
    }
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteOrderedSelect)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
