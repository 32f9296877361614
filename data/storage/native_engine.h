// NativeEngine: the storage engine for keyed table files (driver name "NATIVE"). It reads and
// writes the table file (.db) and keeps its primary index file (.px) consistent, in place,
// with cross-process locks (a table write lock around each change, record locks for edits).
//
// Ownership: the engine owns every database and cursor handle it hands out; stop() (or the
// destructor) closes them all. Each cursor is an independent open of its table with its own
// file descriptors (table_cursor.h), so two cursors of one process see each other's record
// locks like two processes do. Used from one thread.
//
// Inside, every function answers a Status (status.h); the engine turns the Status of each
// operation into its result code and the entries of the last failure.
#pragma once

#include "data/storage/engine.h"

#include <memory>

namespace velkaro::storage {

class FileSystem;

class NativeEngine final : public Engine {
public:
    NativeEngine();
    // Tests pass a file system that injects faults; the engine does not own it, and it must
    // outlive the engine.
    explicit NativeEngine(FileSystem& fileSystem);
    ~NativeEngine() override;
    NativeEngine(const NativeEngine&) = delete;
    NativeEngine& operator=(const NativeEngine&) = delete;

    static constexpr std::string_view DriverName = "NATIVE";

    ResultCode start(std::string_view languageId) override;
    ResultCode stop() override;
    bool isStarted() const override;

    ResultCode openDatabase(std::string_view name, std::string_view directory, DatabaseHandle& database) override;
    ResultCode closeDatabase(DatabaseHandle database) override;

    ResultCode openTable(DatabaseHandle database, std::string_view tableName, std::string_view driver,
                         std::string_view indexName, OpenMode mode, ShareMode share, CursorHandle& cursor) override;
    ResultCode closeCursor(CursorHandle cursor) override;
    ResultCode describe(CursorHandle cursor, TableDescription& description) override;

    ResultCode setToBegin(CursorHandle cursor) override;
    ResultCode setToEnd(CursorHandle cursor) override;
    ResultCode setToMarker(CursorHandle cursor, const PositionMarker& marker) override;
    ResultCode setBeforeMarker(CursorHandle cursor, const PositionMarker& marker) override;
    ResultCode setToSequenceNumber(CursorHandle cursor, std::int32_t sequenceNumber) override;

    ResultCode readRecord(CursorHandle cursor, ReadDirection direction, LockMode lock, RecordBuffer& record,
                          PositionMarker& marker, std::int32_t& sequenceNumber) override;

    ResultCode blankRecord(CursorHandle cursor, RecordBuffer& record) override;
    ResultCode getField(CursorHandle cursor, const RecordBuffer& record, int fieldNumber, FieldValue& value) override;
    ResultCode putField(CursorHandle cursor, RecordBuffer& record, int fieldNumber, const FieldValue& value) override;

    ResultCode insertRecord(CursorHandle cursor, const RecordBuffer& record) override;
    ResultCode modifyRecord(CursorHandle cursor, const RecordBuffer& record, bool releaseLock) override;
    ResultCode deleteRecord(CursorHandle cursor) override;

    ResultCode beginTransaction(CursorHandle cursor) override;
    ResultCode commitTransaction(CursorHandle cursor) override;
    ResultCode rollbackTransaction(CursorHandle cursor) override;

    ResultCode releaseRecordLock(CursorHandle cursor) override;
    ResultCode reread(CursorHandle cursor) override;
    ResultCode recordCount(CursorHandle cursor, std::uint32_t& count) override;
    ResultCode beginReadBurst(CursorHandle cursor) override;
    ResultCode endReadBurst(CursorHandle cursor) override;

    std::string errorText(ResultCode code) const override;
    bool lastErrorEntry(int index, ErrorEntry& entry) const override;

    ResultCode addPassword(std::string_view password) override;
    ResultCode removePassword(std::string_view password) override;
    ResultCode removeAllPasswords() override;

    ResultCode toTableText(CursorHandle cursor, std::string_view utf8, bool substitute, std::string& tableText) override;
    ResultCode fromTableText(CursorHandle cursor, std::string_view tableText, std::string& utf8) override;
    bool canHold(CursorHandle cursor, char32_t character) override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace velkaro::storage
