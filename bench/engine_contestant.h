// EngineContestant: the native storage engine, through its public interface only (the Engine
// operations, table creation, and the file system seam of its constructor, where the flushes
// are counted). Each change is one durable change, as the program makes it.
#pragma once

#include "bench/bench_files.h"
#include "bench/contestant.h"
#include "bench/counting_file_system.h"

#include "data/storage/native_engine.h"

namespace velkaro::bench {

class EngineContestant final : public Contestant {
public:
    // Without `flushing`, the engine's flushes never reach the disk: a change's cost besides them.
    EngineContestant(const BenchFolder& folder, bool flushing = true);
    ~EngineContestant() override;

    std::string name() const override { return fileSystem_.flushing() ? "engine" : "engine-unflushed"; }
    FlushCount flushes() const override { return fileSystem_.count(); }
    std::filesystem::path freshCopy(int rows, const std::string& copyName) override;
    ReadTotals openAndRead(const std::filesystem::path& file, int count) override;
    void open(const std::filesystem::path& file) override;
    void close() override;
    void insert(const std::vector<PlannedChange>& plan) override;
    void modify(const std::vector<PlannedChange>& plan, double newPrice) override;
    void remove(const std::vector<PlannedChange>& plan) override;
    void import(const std::vector<int>& keys) override;
    std::string describeImport() const override;
    int rowCount() override;

private:
    void openTable(const std::filesystem::path& file, storage::OpenMode mode);
    void closeTable();
    void buildStartingTable(int rows);
    storage::RecordBuffer record(const Row& row);
    void require(storage::ResultCode result, const char* what) const;
    // Goes to the planned row and reads it into `record` (with `lock`), checking its key;
    // `what` names the change in the error when the row is another.
    void readPlanned(const PlannedChange& change, storage::LockMode lock, storage::RecordBuffer& record,
                     const char* what);

    const BenchFolder& folder_;
    CountingFileSystem fileSystem_;
    storage::NativeEngine engine_;
    storage::DatabaseHandle database_ = 0;
    storage::CursorHandle cursor_ = 0;
    bool open_ = false;
    bool flushing_;
};

} // namespace velkaro::bench
