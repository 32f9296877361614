// One open of one table: its files, its structure, what it remembers of the file (header,
// chain summary, recently read blocks) and its record lock. Every read runs inside a
// ReadScope, which holds the table lock shared and first checks whether the file changed
// (header counts and change count together with the file's size, inode and modification
// time); every change takes the table lock exclusively, re-reads the header and the blocks
// it changes, and writes through one ChangeWriter, all or nothing (rollback_journal.h).
//
// Crash recovery: a hot journal (left by a change that did not finish) is rolled back before
// anything is read: at open, at the start of every ReadScope and of every change. The open
// that finds it rolls it back under the table write lock if it can open the files for
// writing, whatever its own mode; one that cannot answers UnfinishedChange and reads nothing.
//
// The index file is derived from the table file: an open for writing compares it with what
// the block chain implies and rewrites what differs (through the journal), creating it when
// it is missing; an open for reading only never reads it.
#pragma once

#include "data/storage/chain_summary.h"
#include "data/storage/code_page.h"
#include "data/storage/data_block.h"
#include "data/storage/engine.h"
#include "data/storage/file_io.h"
#include "data/storage/rollback_journal.h"
#include "data/storage/table_header.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace velkaro::storage {

class ChainEdit;
class ChangeWriter;
class RecordLockHolders;

// What went wrong, for the engine's error entries.
struct Failure {
    ResultCode code = Result::Ok;
    int nativeCode = 0;
    std::string context; // names the table or file
    std::string detail;  // a further sentence, may be empty
};

class OpenTable {
public:
    static ResultCode open(FileSystem& fileSystem, const std::string& path, OpenMode mode, ShareMode share,
                           std::unique_ptr<OpenTable>& table, Failure& failure);
    ~OpenTable();

    const TableLayout& layout() const { return layout_; }
    const CodePage& codePage() const { return *codePage_; }
    const std::vector<std::string>& fieldNames() const { return fieldNames_; }
    bool readOnly() const { return readOnly_; }
    // "Table: <path>" for error entries.
    const std::string& context() const { return context_; }

    // Holds the table lock shared and brings the remembered state up to date.
    class ReadScope {
    public:
        ReadScope(OpenTable& table, Failure& failure);
        ~ReadScope();
        ResultCode result() const { return result_; }

    private:
        OpenTable& table_;
        bool locked_ = false;
        ResultCode result_ = Result::Ok;
    };

    // Inside a ReadScope.
    std::uint32_t total() const { return chain_.total(); }
    // The 0-based place of the first record whose key is >= key.
    ResultCode lowerBound(const Key& key, std::uint32_t& ordinal, Failure& failure);
    ResultCode recordAt(std::uint32_t ordinal, std::string& record, Failure& failure);

    // Changes (each takes the table lock itself). insert may assign the auto-increment value
    // into `record`.
    ResultCode insert(std::string& record, Failure& failure);
    ResultCode replace(const Key& oldKey, const std::string& record, Failure& failure);
    ResultCode remove(const Key& key, Failure& failure);

    // Record locks: one per open, refused at once when another open holds it.
    ResultCode lockRecord(const Key& key, Failure& failure);
    void unlockRecord();
    bool holdsLockOn(const Key& key) const { return lockedKey_ && *lockedKey_ == key; }
    // Whether another open holds the lock on this key.
    bool lockedElsewhere(const Key& key);
    // "Held by user NAME, process PID." for the open that holds this key's lock, when known.
    std::string lockHolderText(const Key& key);

    // Forgets everything remembered of the file.
    void dropCaches();

    Key keyOf(const std::string& record) const { return record.substr(0, layout_.keySize); }
    bool hasBlankKeyField(const std::string& record) const;

private:
    OpenTable() = default;
    ResultCode refresh(bool rereadHeader, Failure& failure);
    ResultCode loadBlock(std::uint16_t number, DataBlock& block, Failure& failure);
    ResultCode checkedBlock(std::size_t index, const DataBlock*& block, Failure& failure);
    ResultCode beginChange(Failure& failure);
    void endChange();
    ResultCode commit(ChainEdit& edit, Failure& failure);
    // Ends a change whose edit gave `result`: written when it succeeded, else given up.
    ResultCode finishEdit(ChainEdit& edit, ResultCode result, Failure& failure);
    // Adds the index blocks and header that differ from what `chain` implies.
    ResultCode addIndexChanges(ChangeWriter& writer, const ChainSummary& chain, std::vector<std::uint8_t>& header,
                               Failure& failure);
    ResultCode writeChange(ChangeWriter& writer, Failure& failure);
    ResultCode repairIndex(Failure& failure);
    // Takes the index header from the file, or a fresh one when it is missing or damaged.
    ResultCode readIndexHeader(Failure& failure);
    bool journalExists() const;
    // Rolls back a hot journal while this open holds no table lock.
    ResultCode recoverHotJournal(Failure& failure);
    ResultCode ioFailure(ResultCode code, int error, bool index, Failure& failure) const;
    ResultCode formatFailure(ResultCode code, std::string detail, Failure& failure) const;

    FileSystem* fileSystem_ = nullptr;
    std::string path_;
    std::string indexPath_;
    std::string context_;
    JournalPlace journal_;
    std::unique_ptr<File> db_;
    std::unique_ptr<File> px_;
    TableLayout layout_;
    IndexLayout indexLayout_;
    std::unique_ptr<CodePage> codePage_;
    std::vector<std::string> fieldNames_;
    bool readOnly_ = true;

    // What is remembered of the file, valid while `known_` and the probe and stamp match.
    bool known_ = false;
    std::vector<std::uint8_t> header_;
    FileStamp stamp_;
    HeaderCounts counts_;
    ChainSummary chain_;
    std::unordered_map<std::uint16_t, DataBlock> blocks_;
    // During a change: the bytes of each table block read from the file under the table
    // write lock, which the journal saves as they are.
    bool changing_ = false;
    std::unordered_map<std::uint16_t, std::vector<std::uint8_t>> changeOriginals_;
    std::vector<std::uint8_t> indexHeader_;
    bool indexHeaderFresh_ = false; // indexHeader_ was made up: the file's must be rewritten

    std::optional<Key> lockedKey_;
    // Last, so that it goes before the table file whose lock bytes it uses.
    std::unique_ptr<RecordLockHolders> holders_;
};

} // namespace velkaro::storage
