// An engine that hands every call to another engine. Tests derive from it to change one
// answer (a refused open, a failing start, chosen error entries) while everything else runs
// on the real engine and real files.
#pragma once

#include "data/storage/engine.h"

namespace velkaro::test {

// Implements the storage engine interface by passing arguments, output references and result codes
// straight through to an inner engine. It keeps no state besides the reference, so handles, locks,
// transactions and error entries all belong to the inner engine, and calls must come in the order
// that engine expects. A derived class overrides the call it wants to change and calls the base
// method or inner_ for the rest. An override is seen only by callers that go through this object:
// when the inner engine calls one of its own methods, the override is not reached.
class ForwardingEngine : public storage::Engine {
public:
    // The inner engine is borrowed, so it must outlive this object. Destroying the wrapper neither
    // stops nor destroys it.
    explicit ForwardingEngine(storage::Engine& inner) : inner_(inner) {}

    using ResultCode = storage::ResultCode;
    // Starting the wrapper starts the inner engine itself, so code that uses the inner engine
    // directly sees the change too.
    ResultCode start(std::string_view languageId) override { return inner_.start(languageId); }
    ResultCode stop() override { return inner_.stop(); }
    bool isStarted() const override { return inner_.isStarted(); }
    // The handle written to database is the inner engine's own, without translation. It is
    // therefore valid both through the wrapper and on the inner engine directly.
    ResultCode openDatabase(std::string_view name, std::string_view directory,
                            storage::DatabaseHandle& database) override
    {
        return inner_.openDatabase(name, directory, database);
    }
    ResultCode closeDatabase(storage::DatabaseHandle database) override { return inner_.closeDatabase(database); }
    // An override that refuses an open without calling the inner engine leaves cursor as the
    // caller set it, and no inner cursor exists that would need closing.
    ResultCode openTable(storage::DatabaseHandle database, std::string_view tableName, std::string_view driver,
                         std::string_view indexName, storage::OpenMode mode, storage::ShareMode share,
                         storage::CursorHandle& cursor) override
    {
        return inner_.openTable(database, tableName, driver, indexName, mode, share, cursor);
    }
    ResultCode closeCursor(storage::CursorHandle cursor) override { return inner_.closeCursor(cursor); }
    ResultCode describe(storage::CursorHandle cursor, storage::TableDescription& description) override
    {
        return inner_.describe(cursor, description);
    }
    ResultCode setToBegin(storage::CursorHandle cursor) override { return inner_.setToBegin(cursor); }
    ResultCode setToEnd(storage::CursorHandle cursor) override { return inner_.setToEnd(cursor); }
    ResultCode setToMarker(storage::CursorHandle cursor, const storage::PositionMarker& marker) override
    {
        return inner_.setToMarker(cursor, marker);
    }
    ResultCode setBeforeMarker(storage::CursorHandle cursor, const storage::PositionMarker& marker) override
    {
        return inner_.setBeforeMarker(cursor, marker);
    }
    ResultCode setToSequenceNumber(storage::CursorHandle cursor, std::int32_t sequenceNumber) override
    {
        return inner_.setToSequenceNumber(cursor, sequenceNumber);
    }
    // One read fills three outputs: the record, its marker and its sequence number. An override
    // that makes up a successful read has to set all of them, since callers may use any of them
    // afterwards.
    ResultCode readRecord(storage::CursorHandle cursor, storage::ReadDirection direction, storage::LockMode lock,
                          storage::RecordBuffer& record, storage::PositionMarker& marker,
                          std::int32_t& sequenceNumber) override
    {
        return inner_.readRecord(cursor, direction, lock, record, marker, sequenceNumber);
    }
    ResultCode blankRecord(storage::CursorHandle cursor, storage::RecordBuffer& record) override
    {
        return inner_.blankRecord(cursor, record);
    }
    // Field numbers count from 1, not 0, and are passed on unchanged.
    ResultCode getField(storage::CursorHandle cursor, const storage::RecordBuffer& record, int fieldNumber,
                        storage::FieldValue& value) override
    {
        return inner_.getField(cursor, record, fieldNumber, value);
    }
    ResultCode putField(storage::CursorHandle cursor, storage::RecordBuffer& record, int fieldNumber,
                        const storage::FieldValue& value) override
    {
        return inner_.putField(cursor, record, fieldNumber, value);
    }
    ResultCode insertRecord(storage::CursorHandle cursor, const storage::RecordBuffer& record) override
    {
        return inner_.insertRecord(cursor, record);
    }
    // The releaseLock choice goes through as given, so the wrapper takes no part in when a record
    // lock ends.
    ResultCode modifyRecord(storage::CursorHandle cursor, const storage::RecordBuffer& record,
                            bool releaseLock) override
    {
        return inner_.modifyRecord(cursor, record, releaseLock);
    }
    ResultCode deleteRecord(storage::CursorHandle cursor) override { return inner_.deleteRecord(cursor); }
    // Transactions are addressed by cursor. An override that fails one of these three calls
    // without forwarding it leaves the inner engine's transaction state as it was.
    ResultCode beginTransaction(storage::CursorHandle cursor) override { return inner_.beginTransaction(cursor); }
    ResultCode commitTransaction(storage::CursorHandle cursor) override { return inner_.commitTransaction(cursor); }
    ResultCode rollbackTransaction(storage::CursorHandle cursor) override
    {
        return inner_.rollbackTransaction(cursor);
    }
    ResultCode releaseRecordLock(storage::CursorHandle cursor) override { return inner_.releaseRecordLock(cursor); }
    ResultCode reread(storage::CursorHandle cursor) override { return inner_.reread(cursor); }
    ResultCode recordCount(storage::CursorHandle cursor, std::uint32_t& count) override
    {
        return inner_.recordCount(cursor, count);
    }
    ResultCode beginReadBurst(storage::CursorHandle cursor) override { return inner_.beginReadBurst(cursor); }
    ResultCode endReadBurst(storage::CursorHandle cursor) override { return inner_.endReadBurst(cursor); }
    std::string errorText(ResultCode code) const override { return inner_.errorText(code); }
    // The entries come from the inner engine. An override that returns an error code of its own
    // without calling that engine adds no entry here, so a test that needs matching entries must
    // override this method too.
    bool lastErrorEntry(int index, storage::ErrorEntry& entry) const override
    {
        return inner_.lastErrorEntry(index, entry);
    }
    ResultCode addPassword(std::string_view password) override { return inner_.addPassword(password); }
    ResultCode removePassword(std::string_view password) override { return inner_.removePassword(password); }
    ResultCode removeAllPasswords() override { return inner_.removeAllPasswords(); }
    // The converted text comes back through tableText, while the result code tells whether the
    // conversion succeeded.
    ResultCode toTableText(storage::CursorHandle cursor, std::string_view utf8, bool substitute,
                           std::string& tableText) override
    {
        return inner_.toTableText(cursor, utf8, substitute, tableText);
    }
    ResultCode fromTableText(storage::CursorHandle cursor, std::string_view tableText, std::string& utf8) override
    {
        return inner_.fromTableText(cursor, tableText, utf8);
    }
    bool canHold(storage::CursorHandle cursor, char32_t character) override { return inner_.canHold(cursor, character); }

protected:
    // Protected so that an override can call the inner engine directly. The reference is not
    // const, so even const overrides can call its non-const methods.
    storage::Engine& inner_;
};

} // namespace velkaro::test
