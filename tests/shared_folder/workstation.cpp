// One workstation of the shared-folder test: a small program that uses the storage engine
// the way the goods table does (open, read with a record lock, insert, modify, delete) on a
// table in a shared folder, and logs every change it asked for with the engine's answer.
// two_workstations.sh runs two of them at once through two mounts of one volume and then
// lets `verify` replay both logs against the table: every change the engine reported as done
// must be in the table, every refused one must not, and the table must be valid.
//
//   workstation create DB COUNTERS            new table with COUNTERS shared counter records
//   workstation work DB WRITER CHANGES LOG COUNTERS
//                                             WRITER 1 or 2 makes CHANGES changes
//   workstation verify DB COUNTERS LOG...     replays the logs against DB (read only)
//   workstation hold DB KEY                   locks record KEY, says "locked", waits for stdin to close
//   workstation trylock DB KEY                tries to lock KEY; prints the engine's refusal
//   workstation crash DB KEY                  killed part way through a change of KEY
//   workstation expect DB KEY CENA            opens DB (rolling back what a crash left), checks KEY
//   workstation edit DB KEY CENA              locks record KEY, says "locked", and at a line on stdin
//                                             posts Cena CENA; prints "<result code> <message>"
//   workstation set DB KEY CENA               locks and posts Cena CENA at once; prints the same
//   workstation show DB KEY                   prints the Cena of KEY
//   workstation insert DB FROM COUNT          inserts COUNT records with keys from FROM on
//
// Log lines: "<op> <key> <value> <result code> [message]"; op is insert, modify, delete or
// count (+1 on a shared counter read under its record lock), value the Cena (count: the new
// Kolicina) the change writes.
#include "data/storage/engine.h"
#include "data/goods_table_definition.h"
#include "data/lock_holder_text.h"
#include "data/storage/check/table_check.h"
#include "data/storage/file_io.h"
#include "data/storage/native_engine.h"
#include "data/storage/table_creation.h"

#include "support/fault_injecting_file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velkaro::storage;

namespace {

constexpr int CounterBase = 30000;

// Writers 1 and 2 work first, 3 and 4 while the server restarts.
constexpr int WriterBases[] = {1000, 11000, 21000, 24000};

int WriterBase(int writer) { return WriterBases[writer - 1]; }

int WriterOf(int key)
{
    int writer = 1;
    while (writer < 4 && key >= WriterBases[writer])
        ++writer;
    return writer;
}

// A change refused because the shared folder's server was away or lost the locks: the writer
// waits a moment before its next change, as a user would, rather than run through its changes
// while the server is down.
bool ServerTrouble(ResultCode r)
{
    return r == Result::ReadError || r == Result::WriteError || r == Result::LocksLost
        || r == Result::ServerUnreachable || r == Result::OpenLost || r == Result::TableLocked;
}

struct Row {
    std::string naziv;
    double kolicina = 0;
    double cena = 0;
    bool operator==(const Row&) const = default;
};

// An engine with one open table and the few record operations the tests need.
class Workstation {
public:
    explicit Workstation(FileSystem& fileSystem = ThePosixFileSystem()) : engine_(fileSystem) {}

    ResultCode open(const std::string& db, OpenMode mode = OpenMode::ReadWrite)
    {
        engine_.start(velkaro::storage::EngineLanguage);
        DatabaseHandle database = 0;
        engine_.openDatabase("", "", database);
        return engine_.openTable(database, db, "NATIVE", "", mode, ShareMode::Shared, cursor_);
    }

    RecordBuffer record(int sifra, const Row& row)
    {
        RecordBuffer r;
        // Fails while the engine cannot open the table again after the server dropped it.
        blankFailure_ = engine_.blankRecord(cursor_, r);
        FieldValue v;
        v.blank = false;
        v.integer = sifra;
        engine_.putField(cursor_, r, 1, v);
        v.text = row.naziv;
        engine_.putField(cursor_, r, 2, v);
        v.text = "kom";
        engine_.putField(cursor_, r, 3, v);
        v.number = row.kolicina;
        engine_.putField(cursor_, r, 4, v);
        v.number = row.cena;
        engine_.putField(cursor_, r, 5, v);
        return r;
    }

    Row row(const RecordBuffer& r, int* sifra = nullptr)
    {
        FieldValue v;
        Row row;
        engine_.getField(cursor_, r, 1, v);
        if (sifra)
            *sifra = v.integer;
        engine_.getField(cursor_, r, 2, v);
        row.naziv = v.text;
        engine_.getField(cursor_, r, 4, v);
        row.kolicina = v.number;
        engine_.getField(cursor_, r, 5, v);
        row.cena = v.number;
        return row;
    }

    ResultCode insert(int sifra, const Row& row) { return engine_.insertRecord(cursor_, record(sifra, row)); }

    // Puts the cursor on KEY and reads it, taking its record lock when asked.
    ResultCode read(int sifra, LockMode lock, Row& row)
    {
        RecordBuffer r = record(sifra, {});
        if (blankFailure_ != Result::Ok)
            return blankFailure_;
        if (ResultCode e = engine_.setToMarker(cursor_, PositionMarker(r.begin(), r.begin() + 2)); e != Result::Ok)
            return e;
        PositionMarker marker;
        std::int32_t sequence = 0;
        if (ResultCode e = engine_.readRecord(cursor_, ReadDirection::Current, lock, r, marker, sequence); e != Result::Ok)
            return e;
        row = this->row(r);
        return Result::Ok;
    }

    ResultCode modify(int sifra, const Row& row) { return engine_.modifyRecord(cursor_, record(sifra, row), true); }

    ResultCode remove(int sifra)
    {
        RecordBuffer r = record(sifra, {});
        if (blankFailure_ != Result::Ok)
            return blankFailure_;
        if (ResultCode e = engine_.setToMarker(cursor_, PositionMarker(r.begin(), r.begin() + 2)); e != Result::Ok)
            return e;
        return engine_.deleteRecord(cursor_);
    }

    void release() { engine_.releaseRecordLock(cursor_); }

    std::map<int, Row> all()
    {
        std::map<int, Row> rows;
        engine_.setToBegin(cursor_);
        RecordBuffer r;
        PositionMarker marker;
        std::int32_t sequence = 0;
        while (engine_.readRecord(cursor_, ReadDirection::Next, LockMode::NoLock, r, marker, sequence) == Result::Ok) {
            int sifra = 0;
            Row row = this->row(r, &sifra);
            rows[sifra] = row;
        }
        return rows;
    }

    // The engine's texts of the last failure, in one line.
    std::string message()
    {
        std::string text;
        ErrorEntry entry;
        for (int i = 0; engine_.lastErrorEntry(i, entry); ++i) {
            if (i == 0) {
                text = engine_.errorText(entry.code);
                if (entry.nativeCode != 0)
                    text += " (" + std::string(std::strerror(entry.nativeCode)) + ")";
            }
            if (!entry.context.empty())
                text += " | " + entry.context;
            if (entry.holder)
                text += " | " + velkaro::LockHolderText(*entry.holder);
        }
        return text;
    }

private:
    NativeEngine engine_;
    CursorHandle cursor_ = 0;
    ResultCode blankFailure_ = Result::Ok;
};

int Fail(const std::string& text)
{
    std::cerr << "workstation: " << text << '\n';
    return 1;
}

int Create(const std::string& db, int counters)
{
    if (const Status created = CreateTable(ThePosixFileSystem(), db, velkaro::GoodsTableDefinition()); !created.ok())
        return Fail("cannot create " + db + ": " + created.context());
    Workstation w;
    if (ResultCode r = w.open(db); r != Result::Ok)
        return Fail("cannot open " + db + ": " + w.message());
    for (int k = 0; k < counters; ++k) {
        if (w.insert(CounterBase + k, {"Brojac", 0, 0}) != Result::Ok)
            return Fail("cannot insert a counter: " + w.message());
    }
    return 0;
}

// About `changes` changes: inserts of its own keys, changes and deletes of some of them, and
// increments of the shared counters under their record locks (the other writer wants the same
// locks, so some are refused).
int Work(const std::string& db, int writer, int changes, const std::string& logPath, int counters)
{
    std::FILE* log = std::fopen(logPath.c_str(), "w");
    if (!log)
        return Fail("cannot write " + logPath);
    Workstation w;
    if (ResultCode r = w.open(db); r != Result::Ok)
        return Fail("cannot open " + db + ": " + w.message());
    // The message of a refused change, kept before the record lock is let go.
    std::string refusal;
    auto note = [&](const char* op, int key, double value, ResultCode r) {
        const std::string message = r == Result::Ok ? "" : refusal.empty() ? w.message() : refusal;
        refusal.clear();
        std::fprintf(log, "%s %d %.0f %u %s\n", op, key, value, unsigned{r}, message.c_str());
        std::fflush(log);
        if (ServerTrouble(r))
            ::usleep(100000);
    };
    const int base = WriterBase(writer);
    int made = 0;
    for (int i = 0; made < changes; ++i) {
        const int key = base + i;
        note("insert", key, writer, w.insert(key, {"W" + std::to_string(writer) + "-" + std::to_string(i), double(i), double(writer)}));
        ++made;
        if (i % 3 == 2) {
            const int target = key - 2;
            Row row;
            ResultCode r = w.read(target, LockMode::WriteLock, row);
            if (r == Result::Ok) {
                row.cena = 100 + i;
                r = w.modify(target, row);
                if (r != Result::Ok) {
                    refusal = w.message();
                    w.release();
                }
            }
            note("modify", target, 100 + i, r);
            ++made;
        }
        if (i % 5 == 4) {
            note("delete", key - 4, 0, w.remove(key - 4));
            ++made;
        }
        if (i % 4 == 1 && counters > 0) {
            const int target = CounterBase + (i / 4) % counters;
            Row row;
            ResultCode r = w.read(target, LockMode::WriteLock, row);
            if (r == Result::Ok) {
                row.kolicina += 1;
                r = w.modify(target, row);
                if (r != Result::Ok) {
                    refusal = w.message();
                    w.release();
                }
            }
            note("count", target, row.kolicina, r);
            ++made;
        }
    }
    std::fclose(log);
    return 0;
}

// Replays the logs: the rows each writer's committed changes leave, and the committed counts.
int Verify(const std::string& db, int counters, const std::vector<std::string>& logs)
{
    std::map<int, std::optional<Row>> expected;
    std::map<int, int> counts;
    int committed = 0;
    int refused = 0;
    std::map<std::string, int> refusals;
    for (const std::string& path : logs) {
        std::ifstream in(path);
        if (!in)
            return Fail("cannot read " + path);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string op;
            int key = 0;
            double value = 0;
            unsigned result = 0;
            fields >> op >> key >> value >> result;
            if (result != Result::Ok) {
                ++refused;
                std::string message;
                std::getline(fields, message);
                const std::string text = message.substr(0, message.find(" | "));
                ++refusals[text.find_first_not_of(' ') == std::string::npos ? " result " + std::to_string(result) + " " + op
                                                                            : text];
                continue;
            }
            ++committed;
            const int writer = WriterOf(key);
            if (op == "insert")
                expected[key] = Row{"W" + std::to_string(writer) + "-" + std::to_string(key - WriterBase(writer)),
                                    double(key - WriterBase(writer)), value};
            else if (op == "modify" && expected[key])
                expected[key]->cena = value;
            else if (op == "delete")
                expected[key].reset();
            else if (op == "count")
                ++counts[key];
        }
    }
    Workstation w;
    if (ResultCode r = w.open(db, OpenMode::ReadOnly); r != Result::Ok)
        return Fail("cannot open " + db + ": " + w.message());
    std::map<int, Row> rows = w.all();
    int lost = 0, wrong = 0, extra = 0, countErrors = 0;
    for (const auto& [key, row] : expected) {
        auto found = rows.find(key);
        if (!row) {
            if (found != rows.end()) {
                ++extra;
                std::cout << "deleted row " << key << " is there\n";
            }
        } else if (found == rows.end()) {
            if (++lost <= 5)
                std::cout << "row " << key << " is missing\n";
        } else if (!(found->second == *row)) {
            if (++wrong <= 5)
                std::cout << "row " << key << " holds Cena " << found->second.cena << ", expected " << row->cena << '\n';
        }
        if (found != rows.end())
            rows.erase(found);
    }
    for (int k = 0; k < counters; ++k) {
        auto found = rows.find(CounterBase + k);
        const int want = counts[CounterBase + k];
        if (found == rows.end() || found->second.kolicina != want) {
            ++countErrors;
            std::cout << "counter " << CounterBase + k << " is "
                      << (found == rows.end() ? std::string("missing") : std::to_string(found->second.kolicina))
                      << ", committed increments " << want << '\n';
        }
        if (found != rows.end())
            rows.erase(found);
    }
    extra += static_cast<int>(rows.size());
    for (const auto& [key, row] : rows)
        std::cout << "row " << key << " was never committed\n";
    const std::vector<check::Problem> problems = check::CheckTable(db).problems;
    for (std::size_t i = 0; i < problems.size() && i < 5; ++i)
        std::cout << "checker: " << problems[i].line() << '\n';
    std::cout << "changes committed " << committed << ", refused " << refused << "; rows lost " << lost
              << ", wrong " << wrong << ", extra " << extra << ", counters wrong " << countErrors
              << ", checker problems " << problems.size() << '\n';
    for (const auto& [text, n] : refusals)
        std::cout << "  refused " << n << "x:" << text << '\n';
    return lost + wrong + extra + countErrors + static_cast<int>(problems.size()) == 0 ? 0 : 1;
}

int Hold(const std::string& db, int key)
{
    Workstation w;
    if (ResultCode r = w.open(db); r != Result::Ok)
        return Fail("cannot open " + db + ": " + w.message());
    Row row;
    if (ResultCode r = w.read(key, LockMode::WriteLock, row); r != Result::Ok)
        return Fail("cannot lock " + std::to_string(key) + ": " + w.message());
    std::cout << "locked" << std::endl;
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}

int TryLock(const std::string& db, int key)
{
    Workstation w;
    if (ResultCode r = w.open(db); r != Result::Ok)
        return Fail("cannot open " + db + ": " + w.message());
    Row row;
    const ResultCode r = w.read(key, LockMode::WriteLock, row);
    if (r != Result::RecordLocked)
        return Fail("the lock on " + std::to_string(key) + " was not refused as locked (result " + std::to_string(r) + ")");
    std::cout << w.message() << '\n';
    return 0;
}

// "<result code> <message>" of a post.
void SayResult(Workstation& w, ResultCode r)
{
    std::cout << unsigned{r} << ' ' << (r == Result::Ok ? std::string("posted") : w.message()) << std::endl;
}

int Edit(const std::string& db, int key, double cena)
{
    Workstation w;
    if (ResultCode r = w.open(db); r != Result::Ok)
        return Fail("cannot open " + db + ": " + w.message());
    Row row;
    if (ResultCode r = w.read(key, LockMode::WriteLock, row); r != Result::Ok)
        return Fail("cannot lock " + std::to_string(key) + ": " + w.message());
    std::cout << "locked" << std::endl;
    std::string line;
    if (!std::getline(std::cin, line))
        return Fail("no word to post");
    // The goods table posts this way: onto the record by its marker, then the change.
    row.cena = cena;
    Row ignored;
    ResultCode r = w.read(key, LockMode::NoLock, ignored);
    if (r == Result::Ok)
        r = w.modify(key, row);
    SayResult(w, r);
    return 0;
}

int Set(const std::string& db, int key, double cena)
{
    Workstation w;
    if (ResultCode r = w.open(db); r != Result::Ok)
        return Fail("cannot open " + db + ": " + w.message());
    Row row;
    ResultCode r = w.read(key, LockMode::WriteLock, row);
    if (r == Result::Ok) {
        row.cena = cena;
        r = w.modify(key, row);
    }
    SayResult(w, r);
    return 0;
}

int Insert(const std::string& db, int from, int count)
{
    Workstation w;
    if (ResultCode r = w.open(db); r != Result::Ok)
        return Fail("cannot open " + db + ": " + w.message());
    for (int key = from; key < from + count; ++key) {
        if (ResultCode r = w.insert(key, {"Nova", double(key), 1}); r != Result::Ok)
            return Fail("cannot insert " + std::to_string(key) + ": " + w.message());
    }
    return 0;
}

int Show(const std::string& db, int key)
{
    Workstation w;
    if (ResultCode r = w.open(db); r != Result::Ok)
        return Fail("cannot open " + db + ": " + w.message());
    Row row;
    if (ResultCode r = w.read(key, LockMode::NoLock, row); r != Result::Ok)
        return Fail("cannot read " + std::to_string(key) + ": " + w.message());
    std::cout << row.cena << std::endl;
    return 0;
}

int Crash(const std::string& db, int key)
{
    FaultInjectingFileSystem files(ThePosixFileSystem());
    Workstation w(files);
    if (ResultCode r = w.open(db); r != Result::Ok)
        return Fail("cannot open " + db + ": " + w.message());
    Row row;
    if (ResultCode r = w.read(key, LockMode::WriteLock, row); r != Result::Ok)
        return Fail("cannot lock " + std::to_string(key) + ": " + w.message());
    // The journal is written, flushed and its name flushed; the first block of the change is
    // written in place; the next write kills the process.
    files.countOnlyChanges(true);
    files.stopAfter(5);
    row.cena = 999999;
    w.modify(key, row);
    return Fail("the change of " + std::to_string(key) + " was not stopped part way");
}

int Expect(const std::string& db, int key, double cena)
{
    Workstation w;
    if (ResultCode r = w.open(db); r != Result::Ok)
        return Fail("cannot open " + db + ": " + w.message());
    Row row;
    if (ResultCode r = w.read(key, LockMode::NoLock, row); r != Result::Ok)
        return Fail("cannot read " + std::to_string(key) + ": " + w.message());
    if (row.cena != cena)
        return Fail("record " + std::to_string(key) + " holds Cena " + std::to_string(row.cena) + ", expected "
                    + std::to_string(cena));
    if (::access((db + "-journal").c_str(), F_OK) == 0)
        return Fail("the journal is still there");
    for (const check::Problem& problem : check::CheckTable(db).problems)
        return Fail("checker: " + problem.line());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto number = [&](std::size_t i) { return i < args.size() ? std::atoi(args[i].c_str()) : 0; };
    const std::string command = args.empty() ? "" : args[0];
    const std::string db = args.size() > 1 ? args[1] : "";
    if (command == "create" && args.size() == 3)
        return Create(db, number(2));
    if (command == "work" && args.size() == 6)
        return Work(db, number(2), number(3), args[4], number(5));
    if (command == "verify" && args.size() >= 4)
        return Verify(db, number(2), std::vector<std::string>(args.begin() + 3, args.end()));
    if (command == "hold" && args.size() == 3)
        return Hold(db, number(2));
    if (command == "trylock" && args.size() == 3)
        return TryLock(db, number(2));
    if (command == "crash" && args.size() == 3)
        return Crash(db, number(2));
    if (command == "edit" && args.size() == 4)
        return Edit(db, number(2), std::atof(args[3].c_str()));
    if (command == "set" && args.size() == 4)
        return Set(db, number(2), std::atof(args[3].c_str()));
    if (command == "insert" && args.size() == 4)
        return Insert(db, number(2), number(3));
    if (command == "show" && args.size() == 3)
        return Show(db, number(2));
    if (command == "expect" && args.size() == 4)
        return Expect(db, number(2), std::atof(args[3].c_str()));
    return Fail("usage: see the comment at the top of workstation.cpp");
}
