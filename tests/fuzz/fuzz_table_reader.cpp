// Fuzz target for the table reader: the input becomes a table file and its index file, which
// the native engine opens, describes, reads forward and backward, positions on sequence
// numbers, converts text from, writes a record into and deletes it from again; the backward
// reads run in one read burst. Any crash, hang or sanitizer report is a fault; engine errors
// are the expected answer to damage.
//
// Input layout: a 4-byte little-endian length n, then n bytes of the table file (cut to what
// is there), then the index file.
#include "data/storage/engine.h"
#include "data/storage/native_engine.h"
#include "support/fuzz_files.h"

#include <cstdint>
#include <cstdio>
#include <string>

using namespace velkaro::storage;
using velkaro::test::FuzzFolder;
using velkaro::test::WriteFuzzFile;

namespace {

void Exercise(NativeEngine& engine, CursorHandle cursor, bool writable)
{
    TableDescription description;
    if (engine.describe(cursor, description) != Result::Ok)
        return;
    RecordBuffer record;
    PositionMarker marker;
    std::int32_t sequence = 0;
    std::string text;
    auto fields = [&] {
        for (std::size_t f = 1; f <= description.fields.size(); ++f) {
            FieldValue value;
            engine.getField(cursor, record, static_cast<int>(f), value);
            std::string table;
            engine.toTableText(cursor, value.text, true, table);
            engine.fromTableText(cursor, table, text);
        }
    };
    engine.setToBegin(cursor);
    for (int i = 0; i < 300 && engine.readRecord(cursor, ReadDirection::Next, LockMode::NoLock, record, marker, sequence) == Result::Ok; ++i)
        fields();
    // Backwards in one read burst, so that both ways of holding the table are exercised.
    const bool burst = engine.beginReadBurst(cursor) == Result::Ok;
    engine.setToEnd(cursor);
    for (int i = 0; i < 300 && engine.readRecord(cursor, ReadDirection::Prior, LockMode::NoLock, record, marker, sequence) == Result::Ok; ++i)
        fields();
    if (burst)
        engine.endReadBurst(cursor);
    std::uint32_t count = 0;
    engine.recordCount(cursor, count);
    for (std::int32_t s : {1, 2, static_cast<std::int32_t>(count / 2), static_cast<std::int32_t>(count), static_cast<std::int32_t>(count) + 1}) {
        if (engine.setToSequenceNumber(cursor, s) == Result::Ok)
            engine.readRecord(cursor, ReadDirection::Current, LockMode::NoLock, record, marker, sequence);
    }
    if (!marker.empty()) {
        engine.setBeforeMarker(cursor, marker);
        engine.readRecord(cursor, ReadDirection::Next, LockMode::NoLock, record, marker, sequence);
        engine.setToMarker(cursor, marker);
    }
    engine.canHold(cursor, U'č');
    if (writable && engine.blankRecord(cursor, record) == Result::Ok && !record.empty()) {
        record[0] = 0x80;
        if (record.size() > 1)
            record[1] = 0x2A;
        if (engine.insertRecord(cursor, record) == Result::Ok) {
            engine.readRecord(cursor, ReadDirection::Current, LockMode::WriteLock, record, marker, sequence);
            engine.modifyRecord(cursor, record, true);
            engine.deleteRecord(cursor);
        }
        engine.setToSequenceNumber(cursor, 1);
        engine.deleteRecord(cursor);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (velkaro::test::CostlyKeyDerivation(data, size))
        return 0;
    std::size_t dbSize = 0;
    if (size >= 4)
        dbSize = static_cast<std::size_t>(data[0] | (data[1] << 8) | (data[2] << 16)) | (std::size_t{data[3]} << 24);
    const std::size_t rest = size >= 4 ? size - 4 : 0;
    if (dbSize > rest)
        dbSize = rest;
    const std::uint8_t* db = data + (size >= 4 ? 4 : size);
    const std::string& folder = FuzzFolder("table");
    WriteFuzzFile(folder + "/Robe.db", db, dbSize);
    WriteFuzzFile(folder + "/Robe.px", db + dbSize, rest - dbSize);

    NativeEngine engine;
    engine.start(velkaro::storage::EngineLanguage);
    engine.addPassword(velkaro::test::FuzzPassword);
    DatabaseHandle database = 0;
    engine.openDatabase("", folder, database);
    CursorHandle cursor = 0;
    ResultCode r = engine.openTable(database, "Robe.db", "NATIVE", "", OpenMode::ReadWrite, ShareMode::Shared, cursor);
    bool writable = r == Result::Ok;
    if (r == Result::ReadableOnly || r == Result::UnfinishedChange || r == Result::CorruptIndex || r == Result::TableNeedsRepair)
        r = engine.openTable(database, "Robe.db", "NATIVE", "", OpenMode::ReadOnly, ShareMode::Shared, cursor);
    ErrorEntry entry;
    for (int i = 0; engine.lastErrorEntry(i, entry); ++i)
        engine.errorText(entry.code);
    if (r == Result::Ok) {
        Exercise(engine, cursor, writable);
        engine.closeCursor(cursor);
    }
    engine.stop();
    return 0;
}
