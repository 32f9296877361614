// Helpers shared by the storage engine tests: a private temporary folder, a started engine
// with a database, and goods records built through the engine's own field access. The raw
// files are judged by the table checker (data/storage/check/table_check.h), which uses no
// engine code.
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/native_engine.h"
#include "data/storage/table_creation.h"
#include "support/fault_injecting_file_system.h"
#include "support/goods_rows.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace velkaro::storage::testing {

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Whether a journal with a change in it lies beside the table: an empty one, or one whose
// first 8 bytes are zero (as a commit point leaves it, and an open keeps it between
// changes), is none.
inline bool HasJournal(const std::string& db)
{
    const std::filesystem::path journal = db + "-journal";
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(journal, ec);
    if (!std::filesystem::exists(status))
        return false;
    if (!std::filesystem::is_regular_file(status))
        return true;
    if (std::filesystem::file_size(journal, ec) == 0)
        return false;
    char mark[8] = {1};
    std::ifstream in(journal, std::ios::binary);
    in.read(mark, sizeof mark);
    return !in || std::any_of(mark, mark + sizeof mark, [](char c) { return c != 0; });
}

inline std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
inline std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) { return U16(b, at) | (std::uint32_t{U16(b, at + 2)} << 16); }

// The table the engine tests work on: shaped like the goods table's file "Robe.db" (Sifra S
// as the key, Naziv A30, Jed_mere A3, Kolicina N, Cena N; code page 1250), whose empty files
// are known byte for byte (support/known_table_bytes.h). The engine knows nothing of goods:
// its tests define the table themselves rather than take the program's definition from the
// data layer above.
inline TableDefinition GoodsTableDefinition()
{
    TableDefinition definition;
    definition.fields = {{"Sifra", FieldType::Short, 0},
                         {"Naziv", FieldType::Alpha, 30},
                         {"Jed_mere", FieldType::Alpha, 3},
                         {"Kolicina", FieldType::Number, 0},
                         {"Cena", FieldType::Number, 0}};
    definition.keyFieldCount = 1;
    definition.codePage = 1250;
    return definition;
}

// A folder of its own per test (support/temp_folder.h), in memory (/dev/shm) where there is
// one: every change flushes its journal and both files, which a disk makes slow and which these
// tests (crashes of processes, not of the machine) do not need to reach the platter.
class MemoryFolder : public velkaro::test::TempFolder {
public:
    MemoryFolder() : velkaro::test::TempFolder(Place::MemoryWherePossible) {}
    std::filesystem::path path() const { return velkaro::test::TempFolder::path(); }
};

// A goods table (Robe.db with its .px) made once for a whole test suite, whose tests each work
// on a copy: make() in SetUpTestSuite, then fill the table at path(); drop() in
// TearDownTestSuite; copyTo() for each test's own copy.
class SuiteTable {
public:
    void make() { folder_ = std::make_unique<MemoryFolder>(); }
    void drop() { folder_.reset(); }
    std::string path() const { return folder_->file("Robe.db"); }
    // Copies both files beside `db`, the .px named after it.
    void copyTo(const std::string& db) const
    {
        std::filesystem::copy_file(path(), db);
        std::filesystem::copy_file(folder_->file("Robe.px"),
                                   std::filesystem::path(db).replace_extension(".px"));
    }

private:
    std::unique_ptr<MemoryFolder> folder_;
};

// One goods record as the test model sees it.
struct Goods {
    std::optional<std::string> naziv;
    std::optional<std::string> jedMere;
    std::optional<double> kolicina;
    std::optional<double> cena;
    bool operator==(const Goods&) const = default;
};

// A started engine with one open goods table.
class GoodsTable {
public:
    // `fileSystem` (for instance one that injects faults) must outlive the table.
    explicit GoodsTable(const std::string& dbPath, bool create = true, OpenMode mode = OpenMode::ReadWrite,
                        FileSystem* fileSystem = nullptr)
        : engine_(fileSystem ? *fileSystem : ThePosixFileSystem()), path_(dbPath)
    {
        if (create) {
            const Status created = CreateTable(ThePosixFileSystem(), dbPath, GoodsTableDefinition());
            EXPECT_TRUE(created.ok()) << created.context();
        }
        engine_.start(EngineLanguage);
        DatabaseHandle db = 0;
        EXPECT_EQ(engine_.openDatabase("", "", db), Result::Ok);
        openResult_ = engine_.openTable(db, dbPath, "NATIVE", "", mode, ShareMode::Shared, cursor_);
        database_ = db;
    }

    RecordBuffer record(int sifra, const Goods& goods = {})
    {
        RecordBuffer r;
        engine_.blankRecord(cursor_, r);
        FieldValue v;
        v.blank = false;
        v.integer = sifra;
        EXPECT_EQ(engine_.putField(cursor_, r, 1, v), Result::Ok);
        put(r, 2, goods.naziv);
        put(r, 3, goods.jedMere);
        putNumber(r, 4, goods.kolicina);
        putNumber(r, 5, goods.cena);
        return r;
    }

    Goods goods(const RecordBuffer& r)
    {
        const test::GoodsRow row = test::ReadGoodsRow(engine_, cursor_, r);
        return Goods{row.naziv, row.jedMere, row.kolicina, row.cena};
    }

    int sifra(const RecordBuffer& r)
    {
        FieldValue v;
        engine_.getField(cursor_, r, 1, v);
        return v.blank ? -99999 : v.integer;
    }

    ResultCode insert(int sifra, const Goods& goods = {}) { return engine_.insertRecord(cursor_, record(sifra, goods)); }

    // Puts the cursor on the record with this key (through its marker).
    ResultCode seek(int sifra)
    {
        RecordBuffer r = record(sifra);
        PositionMarker marker(r.begin(), r.begin() + 2);
        return engine_.setToMarker(cursor_, marker);
    }

    // Replaces the record with key `sifra` by `goods` under `newSifra` (a new key moves it).
    ResultCode modify(int sifra, int newSifra, const Goods& goods)
    {
        if (ResultCode r = seek(sifra); r != Result::Ok)
            return r;
        return engine_.modifyRecord(cursor_, record(newSifra, goods), true);
    }
    // Deletes the record with key `sifra`.
    ResultCode remove(int sifra)
    {
        if (ResultCode r = seek(sifra); r != Result::Ok)
            return r;
        return engine_.deleteRecord(cursor_);
    }

    // All keys in table order, read forward from the start.
    std::vector<int> keys()
    {
        std::vector<int> result;
        engine_.setToBegin(cursor_);
        RecordBuffer r;
        PositionMarker m;
        std::int32_t seq = 0;
        while (engine_.readRecord(cursor_, ReadDirection::Next, LockMode::NoLock, r, m, seq) == Result::Ok)
            result.push_back(sifra(r));
        return result;
    }

    NativeEngine engine_;
    std::string path_; // the table file's path, as given
    DatabaseHandle database_ = 0;
    CursorHandle cursor_ = 0;
    ResultCode openResult_ = Result::Ok;

private:
    void put(RecordBuffer& r, int field, const std::optional<std::string>& text)
    {
        FieldValue v;
        v.blank = !text;
        v.text = text.value_or("");
        EXPECT_EQ(engine_.putField(cursor_, r, field, v), Result::Ok);
    }
    void putNumber(RecordBuffer& r, int field, std::optional<double> number)
    {
        FieldValue v;
        v.blank = !number;
        v.number = number.value_or(0.0);
        EXPECT_EQ(engine_.putField(cursor_, r, field, v), Result::Ok);
    }
};

// Runs `change` on the table `db` in a child process whose file calls stop it (SIGKILL) once
// `calls` calls that change a file have been made. `completed` tells whether it ran to its
// end; a change that fails by itself, or a child that ends in any other way, fails the test.
// `earlier`, when given, runs first on the same open, with no limit on its calls.
inline void RunInChildStoppedAfter(const std::string& db, long calls,
                                   const std::function<ResultCode(GoodsTable&)>& change, bool& completed,
                                   const std::function<ResultCode(GoodsTable&)>& earlier = {})
{
    const pid_t pid = fork();
    if (pid == 0) {
        FaultInjectingFileSystem faults(ThePosixFileSystem());
        faults.countOnlyChanges(true);
        GoodsTable table(db, false, OpenMode::ReadWrite, &faults);
        if (table.openResult_ != Result::Ok)
            _exit(2);
        if (earlier && earlier(table) != Result::Ok)
            _exit(5);
        faults.stopAfter(calls);
        _exit(change(table) == Result::Ok ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    completed = WIFEXITED(status);
    if (completed)
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the change failed without a fault after " << calls << " calls";
    else
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
}

} // namespace velkaro::storage::testing
