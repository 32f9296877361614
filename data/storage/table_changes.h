// The changes of one open table: inserting, replacing and removing a record, and at an open
// for writing, putting right what of the index file differs from the table. Each change takes
// the table lock exclusively (through the turnstile), first rolls back a journal that another
// open left, re-reads the header and reads the blocks it changes afresh, works the change out
// in a ChainEdit and writes the changed table blocks, the table header and the index changes
// that follow from them through one ChangeWriter: all or nothing (rollback_journal.h). When
// the write fails, everything remembered of the file is forgotten.
//
// An open for reading only answers TableIsReadOnly. A damaged table (chain_verification.h)
// answers TableDamaged: found at the open, or by the checks of each change on what it reads.
#pragma once

#include "data/storage/chain_edit.h"
#include "data/storage/change_writer.h"
#include "data/storage/code_page.h"
#include "data/storage/derived_index.h"
#include "data/storage/status.h"
#include "data/storage/table_files.h"
#include "data/storage/table_header.h"
#include "data/storage/table_reader.h"

#include <string>

namespace velkaro::storage {

class TableChanges {
public:
    TableChanges(const TableFiles& files, const TableLayout& layout, TableReader& reader, const CodePage& codePage)
        : files_(files), layout_(layout), reader_(reader), index_(files, layout, codePage) {}

    // Stores the record at its key position (KeyViolation when its key is there already,
    // BlankKey when a key field is blank); may assign the auto-increment value into `record`.
    Status insert(std::string& record);
    // Replaces the record with `oldKey` (RecordNotFound when it is gone); with another key it
    // moves to its new key position.
    Status replace(const Key& oldKey, const std::string& record);
    Status remove(const Key& key);

    // At an open for writing, once the table file is open for writing: reads the index header.
    Status readIndexHeader() { return index_.readHeader(); }
    // At an open for writing: rewrites what of the index file differs from what the chain
    // implies, creating it when it is new.
    Status repairIndex();

    // Whether a change holds the table write lock now.
    bool changing() const { return changing_; }

    // Refuses every change from now on with `damage` (TableDamaged), found at the open.
    void refuseChanges(Status damage) { damage_ = std::move(damage); }
    // Ok, or why every change is refused.
    const Status& damage() const { return damage_; }

private:
    // Runs `work` as one change between begin and end.
    template <typename Work>
    Status change(Work work);
    Status begin();
    void end();
    // A chain edit on the table as the change found it, loading blocks from the file.
    ChainEdit edit(const HeaderCounts& counts);
    Status commit(ChainEdit& edit);
    Status write(ChangeWriter& writer);

    const TableFiles& files_;
    const TableLayout& layout_;
    TableReader& reader_;
    DerivedIndex index_;
    bool changing_ = false;
    // During a change: the bytes of each table block read from the file under the table
    // write lock, which the journal saves as they are.
    TableReader::BlockBytes originals_;
    Status damage_;
    // During a change: the first block the change loaded that failed its checks.
    Status refusal_;
};

} // namespace velkaro::storage
