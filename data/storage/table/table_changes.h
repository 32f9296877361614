// The changes of one open table: inserting, replacing and removing a record, and at an open
// for writing, putting right what of the index file differs from the table. Each change takes
// the table lock exclusively (through the turnstile), first rolls back a journal that another
// open left, re-reads the header and reads the blocks it changes afresh, works the change out
// in a ChainEdit and writes the changed table blocks, the table header and the index changes
// that follow from them through one ChangeWriter: all or nothing (rollback_journal.h). When
// the write fails, everything remembered of the file is forgotten.
//
// A transaction gathers many changes into one: from its beginning to its commit or rollback
// the open holds the table write lock, and each insert, replace and remove is worked out in
// one ChainEdit in memory, which the open's own reads see. The commit writes them all as one
// change (each touched block once, the index and the header once, under one journal); the
// rollback forgets them. A change refused inside a transaction (KeyViolation, RecordNotFound,
// BlankKey, InvalidRecord) changes nothing, and the transaction goes on. Any other failure
// (a block that could not be read, a full table) may have left the change half done in
// memory: it spoils the transaction, and every later change, read and the commit answer it
// again; the commit then writes nothing. Commit and rollback both end the transaction.
//
// No change writes from a stale view of a shared folder: after it takes the write lock it
// makes the folder's client forget what it cached of both files, and before it writes a byte
// it proves with the commit token (commit_token.h) that what it read is the state the last
// commit left, reading again for about two seconds while it is an older one
// (StaleSharedFolder when the folder keeps serving that). Every commit records the state it
// left in the token, and on a shared folder flushes the index file and the token, before it
// releases the lock.
//
// No change writes under a lock it lost: each renews the lock proof (lock_proof.h) before it
// takes the table write lock, and on a shared folder proves the lock again before its first
// write in place, together with a fresh look at the commit token (whose count must be the one
// it began with), and once more at the commit point; LocksLost when a proof fails.
//
// An open for reading only answers TableIsReadOnly. A damaged table (chain_verification.h)
// answers TableDamaged: found by the verification of the whole file, which the first change
// (or the first record locked to be changed) in each state of the file runs, or by the checks
// of each change on what it reads. The same first change compares the whole index file with
// the verified chain and puts right what differs.
#pragma once

#include "data/storage/blocks/chain_edit.h"
#include "data/storage/journal/change_writer.h"
#include "data/storage/text/code_page.h"
#include "data/storage/index/derived_index.h"
#include "data/storage/status.h"
#include "data/storage/journal/table_files.h"
#include "data/storage/layout/table_header.h"
#include "data/storage/reading/table_reader.h"

#include <functional>
#include <memory>
#include <string>

namespace velkaro::storage {

class TableChanges {
public:
    TableChanges(const TableFiles& files, const TableLayout& layout, TableReader& reader, const CodePage& codePage)
        : files_(files), layout_(layout), reader_(reader), index_(files, layout, codePage) {}
    // A transaction still under way is forgotten (nothing of it was written).
    ~TableChanges();
    TableChanges(const TableChanges&) = delete;
    TableChanges& operator=(const TableChanges&) = delete;

    // Stores the record at its key position (KeyViolation when its key is there already,
    // BlankKey when a key field is blank); may assign the auto-increment value into `record`.
    Status insert(std::string& record);
    // Replaces the record with `oldKey` (RecordNotFound when it is gone); with another key it
    // moves to its new key position.
    // With `expected` (the record as an edit read it under its record lock), RecordChanged
    // when the stored record is not that any more: another workstation changed it while this
    // one believed it held the lock (lock_proof.h).
    Status replace(const Key& oldKey, const std::string& record, const std::string* expected = nullptr);
    Status remove(const Key& key);

    // At an open for writing, or after a read found the index file stale: rewrites what of the
    // index file differs from what the chain implies, creating it when it is new.
    Status repairIndex();

    // One change, with the checks every change makes first, that rewrites the files as they
    // are stored (a change of the table's protection): `fill` gives the writer every range,
    // in stored bytes, and the writer commits them to the files beneath any cipher. Afterwards
    // nothing of the files is remembered but both headers: the open is to be closed.
    Status rewriteStored(const std::function<Status(ChangeWriter&)>& fill);

    // Whether a change holds the table write lock now.
    bool changing() const { return changing_; }

    // Ok, or why every change is refused (TableDamaged), as far as known yet.
    const Status& damage() const { return damage_; }
    // With the table lock held (shared or exclusive): verifies the whole table file
    // (chain_verification.h) unless it was verified in the reader's present state of the file,
    // and answers why every change is refused (from then on), or Ok.
    Status verifiedDamage();

    // Takes the table write lock (waiting as every change does) and keeps it until the
    // transaction ends. InvalidArgument when one is under way already.
    Status beginTransaction();
    // Writes the transaction's changes; InvalidArgument when none is under way.
    Status commitTransaction();
    Status rollbackTransaction();
    bool inTransaction() const { return transaction_ != nullptr; }
    // Inside a transaction: the table as its changes have made it, for reads; null outside.
    ChainEdit* pending() { return transaction_ ? &transaction_->edit : nullptr; }
    // Inside a transaction: the failure that spoiled it (a success while it is sound).
    Status transactionFailure() const;

private:
    struct Transaction {
        // The edit works on the transaction's own copy of the chain, `chain`.
        template <typename MakeEdit>
        Transaction(ChainSummary fileChain, MakeEdit makeEdit) : chain(std::move(fileChain)), edit(makeEdit(chain))
        {
        }
        ChainSummary chain;
        ChainEdit edit;
        bool changed = false;
        Status failure; // what spoiled it
    };

    // Runs `work` as one change between begin and end.
    template <typename Work>
    Status change(Work work);
    Status begin();
    void end();
    // A chain edit of `chain` (the reader's own when `fileChain` is null, see ChainEdit) on
    // the table as the change found it, loading blocks from the file.
    ChainEdit edit(const HeaderCounts& counts, ChainSummary& chain, const ChainSummary* fileChain);
    // Runs `work` on an edit of the reader's own chain and commits it; puts the chain back
    // when the change fails.
    template <typename Work>
    Status changeInPlace(Work work);
    // The state of both files now, as the kept index image is tied to it.
    Status filesState(DerivedIndex::FilesState& state) const;
    Status commit(ChainEdit& edit);
    Status write(ChangeWriter& writer);
    // On a shared folder: what the change writer asks before writing in place and at the
    // commit point, that the locks still stand and nobody else committed meanwhile.
    ChangeWriter::Checkpoints lockCheckpoints() const;
    // Ok while the table write lock of the change under way still stands on the server.
    Status provenLock() const;
    // Runs `work` on the chain edit of the transaction under way, which it may spoil.
    template <typename Work>
    Status inTransaction(Work work);
    Status noTransaction() const;

    // The changes themselves, worked out in `chainEdit` (of one change, or of a transaction).
    Status insertInto(ChainEdit& chainEdit, std::string& record);
    Status replaceIn(ChainEdit& chainEdit, const Key& oldKey, const std::string& record, const std::string* expected);
    Status removeFrom(ChainEdit& chainEdit, const Key& key);
    // Under the table write lock, once the header and the index header were read afresh:
    // proves with the commit token that they show the state the last commit left.
    Status confirmFreshView();
    // Once the file is verified in its present state: puts right what of the index file
    // differs from what the chain implies.
    Status checkIndex();
    // The token's views of both files as this open read them (or its commit left them).
    Status currentViews(TableViews& views) const;

    const TableFiles& files_;
    const TableLayout& layout_;
    TableReader& reader_;
    DerivedIndex index_;
    bool changing_ = false;
    bool committed_ = false; // the change under way passed its commit point
    // During a change: the bytes of each table block read from the file under the table
    // write lock, which the journal saves as they are.
    TableReader::BlockBytes originals_;
    Status damage_;
    // The reader's state of the file (TableReader::fileState) in which the table file was
    // verified sound, and in which the index file was compared with it; 0: none.
    std::uint64_t verifiedIn_ = 0;
    std::uint64_t indexCheckedIn_ = 0;
    // During a change: the first block the change loaded that failed its checks.
    Status refusal_;
    // During a change: the commits the token counted when the change proved its view fresh;
    // a count that moves before the change writes in place means that the write lock was lost.
    std::uint64_t commitsSeen_ = 0;
    // During a change: the lock proof's generation when it took the table write lock.
    std::uint64_t proofGeneration_ = 0;

    std::unique_ptr<Transaction> transaction_;
};

} // namespace velkaro::storage
