// One open of one table: its files, its structure, and the parts that work on them. Every
// read runs inside a ReadScope, which holds the table lock shared and first checks whether
// the file changed (table_reader.h), or inside a read burst that did so for all its reads
// (read_bursts.h); every change takes the table lock exclusively and writes
// through one ChangeWriter, all or nothing (table_changes.h); a hot journal is rolled back
// before anything is read (hot_journal.h); record locks are one per open (record_lock.h).
//
// At open: the table file is opened for reading, a hot journal rolled back, the header read
// and checked; an open for reading and writing then applies the write policy
// (write_policy.h), and compares the index file with what the block chain implies, rewriting
// what differs (through the journal) and creating it when it is missing. An open for reading
// only never reads the index file.
#pragma once

#include "data/storage/code_page.h"
#include "data/storage/engine.h"
#include "data/storage/file_io.h"
#include "data/storage/read_bursts.h"
#include "data/storage/record_lock.h"
#include "data/storage/status.h"
#include "data/storage/table_changes.h"
#include "data/storage/table_files.h"
#include "data/storage/table_header.h"
#include "data/storage/table_reader.h"

#include <memory>
#include <string>
#include <vector>

namespace velkaro::storage {

class OpenTable {
public:
    static Status open(FileSystem& fileSystem, const std::string& path, OpenMode mode, ShareMode share,
                       std::unique_ptr<OpenTable>& table);
    OpenTable(const OpenTable&) = delete;
    OpenTable& operator=(const OpenTable&) = delete;

    const TableLayout& layout() const { return layout_; }
    const CodePage& codePage() const { return *codePage_; }
    const std::vector<std::string>& fieldNames() const { return fieldNames_; }
    bool readOnly() const { return files_.readOnly; }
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

    // Inside a ReadScope.
    std::uint32_t total() const { return reader_.total(); }
    // The 0-based place of the first record whose key is >= key.
    Status lowerBound(const Key& key, std::uint32_t& ordinal) { return reader_.lowerBound(key, ordinal); }
    Status recordAt(std::uint32_t ordinal, std::string& record) { return reader_.recordAt(ordinal, record); }
    // Places in the chain, for a cursor that steps (chain_place.h).
    TableReader& reader() { return reader_; }

    // Read bursts (engine.h): between beginBurst and endBurst, ReadScopes share one hold.
    Status beginBurst() { return bursts_.begin(); }
    Status endBurst() { return bursts_.end(); }

    // Changes (each takes the table lock itself). insert may assign the auto-increment value
    // into `record`.
    Status insert(std::string& record)
    {
        return outsideBurst([&] { return changes_->insert(record); });
    }
    Status replace(const Key& oldKey, const std::string& record)
    {
        return outsideBurst([&] { return changes_->replace(oldKey, record); });
    }
    Status remove(const Key& key)
    {
        return outsideBurst([&] { return changes_->remove(key); });
    }

    // Record locks: one per open, refused at once when another open holds it.
    Status lockRecord(const Key& key) { return recordLock_.lock(key); }
    void unlockRecord() { recordLock_.unlock(); }
    bool holdsLockOn(const Key& key) const { return recordLock_.holds(key); }
    // Whether another open holds the lock on this key.
    bool lockedElsewhere(const Key& key) { return recordLock_.lockedElsewhere(key); }
    // "Held by user NAME, process PID." for the open that holds this key's lock, when known.
    std::string lockHolderText(const Key& key) { return recordLock_.holderText(key); }

    // Forgets everything remembered of the file.
    void dropCaches() { reader_.forget(); }

    Key keyOf(const std::string& record) const { return layout_.keyOf(record); }

private:
    OpenTable() : reader_(files_, layout_), bursts_(files_, reader_), recordLock_(files_) {}
    // Runs a change of this open: a read burst lets go of its hold on the table for it (the
    // change needs the table lock exclusively) and takes it again afterwards.
    template <typename Change>
    Status outsideBurst(Change change)
    {
        bursts_.suspend();
        Status status = change();
        bursts_.resume();
        return status;
    }
    // Reads and checks the header and sets up the structure it describes.
    Status readStructure();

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
