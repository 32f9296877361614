// Several processes editing one table at once for a few seconds. Each owns a range of keys
// in which it inserts, modifies (also changing keys) and deletes, and all of them add to one
// shared record under its record lock. Each keeps the log of what it completed; at the end
// the table holds exactly the combined effect and the checker finds it valid.
#include "storage_test_support.h"

#include "data/storage/check/table_check.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace velkaro::storage::testing {
namespace {

constexpr int Processes = 3;
constexpr int SharedKey = 1;
constexpr auto Duration = std::chrono::milliseconds(3000);
// Keys each process owns; once all are in use it only modifies in place and deletes.
constexpr std::size_t RangeSize = 200;

// What one process leaves in its result file: the records of its range as it last wrote
// them ("R key kolicina" lines), then "A additions" to the shared record.
struct Outcome {
    std::map<int, double> records;
    int additions = 0;
};

int Work(const std::string& db, int process, const std::string& resultPath)
{
    GoodsTable table(db, false);
    if (table.openResult_ != Result::Ok)
        return 1;
    std::mt19937 random(static_cast<unsigned>(1000 + process));
    const int first = 1000 * (process + 1);
    Outcome outcome;
    auto freeKey = [&] {
        int k = 0;
        do
            k = first + static_cast<int>(random() % RangeSize);
        while (outcome.records.count(k));
        return k;
    };
    auto seekAndRead = [&](int key, LockMode lock, RecordBuffer& r) {
        PositionMarker m;
        std::int32_t seq = 0;
        if (ResultCode code = table.seek(key); code != Result::Ok)
            return code;
        return table.engine_.readRecord(table.cursor_, ReadDirection::Current, lock, r, m, seq);
    };
    const auto deadline = std::chrono::steady_clock::now() + Duration;
    for (int n = 1; std::chrono::steady_clock::now() < deadline; ++n) {
        const unsigned dice = random() % 10;
        RecordBuffer r;
        if (dice < 3) {
            // The shared record, under its lock: read, add one, write back.
            ResultCode code = seekAndRead(SharedKey, LockMode::WriteLock, r);
            if (code == Result::RecordLocked)
                continue;
            if (code != Result::Ok)
                return 2;
            Goods g = table.goods(r);
            g.kolicina = g.kolicina.value_or(0) + 1;
            if (table.engine_.modifyRecord(table.cursor_, table.record(SharedKey, g), true) != Result::Ok)
                return 3;
            ++outcome.additions;
        } else if (outcome.records.size() < RangeSize && (outcome.records.size() < 20 || dice < 6)) {
            const int key = freeKey();
            if (table.insert(key, {"Proces " + std::to_string(process), "kom", double(n), 1}) != Result::Ok)
                return 4;
            outcome.records[key] = n;
        } else {
            auto it = outcome.records.begin();
            std::advance(it, random() % outcome.records.size());
            const int key = it->first;
            if (dice < 8) {
                const int newKey = random() % 2 || outcome.records.size() >= RangeSize ? key : freeKey();
                if (seekAndRead(key, LockMode::WriteLock, r) != Result::Ok)
                    return 5;
                if (table.engine_.modifyRecord(table.cursor_, table.record(newKey, {"Izmena", "kg", double(n), 2}), true)
                    != Result::Ok)
                    return 6;
                outcome.records.erase(key);
                outcome.records[newKey] = n;
            } else {
                if (table.seek(key) != Result::Ok || table.engine_.deleteRecord(table.cursor_) != Result::Ok)
                    return 7;
                outcome.records.erase(key);
            }
        }
    }
    std::FILE* out = std::fopen(resultPath.c_str(), "w");
    if (!out)
        return 8;
    for (const auto& [key, kolicina] : outcome.records)
        std::fprintf(out, "R %d %d\n", key, static_cast<int>(kolicina));
    std::fprintf(out, "A %d\n", outcome.additions);
    std::fclose(out);
    return 0;
}

Outcome ReadOutcome(const std::string& path)
{
    Outcome outcome;
    std::ifstream in(path);
    std::string tag;
    while (in >> tag) {
        if (tag == "R") {
            int key = 0;
            int kolicina = 0;
            in >> key >> kolicina;
            outcome.records[key] = kolicina;
        } else if (tag == "A") {
            in >> outcome.additions;
        }
    }
    return outcome;
}

TEST(Soak, SeveralProcessesLeaveExactlyTheirCombinedEffect)
{
    MemoryFolder folder;
    const std::string db = folder.file("Robe.db");
    {
        GoodsTable table(db);
        ASSERT_EQ(table.insert(SharedKey, {"Zajednicki", "kom", 0, 1}), Result::Ok);
    }
    std::vector<pid_t> children;
    for (int p = 0; p < Processes; ++p) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(Work(db, p, folder.file("result-" + std::to_string(p))));
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }

    std::map<int, double> expected;
    int additions = 0;
    std::ostringstream summary;
    for (int p = 0; p < Processes; ++p) {
        const Outcome outcome = ReadOutcome(folder.file("result-" + std::to_string(p)));
        expected.insert(outcome.records.begin(), outcome.records.end());
        additions += outcome.additions;
        summary << " process " << p << ": " << outcome.records.size() << " records, " << outcome.additions
                << " additions;";
    }
    EXPECT_GT(additions, Processes) << "the shared record was hardly changed";
    const std::vector<check::Problem> problems = check::CheckTable(db).problems;
    ASSERT_TRUE(problems.empty()) << problems.front().line();

    GoodsTable table(db, false);
    std::map<int, double> stored;
    double shared = -1;
    table.engine_.setToBegin(table.cursor_);
    RecordBuffer r;
    PositionMarker m;
    std::int32_t seq = 0;
    while (table.engine_.readRecord(table.cursor_, ReadDirection::Next, LockMode::NoLock, r, m, seq) == Result::Ok) {
        const int key = table.sifra(r);
        const double kolicina = table.goods(r).kolicina.value_or(-1);
        if (key == SharedKey)
            shared = kolicina;
        else
            stored[key] = kolicina;
    }
    EXPECT_EQ(shared, additions) << "every locked addition to the shared record counts once";
    EXPECT_EQ(stored, expected);
    std::printf("[ soak     ]%s %zu records at the end\n", summary.str().c_str(), stored.size() + 1);
}

} // namespace
} // namespace velkaro::storage::testing
