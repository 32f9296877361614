// SqliteContestant: SQLite (libsqlite3) with its default rollback journal (journal_mode=DELETE)
// at one synchronous level, on a rowid table keyed by the same integer. Every change runs in
// autocommit mode, so it is durable when its statement is done; the import runs as one
// transaction. Its files are opened through the counting VFS.
#pragma once

#include "bench/bench_files.h"
#include "bench/contestant.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velkaro::bench {

class SqliteContestant final : public Contestant {
public:
    // synchronous: "FULL" or "NORMAL".
    SqliteContestant(const BenchFolder& folder, std::string synchronous);
    ~SqliteContestant() override;

    std::string name() const override { return "SQLite " + synchronous_; }
    FlushCount flushes() const override;
    std::filesystem::path freshCopy(int rows, const std::string& copyName) override;
    ReadTotals openAndRead(const std::filesystem::path& file, int count) override;
    void open(const std::filesystem::path& file) override;
    void close() override;
    void insert(const std::vector<PlannedChange>& plan) override;
    void modify(const std::vector<PlannedChange>& plan, double newPrice) override;
    void remove(const std::vector<PlannedChange>& plan) override;
    void import(const std::vector<int>& keys) override;
    std::string describeImport() const override { return "one transaction (BEGIN, the inserts, COMMIT)"; }
    int rowCount() override;

private:
    void openDatabase(const std::filesystem::path& file);
    void closeDatabase();
    void buildStartingDatabase(int rows);
    void exec(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    void bindRow(sqlite3_stmt* statement, const Row& row);
    void step(sqlite3_stmt* statement, const char* what);

    const BenchFolder& folder_;
    std::string synchronous_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
};

} // namespace velkaro::bench
