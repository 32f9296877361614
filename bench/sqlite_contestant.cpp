/*
 * Runs one set of goods-table operations against SQLite, with every connection going through the
 * counting VFS so that flushes can be counted. Starting databases are built once per row count and
 * then copied. A copy is either read by openAndRead, which opens and closes its own connection, or
 * worked on between open and close. All of these share the single handle db_, so one use must be
 * closed before the next begins. The change methods need the statements that open prepares, while
 * rowCount needs just the connection. SQLite errors that are checked surface as
 * std::runtime_error.
 */
#include "bench/sqlite_contestant.h"

#include "bench/counting_sqlite_vfs.h"

#include <sqlite3.h>

#include <stdexcept>

namespace velkaro::bench {

namespace {

// INTEGER PRIMARY KEY makes broj the rowid itself, so ORDER BY broj walks the table in its stored
// order without a sort or a second index.
constexpr const char* Schema = "CREATE TABLE goods(broj INTEGER PRIMARY KEY, naziv TEXT, jed_mere TEXT, kolicina REAL, cena REAL)";
constexpr const char* OrderedSelect = "SELECT broj, naziv, jed_mere, kolicina, cena FROM goods ORDER BY broj";

std::string StartingStem(int rows) { return "sqlite-" + std::to_string(rows); }

} // namespace

SqliteContestant::SqliteContestant(const BenchFolder& folder, std::string synchronous)
    : folder_(folder), synchronous_(std::move(synchronous))
{
    CountingSqliteVfs::install();
}

SqliteContestant::~SqliteContestant() { closeDatabase(); }

// The count is kept by the VFS class, not by this object or its connection.
FlushCount SqliteContestant::flushes() const { return CountingSqliteVfs::count(); }

void SqliteContestant::exec(const char* sql)
{
    // SQLite allocates the message, so its text is copied before sqlite3_free and the exception
    // carries its own string.
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "";
        sqlite3_free(message);
        throw std::runtime_error(std::string("sqlite: ") + sql + ": " + text);
    }
}

sqlite3_stmt* SqliteContestant::prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("sqlite: ") + sql + ": " + sqlite3_errmsg(db_));
    }
    return statement;
}

// For statements that return no rows: SQLITE_ROW counts as a failure here too. The reset comes
// before the check so that the statement can be bound again in either case; after a failed step it
// leaves the error message in place for sqlite3_errmsg.
void SqliteContestant::step(sqlite3_stmt* statement, const char* what)
{
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(std::string("sqlite: ") + what + ": " + sqlite3_errmsg(db_));
    }
}

void SqliteContestant::bindRow(sqlite3_stmt* statement, const Row& row)
{
    sqlite3_bind_int(statement, 1, row.key);
    // SQLITE_TRANSIENT makes SQLite copy the text. Callers pass the result of RowFor directly and
    // step in a later statement, so the row need not live that long.
    sqlite3_bind_text(statement, 2, row.name.c_str(), static_cast<int>(row.name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 3, row.unit.c_str(), static_cast<int>(row.unit.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(statement, 4, row.quantity);
    sqlite3_bind_double(statement, 5, row.price);
}

void SqliteContestant::openDatabase(const std::filesystem::path& file)
{
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, CountingSqliteVfs::name()) != SQLITE_OK) {
        throw std::runtime_error("sqlite: cannot open " + file.string());
    }
    exec("PRAGMA journal_mode=DELETE");
    exec(("PRAGMA synchronous=" + synchronous_).c_str());
}

void SqliteContestant::closeDatabase()
{
    // Statements go first, because sqlite3_close refuses a connection that still has unfinalized
    // ones. Finalizing null does nothing, so closing twice, or without prepared statements, is
    // harmless.
    for (sqlite3_stmt** statement : {&insert_, &update_, &delete_}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    if (db_ != nullptr) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

void SqliteContestant::buildStartingDatabase(int rows)
{
    openDatabase(folder_.file(StartingStem(rows) + ".sqlite"));
    exec(Schema);
    // One transaction around all the inserts; otherwise each row would commit on its own.
    exec("BEGIN");
    sqlite3_stmt* insert = prepare("INSERT INTO goods VALUES(?1, ?2, ?3, ?4, ?5)");
    for (int i = 1; i <= rows; ++i) {
        // Keys are the even numbers: 3 rows get keys 2, 4 and 6, which leaves the odd keys free.
        bindRow(insert, RowFor(2 * i, StartingPrice(2 * i)));
        step(insert, "insert");
    }
    sqlite3_finalize(insert);
    exec("COMMIT");
    closeDatabase();
}

std::filesystem::path SqliteContestant::freshCopy(int rows, const std::string& copyName)
{
    // An existing file with this stem is reused as it is; its content is not checked.
    if (!std::filesystem::exists(folder_.file(StartingStem(rows) + ".sqlite"))) {
        buildStartingDatabase(rows);
    }
    folder_.copy(StartingStem(rows), copyName, {".sqlite"}, {".sqlite-journal"});
    return folder_.file(copyName + ".sqlite");
}

ReadTotals SqliteContestant::openAndRead(const std::filesystem::path& file, int count)
{
    // A plain open, as a program opening the file to show it would do; the read takes no
    // pragma, so the synchronous level does not matter here.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, CountingSqliteVfs::name()) != SQLITE_OK) {
        throw std::runtime_error("sqlite: cannot open " + file.string());
    }
    ReadTotals totals;
    sqlite3_stmt* select = prepare(OrderedSelect);
    // A negative count reads the whole table and 0 reads nothing. A count above the table's size
    // ends at SQLITE_DONE.
    while (count < 0 || totals.rows < count) {
        const int rc = sqlite3_step(select);
        if (rc == SQLITE_DONE) {
            break;
        }
        if (rc != SQLITE_ROW) {
            throw std::runtime_error(std::string("sqlite: select: ") + sqlite3_errmsg(db_));
        }
        totals.keys += sqlite3_column_int(select, 0);
        // The text call comes before sqlite3_column_bytes, so the length is that of the UTF-8
        // form.
        sqlite3_column_text(select, 1);
        totals.textBytes += sqlite3_column_bytes(select, 1);
        sqlite3_column_text(select, 2);
        totals.textBytes += sqlite3_column_bytes(select, 2);
        sqlite3_column_double(select, 3);
        sqlite3_column_double(select, 4);
        ++totals.rows;
    }
    sqlite3_finalize(select);
    closeDatabase();
    return totals;
}

void SqliteContestant::open(const std::filesystem::path& file)
{
    openDatabase(file);
    insert_ = prepare("INSERT INTO goods VALUES(?1, ?2, ?3, ?4, ?5)");
    update_ = prepare("UPDATE goods SET cena = ?1 WHERE broj = ?2");
    delete_ = prepare("DELETE FROM goods WHERE broj = ?1");
}

void SqliteContestant::close() { closeDatabase(); }

void SqliteContestant::insert(const std::vector<PlannedChange>& plan)
{
    for (const PlannedChange& change : plan) {
        // A key that is already in the table breaks the primary key, and step throws. Rows
        // inserted before it stay, as each was committed by itself.
        bindRow(insert_, RowFor(change.key, 1.5));
        step(insert_, "insert");
    }
}

void SqliteContestant::modify(const std::vector<PlannedChange>& plan, double newPrice)
{
    for (const PlannedChange& change : plan) {
        sqlite3_bind_double(update_, 1, newPrice);
        sqlite3_bind_int(update_, 2, change.key);
        step(update_, "update");
        // An UPDATE that matches nothing still ends with SQLITE_DONE, so only the change count
        // reveals a missing key. Writing the price a row already has counts as 1.
        if (sqlite3_changes(db_) != 1) {
            throw std::runtime_error("sqlite: update found no row");
        }
    }
}

void SqliteContestant::remove(const std::vector<PlannedChange>& plan)
{
    for (const PlannedChange& change : plan) {
        sqlite3_bind_int(delete_, 1, change.key);
        step(delete_, "delete");
        if (sqlite3_changes(db_) != 1) {
            throw std::runtime_error("sqlite: delete found no row");
        }
    }
}

void SqliteContestant::import(const std::vector<int>& keys)
{
    // A failing insert leaves before COMMIT, and closing the connection then rolls back the whole
    // import.
    exec("BEGIN");
    for (int key : keys) {
        bindRow(insert_, RowFor(key, 2.5));
        step(insert_, "insert");
    }
    exec("COMMIT");
}

int SqliteContestant::rowCount()
{
    sqlite3_stmt* count = prepare("SELECT count(*) FROM goods");
    // Stays -1 when the query yields no row, which keeps a failure apart from an empty table's 0.
    int rows = -1;
    if (sqlite3_step(count) == SQLITE_ROW) {
        rows = sqlite3_column_int(count, 0);
    }
    sqlite3_finalize(count);
    return rows;
}

} // namespace velkaro::bench
