// bench_protection: what password protection costs the engine. Two copies of one goods table
// (10,000 records by default) in one folder, one in the clear and one protected with the
// default key derivation cost; in each repetition, in an order that turns from one repetition
// to the next:
//   - a durable change: `changes` single changes (each a modify of one record, its own
//     journal and flushes), wall and CPU time per change, on the plain and on the protected
//     copy (the wall time is mostly the disk's flushes, which vary much on a shared machine;
//     the CPU time shows what the cipher adds);
//   - an open: a new engine opens the table for reading and writing (with the password, for
//     the protected copy), wall time, and beside it the key derivation alone (Argon2id with
//     the same parameters, libsodium's crypto_pwhash), which the protected open must pay.
// The table gives the medians and the ratios protected / plain for the change and protected
// open / key derivation for the open; the aims are at most 1.2x and at most 1.1x.
//
//   build-rel/bench/bench_protection [--records N] [--changes N] [--repetitions N] [--folder DIR]
//
// Run it from a Release build on a real disk (the default folder is $TMPDIR or /tmp).
#include "bench/bench_files.h"
#include "bench/goods_file_maker.h"
#include "bench/measurement.h"
#include "data/storage/native_engine.h"
#include "data/storage/table_protection.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velkaro::bench {
namespace {

using namespace velkaro::storage;

const std::string Password = "Benchmark password";

struct Options {
    int records = 10000;
    int changes = 20;
    int repetitions = 7;
    std::string folder;
};

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            throw std::runtime_error("missing value after " + option);
        const std::string value = argv[++i];
        if (option == "--records")
            options.records = std::stoi(value);
        else if (option == "--changes")
            options.changes = std::stoi(value);
        else if (option == "--repetitions")
            options.repetitions = std::stoi(value);
        else if (option == "--folder")
            options.folder = value;
        else
            throw std::runtime_error("unknown option " + option);
    }
    if (options.records < 1 || options.records > 65535 || options.changes < 1 || options.repetitions < 1)
        throw std::runtime_error("--records 1..65535, --changes and --repetitions at least 1");
    return options;
}

void Check(ResultCode code, const char* what)
{
    if (code != Result::Ok)
        throw std::runtime_error(std::string(what) + " failed with code " + std::to_string(code));
}

// One engine with the table open for reading and writing.
struct Open {
    Open(const std::string& path, bool withPassword)
    {
        Check(engine_.start(storage::EngineLanguage), "start");
        if (withPassword)
            Check(engine_.addPassword(Password), "addPassword");
        DatabaseHandle database = 0;
        Check(engine_.openDatabase("", "", database), "openDatabase");
        Check(engine_.openTable(database, path, "NATIVE", "", OpenMode::ReadWrite, ShareMode::Shared, cursor_), "openTable");
    }
    NativeEngine engine_;
    CursorHandle cursor_ = -1;
};

// Wall and CPU seconds per change of `changes` single durable changes: each sets Cena of the
// next record.
Sample TimeChanges(const std::string& path, bool withPassword, int changes, int round)
{
    Open open(path, withPassword);
    Check(open.engine_.setToBegin(open.cursor_), "setToBegin");
    RecordBuffer record;
    PositionMarker marker;
    std::int32_t sequence = 0;
    const FlushCount none;
    const Stopwatch watch;
    for (int i = 0; i < changes; ++i) {
        Check(open.engine_.readRecord(open.cursor_, ReadDirection::Next, LockMode::WriteLock, record, marker, sequence),
              "readRecord");
        FieldValue price;
        price.blank = false;
        price.number = 100.0 + round + i * 0.25;
        Check(open.engine_.putField(open.cursor_, record, 5, price), "putField");
        Check(open.engine_.modifyRecord(open.cursor_, record, true), "modifyRecord");
    }
    return watch.sample(changes, none, none);
}

double TimeOpen(const std::string& path, bool withPassword)
{
    const FlushCount none;
    const Stopwatch watch;
    Open open(path, withPassword);
    return watch.sample(1, none, none).wallSeconds;
}

double TimeKeyDerivation()
{
    unsigned char key[32];
    unsigned char salt[crypto_pwhash_SALTBYTES] = {};
    const FlushCount none;
    const Stopwatch watch;
    if (crypto_pwhash(key, sizeof key, Password.data(), Password.size(), salt, DefaultKdfParameters.passes,
                      std::size_t{DefaultKdfParameters.memoryKiB} * 1024u, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("crypto_pwhash failed");
    return watch.sample(1, none, none).wallSeconds;
}

int Run(const Options& options)
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    BenchFolder folder(options.folder);
    MakeGoodsFile(folder.path(), options.records);
    folder.copy("Robe", "Plain", {".db", ".px"});
    folder.copy("Robe", "Kept", {".db", ".px"});
    const std::string plain = folder.file("Plain.db").string();
    const std::string kept = folder.file("Kept.db").string();
    SecretBytes password = SecretBytes::copyOf(Password);
    ProtectionChange change;
    change.newPassword = &password;
    change.kdf = DefaultKdfParameters;
    if (Status s = ChangeTableProtection(ThePosixFileSystem(), kept, change); !s.ok())
        throw std::runtime_error("protect failed: " + s.context());

    std::vector<Sample> plainChange, keptChange;
    std::vector<double> plainOpen, keptOpen, derivation;
    for (int round = 0; round < options.repetitions; ++round) {
        const bool keptFirst = round % 2 == 1;
        for (int side = 0; side < 2; ++side) {
            const bool protectedSide = (side == 0) == keptFirst;
            (protectedSide ? keptChange : plainChange)
                .push_back(TimeChanges(protectedSide ? kept : plain, protectedSide, options.changes, round));
            (protectedSide ? keptOpen : plainOpen).push_back(TimeOpen(protectedSide ? kept : plain, protectedSide));
        }
        derivation.push_back(TimeKeyDerivation());
    }
    const Sample pc = MedianSample(plainChange), kc = MedianSample(keptChange);
    const double po = Median(plainOpen), ko = Median(keptOpen), kd = Median(derivation);
    std::printf("%d records, %d changes x %d repetitions, key derivation %u passes over %u MiB\n", options.records,
                options.changes, options.repetitions, DefaultKdfParameters.passes, DefaultKdfParameters.memoryKiB / 1024);
    std::printf("| measure | in the clear | protected | ratio | aim |\n|---|---|---|---|---|\n");
    std::printf("| durable change, wall | %.3f ms | %.3f ms | %.2fx | <= 1.2x |\n", pc.wallSeconds * 1e3,
                kc.wallSeconds * 1e3, kc.wallSeconds / pc.wallSeconds);
    std::printf("| durable change, CPU | %.3f ms | %.3f ms | %.2fx | |\n", pc.cpuSeconds * 1e3, kc.cpuSeconds * 1e3,
                kc.cpuSeconds / pc.cpuSeconds);
    std::printf("| open | %.2f ms | %.1f ms | %.2fx of the key derivation (%.1f ms) | <= 1.1x |\n", po * 1e3, ko * 1e3,
                ko / kd, kd * 1e3);
    return 0;
}

} // namespace
} // namespace velkaro::bench

int main(int argc, char** argv)
{
    try {
        return velkaro::bench::Run(velkaro::bench::ParseOptions(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "bench_protection: " << error.what() << '\n';
        return 1;
    }
}
