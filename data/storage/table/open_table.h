// One open of one table: its files, its structure, and the parts that work on them. Every
// read runs inside a ReadScope, which holds the table lock shared and first checks whether
// the file changed (table_reader.h), or inside a read burst that did so for all its reads
// (read_bursts.h); every change takes the table lock exclusively and writes
// through one ChangeWriter, all or nothing (table_changes.h); a hot journal is rolled back
// before anything is read (hot_journal.h); record locks are one per open (record_lock.h).
//
// At open: a table path that is a symbolic link is resolved to the real file, beside which
// all the table's other files are (table_files.h); the table file is opened for reading (a
// file that is no regular file is refused before a byte is read), a hot journal rolled back
// when it is to be trusted (journal_trust.h), the header read
// and checked; an open for reading and writing then applies the write policy
// (write_policy.h) and takes the chain from the index file when that agrees with the table
// (chain_from_index.h), so that opening costs the same at any size. When it does not agree,
// the chain is walked, the table file verified (chain_verification.h) and the index file
// rewritten where it differs (through the journal), or created when it is missing; otherwise
// the first change verifies and compares. A damaged table is read as far as it can be, and
// every change of it, the index repair included, is refused with TableDamaged. An open for
// reading only never reads the index file.
//
// Inside a transaction of this open, reads take no lock (the transaction holds the table
// write lock) and see the transaction's changes.
#pragma once

#include "data/storage/text/code_page.h"
#include "data/storage/engine.h"
#include "data/storage/file_io.h"
#include "data/storage/reading/read_bursts.h"
#include "data/storage/table/record_lock.h"
#include "data/storage/status.h"
#include "data/storage/table/table_changes.h"
#include "data/storage/journal/table_files.h"
#include "data/storage/layout/table_header.h"
#include "data/storage/reading/table_reader.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velkaro::storage {

class SecretBytes; // secret_bytes.h

class OpenTable {
public:
    // `passwords`: those the engine was given, tried on a protected table (protection/).
    static Status open(FileSystem& fileSystem, const std::string& path, OpenMode mode, ShareMode share,
                       std::unique_ptr<OpenTable>& table, const std::vector<SecretBytes>* passwords = nullptr);
    OpenTable(const OpenTable&) = delete;
    OpenTable& operator=(const OpenTable&) = delete;

    const TableLayout& layout() const { return layout_; }
    const CodePage& codePage() const { return *codePage_; }
    const std::vector<std::string>& fieldNames() const { return fieldNames_; }
    bool readOnly() const { return files_.readOnly; }
    // Ok, or (TableDamaged) why this open refuses every change although it may write; verifies
    // the table file first unless that was done in its present state (table_changes.h).
    Status damage();
    // "Table: <path>" for error entries.
    const std::string& context() const { return files_.context; }

    // Holds the table lock shared and brings the remembered state up to date (never inside a
    // change of this open); inside a read burst that holds the table, the burst's hold serves.
    class ReadScope {
    public:
        explicit ReadScope(OpenTable& table);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;
        const Status& status() const { return status_; }

    private:
        OpenTable& table_;
        bool locked_ = false; // a hold of its own (not a burst's)
        Status status_;
    };

    // Inside a ReadScope; inside a transaction, the table with the transaction's changes.
    std::uint32_t total() const;
    // Before a read says that the table ends at total(): makes sure that the index file's
    // claims, when the count is theirs, hold as a whole (table_reader.h).
    Status confirmTotal() { return changes_->inTransaction() ? Status() : reader_.confirmTotal(); }
    // Ok, or why no record can be read after the last of total() although the chain goes on
    // (a damaged file: chain_summary.h).
    Status endOfReadable() const { return Status(reader_.chainDamage()).inContext(files_.context); }
    // The 0-based place of the first record whose key is >= key.
    Status lowerBound(const Key& key, std::uint32_t& ordinal);
    Status recordAt(std::uint32_t ordinal, std::string& record);
    // What the open remembers of the file, for a cursor that steps through its chain
    // (chain_place.h); not the table as a transaction under way has made it.
    TableReader& reader() { return reader_; }
    bool inTransaction() const { return changes_->inTransaction(); }

    // Read bursts (engine.h): between beginBurst and endBurst, ReadScopes share one hold of
    // the table. Inside a transaction, which holds the table itself, a burst takes its hold
    // once the transaction ends.
    Status beginBurst() { return namingLockHolder(bursts_.begin(changes_->inTransaction())); }
    Status endBurst() { return bursts_.end(); }
    int burstDepth() const { return bursts_.depth(); }

    // Changes (each takes the table lock itself). insert may assign the auto-increment value
    // into `record`.
    Status insert(std::string& record)
    {
        return outsideBurst([&] { return namingLockHolder(changes_->insert(record)); });
    }
    // `expected`: the record as the edit read it under its record lock (table_changes.h).
    Status replace(const Key& oldKey, const std::string& record, const std::string* expected = nullptr)
    {
        return outsideBurst([&] {
            if (Status s = confirmRecordLock(); !s.ok())
                return s;
            return namingLockHolder(changes_->replace(oldKey, record, expected));
        });
    }
    Status remove(const Key& key)
    {
        return outsideBurst([&] {
            if (Status s = confirmRecordLock(); !s.ok())
                return s;
            return namingLockHolder(changes_->remove(key));
        });
    }

    // A transaction of many changes (table_changes.h). While one is under way this open holds
    // the table write lock, and says so in the lock holder file, so that an open that waits
    // for it in vain can name the holder. A read burst lets go of its hold for it and takes it
    // again when it ends.
    Status beginTransaction();
    Status commitTransaction();
    Status rollbackTransaction();

    // Record locks: one per open, refused at once when another open holds it.
    Status lockRecord(const Key& key) { return recordLock_.lock(key); }
    void unlockRecord() { recordLock_.unlock(); }
    bool holdsLockOn(const Key& key) const { return recordLock_.holds(key); }
    // Whether another open holds the lock on this key.
    bool lockedElsewhere(const Key& key) { return recordLock_.lockedElsewhere(key); }
    // The open that holds this key's lock, when known.
    std::optional<LockHolder> lockHolder(const Key& key) { return recordLock_.holderOf(key); }

    // Forgets everything remembered of the file (inside a transaction nobody else can have
    // changed it, and what the transaction holds stays).
    void dropCaches()
    {
        if (!changes_->inTransaction())
            reader_.forget();
    }

    Key keyOf(const std::string& record) const { return layout_.keyOf(record); }

    // A change of the table's protection (TableChanges::rewriteStored): `fill` is given the
    // files and puts every range to write, in stored bytes. Outside transactions and bursts;
    // the open is to be closed after it.
    Status rewriteStored(const std::function<Status(const TableFiles&, ChangeWriter&)>& fill)
    {
        return outsideBurst([&] {
            return namingLockHolder(
                changes_->rewriteStored([&](ChangeWriter& writer) { return fill(files_, writer); }));
        });
    }

private:
    OpenTable() : reader_(files_, layout_), bursts_(files_, reader_), recordLock_(files_) {}
    // Runs a change of this open: a read burst lets go of its hold on the table for it (the
    // change needs the table lock exclusively) and takes it again afterwards. Inside a
    // transaction, which holds the table, there is no hold to let go of.
    template <typename Change>
    Status outsideBurst(Change change)
    {
        if (changes_->inTransaction())
            return change();
        bursts_.release();
        Status status = change();
        bursts_.retake();
        return status;
    }
    // Before a change of a record that this open may hold the lock of: the lock proof renewed
    // when its witness is gone, and the record lock taken again then (record_lock.h).
    Status confirmRecordLock();
    // Reads and checks the header and sets up the structure it describes.
    Status readStructure();
    // A TableLocked failure names the holder of the table write lock when a transaction of
    // another open holds it (record_lock.h).
    Status namingLockHolder(Status status);

    TableFiles files_;
    TableLayout layout_;
    std::unique_ptr<CodePage> codePage_;
    std::vector<std::string> fieldNames_;
    TableReader reader_;
    std::unique_ptr<TableChanges> changes_;
    ReadBursts bursts_;
    // Last, so that it goes (releasing its lock) before the table file whose lock bytes it uses.
    RecordLock recordLock_;
};

} // namespace velkaro::storage
