// One cursor of the engine: an open of one table with its own position, and what the engine
// interface does through it (positions, reads, field access, changes). The position is kept
// by key, so it survives what other opens change between two calls: before the first record,
// after the last, on the record with `key`, or between records where `key` is or would be.
// Beside the key the cursor remembers where the key lies in the chain (chain_place.h): while
// the table's state is the one it was found in, a read steps from there to the next or prior
// record without a search; once the state changed, the key is looked up again. Inside a
// transaction of this open, reads look the key up in the transaction's table.
//
// Failures name the table; those that concern one record name its key too ("Key: Sifra =
// 5"), before the holder of a refused record lock.
#pragma once

#include "data/storage/reading/chain_place.h"
#include "data/storage/layout/data_block.h"
#include "data/storage/engine.h"
#include "data/storage/table/open_table.h"
#include "data/storage/status.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velkaro::storage {

class TableCursor {
public:
    // How the table was opened, to open it again the same way.
    struct OpenedAs {
        std::string path;
        OpenMode mode = OpenMode::ReadWrite;
        ShareMode share = ShareMode::Shared;
    };

    TableCursor(DatabaseHandle database, std::unique_ptr<OpenTable> table, OpenedAs opened)
        : database_(database), table_(std::move(table)), opened_(std::move(opened)) {}

    DatabaseHandle database() const { return database_; }
    OpenTable& table() { return *table_; }

    Status setToBegin();
    Status setToEnd();
    // On the record the marker names; if it is gone, between the records around its place
    // (RecordNotFound).
    Status setToMarker(const PositionMarker& marker);
    // Between records, just before the place of the marker's record.
    Status setBeforeMarker(const PositionMarker& marker);
    Status setToSequenceNumber(std::int32_t sequenceNumber);
    // Reads relative to the position and moves onto the record read (Engine::readRecord).
    Status read(ReadDirection direction, LockMode lock, RecordBuffer& record, PositionMarker& marker,
                std::int32_t& sequenceNumber);

    Status blankRecord(RecordBuffer& record) const;
    Status getField(const RecordBuffer& record, int fieldNumber, FieldValue& value) const;
    Status putField(RecordBuffer& record, int fieldNumber, const FieldValue& value) const;

    Status insert(const RecordBuffer& record);
    Status modify(const RecordBuffer& record, bool releaseLock);
    Status remove();

    Status beginTransaction() { return table_->beginTransaction(); }
    // A transaction that is not written takes back what its changes made of a locked record:
    // the record as read for the edit is no longer known.
    Status commitTransaction()
    {
        Status s = table_->commitTransaction();
        if (!s.ok())
            lockedRecord_.clear();
        return s;
    }
    Status rollbackTransaction()
    {
        lockedRecord_.clear();
        return table_->rollbackTransaction();
    }

    Status releaseLock();

    // After a shared folder's server dropped this cursor's open of the table (OpenLost: it was
    // restarted and forgot the locks, and its client refuses the open for that): closes the
    // dropped open first (a client may answer even a look-up of the file's name through it),
    // then opens the table again as it was opened, keeping the position and the read bursts
    // open, and takes again the lock of the record it had locked for an edit where it can
    // (whose post is then compared with the record as the edit read it, as always). Not inside
    // a transaction, which is lost with the open (OpenLost then). When the table cannot be
    // opened yet, the cursor is lost() until a later reopen succeeds.
    Status reopen(FileSystem& fileSystem);
    bool lost() const { return !table_; }
    Status reread();
    Status recordCount(std::uint32_t& count);

private:
    // Runs a read once more when it failed because the reader replaced the index file's
    // account of the chain by a walk of the table file (table_reader.h): the second run
    // works on the walked chain.
    template <typename Read>
    Status checkingClaims(Read read);
    Status setToMarkerOnce(const PositionMarker& marker);
    Status setToSequenceNumberOnce(std::int32_t sequenceNumber);
    Status readOnce(ReadDirection direction, LockMode lock, RecordBuffer& record, PositionMarker& marker,
                    std::int32_t& sequenceNumber);

    enum class Place { BeforeFirst, AfterLast, OnRecord, Between };

    // Where `key` lies: the 0-based place of the first record whose key is >= it, and whether
    // that record has the key itself. Outside a transaction the place is also given in `found`
    // (which may be `lower_`; on failure it is as it was), from what the cursor remembers for
    // its own key while that holds; inside one, the transaction's table is searched.
    Status locate(const Key& key, ChainPlace& found, std::uint32_t& ordinal, bool& exact);
    // The record at `ordinal`: outside a transaction reached from `near` (a place of the
    // present state, when given) by a step where it can, with its place in `at`; inside one
    // read from the transaction's table. `record` views it in `at`'s block (or, in a transaction,
    // in the cursor's own copy) and is valid until the next call.
    Status recordNear(const ChainPlace* near, std::uint32_t ordinal, ChainPlace& at, std::string_view& record);
    // Makes `key` the cursor's key, forgetting where the old one lay.
    void setKey(const Key& key);
    // The position may be changed: on a record, the table writable, and no other open holding
    // the record's lock.
    Status onChangeableRecord();
    // The field with this 1-based number of a record buffer of the table's size.
    Status fieldOf(std::size_t recordSize, int fieldNumber, const FieldLayout*& field) const;
    Status failure(ResultCode code, std::string detail = {}) const;
    // `status` naming the record's key: as its only detail, or, for a record lock held
    // elsewhere, before the other details (the entry naming the holder follows them all).
    Status naming(Status status, const Key& key) const;
    // "Key: Sifra = 5": the key of a record, for error entries.
    std::string keyText(const Key& key) const;

    DatabaseHandle database_ = 0;
    std::unique_ptr<OpenTable> table_;
    OpenedAs opened_;
    int burstsToReopen_ = 0; // while lost(): the read bursts that were open
    Place place_ = Place::BeforeFirst;
    Key key_;                   // the record (OnRecord) or the place (Between)
    bool gapBeforeKey_ = false; // Between: next reads the record with `key_` itself
    ChainPlace lower_;          // where `key_` lies, as locate last found it
    std::string scratch_;       // the record last read
    // The record as it was read when this cursor took its lock (empty once the lock is let
    // go): a change of it is refused when the stored record is not that any more
    // (TableChanges::replace), also when the lock itself was lost meanwhile.
    std::string lockedRecord_;
};

} // namespace velkaro::storage
