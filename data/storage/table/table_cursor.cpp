/*
 * Keeps a position in one open table by key rather than by record number, so that changes
 * elsewhere in the table do not shift it. The position is `place_` together with `key_` and, in a
 * gap, `gapBeforeKey_`; `lower_` remembers where that key was last found and is only a shortcut. A
 * read opens a ReadScope, finds the key again with `locate`, steps to an ordinal and fetches it
 * with `recordNear`. Changes go to the OpenTable first and settle the position afterwards.
 * `lockedRecord_` keeps the bytes read under a write lock, for `modify` to compare with.
 */
#include "data/storage/table/table_cursor.h"

#include "data/storage/layout/field_codec.h"
#include "data/storage/layout/value_encoding.h"

namespace velkaro::storage {

Status TableCursor::failure(ResultCode code, std::string detail) const
{
    return Status(code).inContext(table_->context()).addDetail(std::move(detail));
}

// A key is the first keySize bytes of a record, so the record offsets of the key fields hold
// within it too.
std::string TableCursor::keyText(const Key& key) const
{
    std::string text = "Key: ";
    const TableLayout& layout = table_->layout();
    for (int i = 0; i < layout.keyFieldCount; ++i) {
        const FieldLayout& field = layout.fields[static_cast<std::size_t>(i)];
        if (i > 0)
            text += ", ";
        text += table_->fieldNames()[static_cast<std::size_t>(i)] + " = ";
        text += FieldText(field, reinterpret_cast<const std::uint8_t*>(key.data()) + field.offset, table_->codePage());
    }
    return text;
}

// A failure with neither details nor a holder gets the key as its detail. A locked record that
// already says more gets the key in front. Any other failure that carries details stays as it is,
// so the key never buries a more exact message.
Status TableCursor::naming(Status status, const Key& key) const
{
    if (status.details().empty() && !status.holder())
        status.addDetail(keyText(key));
    else if (status.code() == Result::RecordLocked)
        status.addDetailFirst(keyText(key));
    return status;
}

// `key_` and `lower_` keep their old values: `readOnce` looks at them only when the cursor is on a
// record or in a gap.
Status TableCursor::setToBegin()
{
    place_ = Place::BeforeFirst;
    return Status();
}

Status TableCursor::setToEnd()
{
    place_ = Place::AfterLast;
    return Status();
}

// Another key makes `lower_` worthless, so it is dropped here. A caller that knows the new place
// must assign `lower_` after this call, or it is lost again.
void TableCursor::setKey(const Key& key)
{
    if (key != key_) {
        key_ = key;
        lower_ = ChainPlace{};
    }
}

// Finds the first record whose key is not below `key`; `ordinal` counts from 0. With the keys 10,
// 20 and 30, looking for 20 gives ordinal 1 and exact, looking for 25 gives ordinal 2 and not
// exact.
Status TableCursor::locate(const Key& key, ChainPlace& found, std::uint32_t& ordinal, bool& exact)
{
    OpenTable& table = *table_;
    const std::size_t keySize = table.layout().keySize;
    // The changes of a transaction exist only in its edit in memory, so no place in the file's
    // chain is handed out: `found` stays empty and the record is fetched by ordinal.
    if (table.inTransaction()) {
        found = ChainPlace{};
        if (Status s = table.lowerBound(key, ordinal); !s.ok())
            return s;
        exact = false;
        if (ordinal < table.total()) {
            if (Status s = table.recordAt(ordinal, scratch_); !s.ok())
                return s;
            exact = scratch_.compare(0, keySize, key) == 0;
        }
        return Status();
    }
    TableReader& reader = table.reader();
    // The remembered place serves only its own key, and only while the reader still holds it;
    // otherwise the key is searched for anew. `readOnce` passes `lower_` itself as `found`, and
    // then there is nothing to copy.
    if (key == key_ && Holds(reader, lower_)) {
        if (&found != &lower_)
            found = lower_;
    } else if (Status s = PlaceOfKey(reader, key, keySize, found); !s.ok()) {
        return s;
    }
    ordinal = found.ordinal;
    // Past the end there is no record to compare, so that is tested first.
    exact = !found.pastEnd() && found.record().compare(0, keySize, key) == 0;
    return Status();
}

// The view handed back lives in `at`, or in `scratch_` inside a transaction: it must be used
// before either is moved or filled again. `near` only shortens the way to the ordinal and may be
// null.
Status TableCursor::recordNear(const ChainPlace* near, std::uint32_t ordinal, ChainPlace& at, std::string_view& record)
{
    OpenTable& table = *table_;
    if (table.inTransaction()) {
        at = ChainPlace{};
        if (Status s = table.recordAt(ordinal, scratch_); !s.ok())
            return s;
        record = scratch_;
        return Status();
    }
    TableReader& reader = table.reader();
    if (Status s = near ? PlaceNear(reader, *near, ordinal, at) : PlaceAt(reader, ordinal, at); !s.ok())
        return s;
    record = at.record();
    return Status();
}

// Runs the read again when it failed and the reader's count of corrections moved meanwhile, since
// the failure may rest on what was just corrected. A success, or a failure with the count
// unchanged, is final; after the last run its failure is the answer.
template <typename Read>
Status TableCursor::checkingClaims(Read read)
{
    // Each run asked again walks the chain; only a change by another open in between can
    // bring claims back, so a few runs are plenty.
    constexpr int Runs = 4;
    Status s;
    for (int run = 0; run < Runs; ++run) {
        const std::uint64_t before = table_->reader().corrections();
        s = read();
        if (s.ok() || table_->reader().corrections() == before)
            break;
    }
    return s;
}

Status TableCursor::setToMarker(const PositionMarker& marker)
{
    return checkingClaims([&] { return setToMarkerOnce(marker); });
}

Status TableCursor::setToSequenceNumber(std::int32_t sequenceNumber)
{
    return checkingClaims([&] { return setToSequenceNumberOnce(sequenceNumber); });
}

Status TableCursor::read(ReadDirection direction, LockMode lock, RecordBuffer& record, PositionMarker& marker,
                         std::int32_t& sequenceNumber)
{
    return checkingClaims([&] { return readOnce(direction, lock, record, marker, sequenceNumber); });
}

// The marker is the key bytes that `read` handed out. When no record has that key the answer is
// RecordNotFound, yet the cursor still moves, into the gap where the key would be, so that reading
// on from there works.
Status TableCursor::setToMarkerOnce(const PositionMarker& marker)
{
    OpenTable& table = *table_;
    if (marker.size() != table.layout().keySize)
        return failure(Result::InvalidArgument, "The position marker has the wrong size.");
    const Key key(marker.begin(), marker.end());
    OpenTable::ReadScope scope(table);
    if (!scope.status().ok())
        return scope.status();
    ChainPlace found;
    std::uint32_t ordinal = 0;
    bool exact = false;
    if (Status s = locate(key, found, ordinal, exact); !s.ok())
        return s;
    // In this order, because `setKey` clears `lower_` when the key changes.
    setKey(key);
    lower_ = std::move(found);
    if (exact) {
        place_ = Place::OnRecord;
        return Status();
    }
    place_ = Place::Between;
    gapBeforeKey_ = false;
    return naming(failure(Result::RecordNotFound), key);
}

// Reads nothing, so whether the key exists shows only at the next read. With `gapBeforeKey_` set,
// Next delivers the record with this very key if there is one; in a gap without it, Next steps
// past such a record.
Status TableCursor::setBeforeMarker(const PositionMarker& marker)
{
    if (marker.size() != table_->layout().keySize)
        return failure(Result::InvalidArgument, "The position marker has the wrong size.");
    setKey(Key(marker.begin(), marker.end()));
    place_ = Place::Between;
    gapBeforeKey_ = true;
    return Status();
}

Status TableCursor::setToSequenceNumberOnce(std::int32_t sequenceNumber)
{
    OpenTable& table = *table_;
    OpenTable::ReadScope scope(table);
    if (!scope.status().ok())
        return scope.status();
    // A number beyond the known total is refused only after the total was confirmed, and the total
    // is then asked for again. The test for less than 1 comes before the cast, which would turn -1
    // into 4294967295.
    if (sequenceNumber >= 1 && static_cast<std::uint32_t>(sequenceNumber) > table.total()) {
        if (Status s = table.confirmTotal(); !s.ok())
            return s;
    }
    if (sequenceNumber < 1 || static_cast<std::uint32_t>(sequenceNumber) > table.total())
        return failure(Result::RecordNotFound, "Sequence number: " + std::to_string(sequenceNumber));
    ChainPlace at;
    std::string_view record;
    if (Status s = recordNear(nullptr, static_cast<std::uint32_t>(sequenceNumber - 1), at, record); !s.ok())
        return s;
    place_ = Place::OnRecord;
    // The key is copied out of `record` before `at`, which holds those bytes, is moved away.
    setKey(table.layout().keyOf(record));
    lower_ = std::move(at);
    return Status();
}

// Turns the place and the direction into an ordinal, fetches that record, locks it if asked, and
// only then moves the cursor and fills the results. When the fetch or the lock fails, `place_` and
// `key_` are as before, so the same step can be tried again.
Status TableCursor::readOnce(ReadDirection direction, LockMode lock, RecordBuffer& record, PositionMarker& marker,
                             std::int32_t& sequenceNumber)
{
    OpenTable& table = *table_;
    if (lock == LockMode::WriteLock && table.readOnly())
        return failure(Result::TableIsReadOnly);
    // A record is locked to be changed, which a damaged table refuses: say so at once.
    if (lock == LockMode::WriteLock && !table.damage().ok())
        return table.damage();
    OpenTable::ReadScope scope(table);
    if (!scope.status().ok())
        return scope.status();
    const std::uint32_t total = table.total();

    // Where the key of the cursor lies: the first place whose key is >= it, and whether the
    // record there has the key itself.
    std::uint32_t lower = 0;
    bool exact = false;
    const bool onKey = place_ == Place::OnRecord || place_ == Place::Between;
    if (onKey) {
        if (Status s = locate(key_, lower_, lower, exact); !s.ok())
            return s;
    }

    std::int64_t ordinal = 0;
    switch (direction) {
    case ReadDirection::Current:
        if (place_ == Place::BeforeFirst)
            return failure(Result::BeginningOfTable);
        if (place_ == Place::AfterLast)
            return failure(Result::EndOfTable);
        if (place_ == Place::Between)
            return failure(Result::NoCurrentRecord);
        if (!exact) {
            // Another process deleted it: the cursor is now in the gap it left.
            place_ = Place::Between;
            gapBeforeKey_ = false;
            return naming(failure(Result::RecordNotFound), key_);
        }
        ordinal = lower;
        break;
    // With the keys 10, 20 and 30 and the cursor on 20, `lower` is 1 and exact, so ordinal 2 is
    // read. Had 20 been deleted meanwhile, `lower` would be 1 and already mean 30, and adding one
    // would skip it.
    case ReadDirection::Next:
        if (place_ == Place::AfterLast)
            return failure(Result::EndOfTable);
        if (place_ == Place::BeforeFirst)
            ordinal = 0;
        else if (place_ == Place::Between && gapBeforeKey_)
            ordinal = lower;
        else
            ordinal = lower + (exact ? 1 : 0);
        if (ordinal >= total) {
            // Confirmed before `place_` changes: if this fails, the cursor has not moved and a
            // repeated run takes the same step again.
            if (Status s = table.confirmTotal(); !s.ok())
                return s;
            place_ = Place::AfterLast;
            // A chain cut short by damage does not end here: say why nothing more is read.
            if (Status cut = table.endOfReadable(); !cut.ok())
                return cut;
            return failure(Result::EndOfTable);
        }
        break;
    case ReadDirection::Prior:
        if (place_ == Place::BeforeFirst)
            return failure(Result::BeginningOfTable);
        // Whether the key is there or not, the record before it is at `lower` - 1. The signed
        // 64-bit arithmetic lets 0 - 1 become -1, which also catches an empty table.
        ordinal = place_ == Place::AfterLast ? std::int64_t{total} - 1 : std::int64_t{lower} - 1;
        if (ordinal < 0) {
            place_ = Place::BeforeFirst;
            return failure(Result::BeginningOfTable);
        }
        break;
    }

    // One step from where the key lies (or a search from an end of the table).
    ChainPlace at;
    // A view of the record in its block, which `at` holds, or of scratch_ in a transaction.
    std::string_view bytes;
    if (Status s = recordNear(onKey ? &lower_ : nullptr, static_cast<std::uint32_t>(ordinal), at, bytes); !s.ok())
        return s;
    const std::size_t keySize = table.layout().keySize;
    if (lock == LockMode::WriteLock) {
        const Key key = table.layout().keyOf(bytes);
        if (Status s = table.lockRecord(key); !s.ok())
            return naming(std::move(s), key);
        // Kept only once the lock was granted; a read without a lock leaves the earlier copy
        // alone.
        lockedRecord_.assign(bytes);
    }
    place_ = Place::OnRecord;
    // Assigned without `setKey`, as `lower_` is replaced just below. All copies out of `bytes`
    // must come before `at` is moved.
    key_.assign(bytes.substr(0, keySize));
    record.assign(bytes.begin(), bytes.end());
    marker.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keySize));
    sequenceNumber = static_cast<std::int32_t>(ordinal + 1);
    lower_ = std::move(at);
    return Status();
}

Status TableCursor::blankRecord(RecordBuffer& record) const
{
    record.assign(table_->layout().recordSize, 0);
    return Status();
}

// Field numbers count from 1. Checking the record size first keeps the field offsets that the
// callers add within their buffer.
Status TableCursor::fieldOf(std::size_t recordSize, int fieldNumber, const FieldLayout*& field) const
{
    const TableLayout& layout = table_->layout();
    if (recordSize != layout.recordSize)
        return failure(Result::InvalidRecord);
    if (fieldNumber < 1 || static_cast<std::size_t>(fieldNumber) > layout.fields.size())
        return failure(Result::InvalidFieldNumber, "Field number: " + std::to_string(fieldNumber));
    field = &layout.fields[static_cast<std::size_t>(fieldNumber - 1)];
    return Status();
}

Status TableCursor::getField(const RecordBuffer& record, int fieldNumber, FieldValue& value) const
{
    const FieldLayout* field = nullptr;
    if (Status s = fieldOf(record.size(), fieldNumber, field); !s.ok())
        return s;
    const std::uint8_t* bytes = record.data() + field->offset;
    value = FieldValue{};
    // A blank field is a success with an empty value and is not decoded.
    if (encoding::IsBlank(bytes, field->size))
        return Status();
    if (!DecodeField(*field, bytes, table_->codePage(), value))
        return failure(Result::FieldNotDecodable,
                       "Field: " + table_->fieldNames()[static_cast<std::size_t>(fieldNumber - 1)]);
    return Status();
}

Status TableCursor::putField(RecordBuffer& record, int fieldNumber, const FieldValue& value) const
{
    const FieldLayout* field = nullptr;
    if (Status s = fieldOf(record.size(), fieldNumber, field); !s.ok())
        return s;
    const std::string& name = table_->fieldNames()[static_cast<std::size_t>(fieldNumber - 1)];
    return EncodeField(*field, name, value, table_->codePage(), record.data() + field->offset)
        .inContext(table_->context());
}

// A lock of one's own is not demanded; only a lock held elsewhere refuses the change.
Status TableCursor::onChangeableRecord()
{
    OpenTable& table = *table_;
    if (place_ != Place::OnRecord)
        return failure(Result::NoCurrentRecord);
    if (table.readOnly())
        return failure(Result::TableIsReadOnly);
    if (table.lockedElsewhere(key_))
        return naming(failure(Result::RecordLocked).namingHolder(table.lockHolder(key_)), key_);
    return Status();
}

// Works on a copy because storing may put the auto-increment value into the record; the cursor
// then takes its key from that copy. A failure leaves the position alone.
Status TableCursor::insert(const RecordBuffer& record)
{
    OpenTable& table = *table_;
    std::string bytes(record.begin(), record.end());
    if (Status s = table.insert(bytes); !s.ok()) {
        if (bytes.size() == table.layout().recordSize)
            return naming(std::move(s), table.keyOf(bytes));
        return s;
    }
    place_ = Place::OnRecord;
    setKey(table.keyOf(bytes));
    return Status();
}

Status TableCursor::modify(const RecordBuffer& record, bool releaseLock)
{
    if (Status s = onChangeableRecord(); !s.ok())
        return s;
    OpenTable& table = *table_;
    const Key oldKey = key_;
    std::string bytes(record.begin(), record.end());
    // The comparison makes sense only for the record that was read under the lock. If 10 was
    // locked and the cursor then moved to 20 by a plain read, replacing 20 passes null and nothing
    // is compared.
    const bool editRead = !lockedRecord_.empty() && table.keyOf(lockedRecord_) == oldKey;
    if (Status s = table.replace(oldKey, bytes, editRead ? &lockedRecord_ : nullptr); !s.ok()) {
        if (s.code() == Result::RecordNotFound) {
            place_ = Place::Between;
            gapBeforeKey_ = false;
            return naming(std::move(s), oldKey);
        }
        if (bytes.size() == table.layout().recordSize)
            return naming(std::move(s), table.keyOf(bytes));
        return s;
    }
    const Key newKey = table.keyOf(bytes);
    const bool held = table.holdsLockOn(oldKey);
    // When the key changes from 10 to 12 and the lock is to stay, 10 is unlocked first and 12
    // locked after. Failing to lock 12 does not fail the call, as the record is already stored.
    if (releaseLock || (held && newKey != oldKey))
        table.unlockRecord();
    // The lock moves with the record to its new key, as far as it can be had.
    if (!releaseLock && held && newKey != oldKey)
        table.lockRecord(newKey);
    if (releaseLock)
        lockedRecord_.clear();
    else if (editRead)
        lockedRecord_ = bytes;
    place_ = Place::OnRecord;
    setKey(newKey);
    return Status();
}

Status TableCursor::remove()
{
    if (Status s = onChangeableRecord(); !s.ok())
        return s;
    OpenTable& table = *table_;
    const Key key = key_;
    Status removed = table.remove(key);
    // A record that is already gone is treated like one removed here, lock and position included,
    // and reported only at the end. Other failures leave the cursor and the lock as they are.
    if (!removed.ok() && removed.code() != Result::RecordNotFound)
        return removed;
    if (table.holdsLockOn(key))
        table.unlockRecord();
    if (table.keyOf(lockedRecord_) == key)
        lockedRecord_.clear();
    // With 20 removed from 10, 20 and 30, Next reads 30 and Prior reads 10.
    place_ = Place::Between;
    gapBeforeKey_ = false;
    if (!removed.ok())
        return naming(std::move(removed), key);
    return Status();
}

// Without the remembered copy, a later `modify` replaces without comparing.
Status TableCursor::releaseLock()
{
    table_->unlockRecord();
    lockedRecord_.clear();
    return Status();
}

// Position and key survive, as neither depends on the old open. That open is given up before the
// new one is tried, so after a failure `table_` is null and only another `reopen` can restore it.
Status TableCursor::reopen(FileSystem& fileSystem)
{
    if (table_) {
        if (table_->inTransaction())
            return failure(Result::OpenLost, "The transaction under way is lost; nothing of it was written.");
        // Kept in a member so that a second attempt, which finds `table_` null, still knows how
        // many bursts to begin again.
        burstsToReopen_ = table_->burstDepth();
        table_.reset();
    }
    std::unique_ptr<OpenTable> fresh;
    if (Status s = OpenTable::open(fileSystem, opened_.path, opened_.mode, opened_.share, fresh); !s.ok())
        return s;
    table_ = std::move(fresh);
    lower_ = ChainPlace(); // a place in the old open's chain
    for (int i = 0; i < burstsToReopen_; ++i)
        table_->beginBurst();
    burstsToReopen_ = 0;
    // The lock may not be had again, which is not reported here. `lockedRecord_` stays, so
    // `modify` still notices when the record was changed in between.
    if (!lockedRecord_.empty())
        table_->lockRecord(table_->keyOf(lockedRecord_));
    return Status();
}

// The scope is opened only for its status, after the caches are dropped; the position is not
// touched.
Status TableCursor::reread()
{
    table_->dropCaches();
    OpenTable::ReadScope scope(*table_);
    return scope.status();
}

Status TableCursor::recordCount(std::uint32_t& count)
{
    OpenTable::ReadScope scope(*table_);
    if (!scope.status().ok())
        return scope.status();
    count = table_->total();
    return Status();
}

} // namespace velkaro::storage
