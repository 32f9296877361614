// The storage engine interface: everything the goods table asks of the engine that holds its
// table file. Operations never throw; each returns a ResultCode (result_codes.h). After a
// failure the engine keeps the entries of that failure (code, native code, context), which
// the goods table turns into its engine error. A success clears them.
//
// Handles: a database and a cursor are small integers handed out by the engine; a cursor is
// one open of one table with its own position and its own record lock. The engine is used
// from one thread.
//
// Positions of a cursor: before the first record, after the last, on a record, or between two
// records (after a delete, or where a record would be). Reading "next" from between two
// records gives the record after the gap, "prior" the one before it; "current" there answers
// NoCurrentRecord.
#pragma once

#include "data/storage/lock_holder.h"
#include "data/storage/result_codes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkaro::storage {

// The language identifier the engine is started with: by the goods table when it opens its
// file, and by every program that works on the same files beside it (the tool, the tests, the
// benchmarks), so that all of them sort and compare text alike.
inline constexpr std::string_view EngineLanguage = "0009";

// Field type codes, as the table file stores them.
enum class FieldType : std::uint8_t {
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    BinaryBlob = 0x0D,
    FormattedMemo = 0x0E,
    OleObject = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoIncrement = 0x16,
    Bcd = 0x17,
    Bytes = 0x18,
};

struct FieldDescription {
    std::string name;        // UTF-8
    FieldType type;
    std::uint16_t size;      // bytes the field takes in a record
    std::uint16_t sizeByte;  // the descriptor's size byte (decimals for BCD, else = size)
    std::uint16_t offset;    // where the field starts in a record
};

struct TableDescription {
    std::uint16_t recordSize = 0;         // bytes of a record buffer
    std::uint16_t positionMarkerSize = 0; // bytes of a position marker
    bool readOnly = false;                // opened for reading only
    bool temporary = false;               // a temporary table (never true for table files)
    std::vector<FieldDescription> fields; // in file order; field numbers are 1-based places
    std::vector<int> indexFields;         // field numbers of the current (primary) index
    std::uint16_t codePage = 0;           // the code page of the table's text
};

// A record in the engine's own layout (recordSize bytes); build one with blankRecord.
using RecordBuffer = std::vector<std::uint8_t>;
// Identifies a record across reads (positionMarkerSize bytes).
using PositionMarker = std::vector<std::uint8_t>;

// One field's value, decoded. Short, Long, AutoIncrement use `integer`; Number and Currency
// use `number`; Alpha uses `text` (UTF-8). `blank` is the null flag.
struct FieldValue {
    bool blank = true;
    std::int32_t integer = 0;
    double number = 0.0;
    std::string text;
};

struct ErrorEntry {
    ResultCode code = Result::Ok;
    std::int32_t nativeCode = 0;
    std::string context; // e.g. "Table: Robe.db"
    // Who holds the lock that refused the operation, in an entry of its own (with an empty
    // context) after the others, when the engine knows.
    std::optional<LockHolder> holder = std::nullopt;
};

enum class OpenMode { ReadWrite, ReadOnly };
enum class ShareMode { Shared, Exclusive };
enum class ReadDirection { Current, Next, Prior };
enum class LockMode { NoLock, WriteLock };

using DatabaseHandle = int;
using CursorHandle = int;

class Engine {
public:
    virtual ~Engine() = default;

    // Life cycle. start answers AlreadyStarted when it runs already.
    virtual ResultCode start(std::string_view languageId) = 0;
    virtual ResultCode stop() = 0;
    virtual bool isStarted() const = 0;

    // A local database; with an empty directory a bare file name is resolved against the
    // current working directory.
    virtual ResultCode openDatabase(std::string_view name, std::string_view directory, DatabaseHandle& database) = 0;
    virtual ResultCode closeDatabase(DatabaseHandle database) = 0;

    // Opens a table. Distinct answers: ReadableOnly (reopen with OpenMode::ReadOnly),
    // RightsNotSufficient (a password is needed), EncryptedTable, FileNotFound, ...
    virtual ResultCode openTable(DatabaseHandle database, std::string_view tableName, std::string_view driver,
                                 std::string_view indexName, OpenMode mode, ShareMode share,
                                 CursorHandle& cursor) = 0;
    // Closes the cursor and releases the record lock it still holds.
    virtual ResultCode closeCursor(CursorHandle cursor) = 0;
    virtual ResultCode describe(CursorHandle cursor, TableDescription& description) = 0;

    // Positions.
    virtual ResultCode setToBegin(CursorHandle cursor) = 0;
    virtual ResultCode setToEnd(CursorHandle cursor) = 0;
    // On the record the marker names; if it is gone, between the records around its place
    // (answering RecordNotFound).
    virtual ResultCode setToMarker(CursorHandle cursor, const PositionMarker& marker) = 0;
    // Between records, just before the place of the marker's record (next reads that record).
    virtual ResultCode setBeforeMarker(CursorHandle cursor, const PositionMarker& marker) = 0;
    // On the record with that 1-based sequence number in key order; RecordNotFound when none.
    virtual ResultCode setToSequenceNumber(CursorHandle cursor, std::int32_t sequenceNumber) = 0;

    // Reads relative to the position and moves onto the record read. A read with WriteLock
    // also takes the record lock (refused at once with RecordLocked while another process or
    // another cursor holds it). Next after the last record answers EndOfTable, prior before the
    // first BeginningOfTable; the position is then after the last (before the first) record.
    virtual ResultCode readRecord(CursorHandle cursor, ReadDirection direction, LockMode lock, RecordBuffer& record,
                                  PositionMarker& marker, std::int32_t& sequenceNumber) = 0;

    // Field access on a record buffer (field numbers are 1-based).
    virtual ResultCode blankRecord(CursorHandle cursor, RecordBuffer& record) = 0;
    virtual ResultCode getField(CursorHandle cursor, const RecordBuffer& record, int fieldNumber, FieldValue& value) = 0;
    // Refuses values the format cannot hold (ValueNotStorable) and text with characters the
    // table's code page cannot hold (TextNotInCodePage); the record is then unchanged. Text
    // longer than the field is cut to the field's size.
    virtual ResultCode putField(CursorHandle cursor, RecordBuffer& record, int fieldNumber, const FieldValue& value) = 0;

    // Changes. insert stores the record at its key position and leaves the cursor on it;
    // modify replaces the current record (the key may change) and releases its lock when asked;
    // delete removes the current record and leaves the cursor between its neighbours, answering
    // RecordNotFound when another process removed it already. A duplicate key: KeyViolation,
    // and nothing is written.
    virtual ResultCode insertRecord(CursorHandle cursor, const RecordBuffer& record) = 0;
    virtual ResultCode modifyRecord(CursorHandle cursor, const RecordBuffer& record, bool releaseLock) = 0;
    virtual ResultCode deleteRecord(CursorHandle cursor) = 0;

    // Transactions: many changes of one cursor made as one, all or nothing. beginTransaction
    // takes the table write lock, waiting a bounded time as every change does (TableLocked
    // when another holds it longer, naming the holder when known), and the cursor keeps it
    // until commitTransaction or rollbackTransaction; other opens wait for it meanwhile. In
    // between, insertRecord, modifyRecord and deleteRecord on this cursor mean what they mean
    // outside, and the cursor's reads see their effect, but nothing reaches the files: the
    // commit writes them all in one durable change (each changed block once, the index and
    // the header once, under one journal), and a crash or a failure before its end leaves
    // the table as it was. rollbackTransaction forgets them; so does closing the cursor.
    // A change refused inside (KeyViolation, RecordNotFound, BlankKey, InvalidRecord,
    // RecordLocked, ...) changes nothing and the transaction goes on; one that fails for
    // another reason (a read error, TableFull) spoils it: every later change, read and the
    // commit answer that failure, and the commit writes nothing. A commit ends the
    // transaction whether it succeeds or not. InvalidArgument for a begin inside a transaction
    // or a commit or rollback outside one; TableIsReadOnly on a cursor opened for reading.
    virtual ResultCode beginTransaction(CursorHandle cursor) = 0;
    virtual ResultCode commitTransaction(CursorHandle cursor) = 0;
    virtual ResultCode rollbackTransaction(CursorHandle cursor) = 0;

    // Locks and freshness.
    virtual ResultCode releaseRecordLock(CursorHandle cursor) = 0;
    // Drops what the cursor remembers of the file, so later reads see what others wrote.
    virtual ResultCode reread(CursorHandle cursor) = 0;
    virtual ResultCode recordCount(CursorHandle cursor, std::uint32_t& count) = 0;

    // Read bursts. Every read (and every position that reads) on its own takes the table lock
    // shared, rolls back a hot journal and checks whether the file changed. Between
    // beginReadBurst and endReadBurst the cursor does that once: the burst holds the lock, so
    // every read in it sees one whole, committed state of the table, and changes of others
    // become visible at the next burst. Bursts nest; only the outermost takes and releases
    // the lock. A change through the cursor inside a burst lets go of the lock for the change
    // and takes it again afterwards, so the reads after it see the file afresh; a transaction
    // lets go of it from its beginning to its end (a burst begun inside one takes the lock
    // when the transaction ends). While a burst
    // runs, other opens' changes wait (at most as long as the engine waits for any table lock),
    // so a burst is short: one fill of a window, one scan. A failed beginReadBurst opens no
    // burst; endReadBurst without one answers InvalidArgument.
    virtual ResultCode beginReadBurst(CursorHandle cursor) = 0;
    virtual ResultCode endReadBurst(CursorHandle cursor) = 0;

    // Errors. errorText gives the engine's text for a code. The last failure's entries are
    // numbered from 0 (the failure itself) up; lastErrorEntry answers false past the last one.
    virtual std::string errorText(ResultCode code) const = 0;
    virtual bool lastErrorEntry(int index, ErrorEntry& entry) const = 0;

    // Passwords for later opens: text in the engine's character set, at most 255 characters.
    virtual ResultCode addPassword(std::string_view password) = 0;
    virtual ResultCode removePassword(std::string_view password) = 0;
    virtual ResultCode removeAllPasswords() = 0;

    // Text conversion between the window's character set (UTF-8) and the table's code page.
    // With substitute, characters the code page cannot hold become '?'; without it they are
    // refused with TextNotInCodePage. canHold tells whether one character (a Unicode code point)
    // can be stored in the table's text.
    virtual ResultCode toTableText(CursorHandle cursor, std::string_view utf8, bool substitute, std::string& tableText) = 0;
    virtual ResultCode fromTableText(CursorHandle cursor, std::string_view tableText, std::string& utf8) = 0;
    virtual bool canHold(CursorHandle cursor, char32_t character) = 0;
};

} // namespace velkaro::storage
