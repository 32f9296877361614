// `velkaro-table backup FILE COPY`: taken while another process imports into the table, every
// copy is valid and holds exactly the rows of the imports that had finished; a change left
// unfinished is rolled back first; an existing COPY is kept unless --force, the table's own
// files always.
#include "tool_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace velkaro::tool::test {
namespace {

constexpr int RowsPerImport = 40;

// The CSV of import number `n` (from 0): keys n * RowsPerImport + 1 and up.
std::string ImportRows(int n)
{
    std::string csv = "Sifra,Naziv,Jed_mere,Kolicina,Cena\n";
    for (int i = 1; i <= RowsPerImport; ++i) {
        const int key = n * RowsPerImport + i;
        csv += std::to_string(key) + ",Artikal " + std::to_string(key) + ",kom,1,2.5\n";
    }
    return csv;
}

// The keys of an export, in its order.
std::vector<int> KeysOf(const std::string& exported)
{
    std::vector<int> keys;
    std::size_t line = exported.find('\n');
    while (line != std::string::npos && line + 1 < exported.size()) {
        keys.push_back(std::stoi(exported.substr(line + 1)));
        line = exported.find('\n', line + 1);
    }
    return keys;
}

class BackupTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        ASSERT_EQ(RunTool({"create", db()}).exitCode, 0);
    }
    std::string db() const { return path("Robe.db"); }
};

TEST_F(BackupTest, TakenDuringAStreamOfImportsHoldsExactlyTheFinishedOnes)
{
    constexpr int Imports = 25;
    for (int n = 0; n < Imports; ++n)
        WriteFile(path("rows" + std::to_string(n) + ".csv"), ImportRows(n));
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<bool> importsFailed{false};
    std::thread importer([&] {
        for (int n = 0; n < Imports; ++n) {
            started = n + 1;
            if (RunTool({"import", db(), path("rows" + std::to_string(n) + ".csv")}).exitCode != 0)
                importsFailed = true;
            finished = n + 1;
            // A short pause, so that the stream lasts over several backups on any machine.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });

    int backups = 0;
    int partial = 0; // backups taken while some imports had finished and others had not
    while (finished < Imports) {
        const int finishedBefore = finished;
        const std::string copy = path("Kopija" + std::to_string(backups) + ".db");
        const ToolRun run = RunTool({"backup", db(), copy});
        const int startedAfter = started;
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const ToolRun check = RunTool({"check", copy});
        EXPECT_EQ(check.exitCode, 0) << check.out;
        const std::vector<int> keys = KeysOf(RunTool({"export", copy}).out);
        ASSERT_EQ(keys.size() % RowsPerImport, 0u) << "a backup holds part of an import";
        const int imports = static_cast<int>(keys.size()) / RowsPerImport;
        EXPECT_GE(imports, finishedBefore);
        EXPECT_LE(imports, startedAfter);
        for (std::size_t i = 0; i < keys.size(); ++i)
            ASSERT_EQ(keys[i], static_cast<int>(i) + 1) << "backup " << backups;
        partial += imports > 0 && imports < Imports ? 1 : 0;
        ++backups;
    }
    importer.join();
    EXPECT_FALSE(importsFailed);
    EXPECT_GE(partial, 1) << "no backup fell between the imports";

    // And one after the last import: all of them.
    ASSERT_EQ(RunTool({"backup", db(), path("Zadnja.db")}).exitCode, 0);
    EXPECT_EQ(KeysOf(RunTool({"export", path("Zadnja.db")}).out).size(), static_cast<std::size_t>(Imports * RowsPerImport));
}

// The backup stopped where it reads the table file (its third opening of Robe.db: the engine
// opens it twice first): it holds the shared lock there, so an import started meanwhile waits
// for it and is not in the copy.
TEST_F(BackupTest, ChangesWaitWhileTheFilesAreRead)
{
    WriteFile(path("first.csv"), ImportRows(0));
    ASSERT_EQ(RunTool({"import", db(), path("first.csv")}).exitCode, 0);
    const char* asan = std::getenv("ASAN_OPTIONS");
    StartedTool backup = StartTool({"backup", db(), path("Kopija.db")},
                                   {"LD_PRELOAD=" VELKARO_PAUSE_AT_OPEN_LIBRARY, "VELKARO_PAUSE_AT_OPEN_OF=/Robe.db",
                                    "VELKARO_PAUSE_AT_OPEN_COUNT=3",
                                    std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"});
    int status = 0;
    ASSERT_EQ(waitpid(backup.pid, &status, WUNTRACED), backup.pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the backup ended before it read the table file";

    WriteFile(path("second.csv"), ImportRows(1));
    StartedTool import = StartTool({"import", db(), path("second.csv")});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ToolRun imported;
    const bool importEnded = ToolEnded(import, imported);
    kill(backup.pid, SIGCONT);
    const ToolRun backedUp = FinishTool(backup);
    if (!importEnded)
        imported = FinishTool(import);
    EXPECT_FALSE(importEnded) << "the import changed the table while the backup read it";
    ASSERT_EQ(backedUp.exitCode, 0) << backedUp.err;
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(KeysOf(RunTool({"export", path("Kopija.db")}).out).size(), static_cast<std::size_t>(RowsPerImport));
    EXPECT_EQ(KeysOf(RunTool({"export", db()}).out).size(), static_cast<std::size_t>(2 * RowsPerImport));
}

TEST_F(BackupTest, AnUnfinishedChangeIsRolledBackFirst)
{
    WriteFile(path("first.csv"), ImportRows(0));
    ASSERT_EQ(RunTool({"import", db(), path("first.csv")}).exitCode, 0);
    // An import stopped at its last flush: the journal holds its change, the table part of it.
    WriteFile(path("second.csv"), ImportRows(1));
    ASSERT_EQ(RunTool({"import", db(), path("second.csv")}, KillAtFlush(3)).exitCode, 128 + SIGKILL);
    ASSERT_TRUE(Exists(db() + "-journal"));

    const ToolRun run = RunTool({"backup", db(), path("Kopija.db")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Backed up " + db() + " to " + path("Kopija.db") + " and " + path("Kopija.px"), 0), 0u) << run.out;
    EXPECT_EQ(RunTool({"check", path("Kopija.db")}).exitCode, 0);
    EXPECT_EQ(KeysOf(RunTool({"export", path("Kopija.db")}).out).size(), static_cast<std::size_t>(RowsPerImport));
    EXPECT_EQ(RunTool({"export", db()}).out, RunTool({"export", path("Kopija.db")}).out);
}

TEST_F(BackupTest, KeepsAnExistingCopyUnlessForcedAndTheTablesOwnFilesAlways)
{
    WriteFile(path("rows.csv"), ImportRows(0));
    ASSERT_EQ(RunTool({"import", db(), path("rows.csv")}).exitCode, 0);
    ASSERT_EQ(chmod(db().c_str(), 0640), 0);
    WriteFile(path("Kopija.db"), "mine");
    const ToolRun kept = RunTool({"backup", db(), path("Kopija.db")});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(kept.err, "velkaro-table backup: " + path("Kopija.db") + ": exists already; give --force to replace it\n");
    EXPECT_EQ(ReadFile(path("Kopija.db")), "mine");
    EXPECT_FALSE(Exists(path("Kopija.px")));

    // The index alone counts too.
    WriteFile(path("Druga.px"), "mine");
    EXPECT_EQ(RunTool({"backup", db(), path("Druga")}).exitCode, 1);
    EXPECT_FALSE(Exists(path("Druga.db")));

    const ToolRun forced = RunTool({"backup", "--force", db(), path("Kopija.db")});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(RunTool({"export", path("Kopija.db")}).out, RunTool({"export", db()}).out);
    struct stat status {};
    ASSERT_EQ(stat(path("Kopija.db").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "the copy has the table's permissions";

    const Bytes table = ReadBytes(db());
    for (const std::string& own : {db(), path("Robe.px"), path("Robe")}) {
        const ToolRun run = RunTool({"backup", "--force", db(), own});
        EXPECT_EQ(run.exitCode, 1) << own;
        EXPECT_NE(run.err.find("is a file of the table itself"), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadBytes(db()), table);

    const ToolRun missing = RunTool({"backup", path("Nema.db"), path("Treca.db")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err.rfind("velkaro-table backup: " + path("Nema.db") + ": The table file does not exist.", 0), 0u) << missing.err;
    EXPECT_FALSE(Exists(path("Treca.db")));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path("")))
        names.push_back(entry.path().filename().string());
    for (const std::string& name : names)
        EXPECT_EQ(name.find(".XXX"), std::string::npos) << name;
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.find(".db.") != std::string::npos
                                                                                        || n.find(".px.") != std::string::npos; }),
              0)
        << "no temporary file is left";
}

} // namespace
} // namespace velkaro::tool::test
