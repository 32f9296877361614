#include "data/storage/table/table_changes.h"

#include "data/storage/blocks/chain_verification.h"
#include "data/storage/files/companion_check.h"
#include "data/storage/reading/hot_journal.h"
#include "data/storage/files/table_locks.h"
#include "data/storage/layout/value_encoding.h"

#include <algorithm>
#include <cassert>
#include <optional>

namespace velkaro::storage {

template <typename Work>
Status TableChanges::change(Work work)
{
    if (Status s = begin(); !s.ok())
        return s;
    Status result = work();
    end();
    return result;
}

template <typename Work>
Status TableChanges::inTransaction(Work work)
{
    Transaction& transaction = *transaction_;
    if (Status s = transactionFailure(); !s.ok())
        return s;
    Status s = work(transaction.edit);
    if (s.ok()) {
        transaction.changed = true;
    } else if (s != Result::KeyViolation && s != Result::RecordNotFound && s != Result::RecordChanged
               && s != Result::BlankKey && s != Result::InvalidRecord) {
        // Refusals are given before the edit changes anything; other failures may come half way.
        transaction.failure = s;
    }
    return s;
}

template <typename Work>
Status TableChanges::changeInPlace(Work work)
{
    return change([this, &work]() -> Status {
        ChainEdit chainEdit = edit(reader_.counts(), reader_.editableChain(), nullptr);
        Status s = work(chainEdit);
        if (s.ok())
            s = commit(chainEdit);
        if (!s.ok())
            chainEdit.undo();
        return s;
    });
}

Status TableChanges::filesState(DerivedIndex::FilesState& state) const
{
    TableViews views;
    if (Status s = currentViews(views); !s.ok())
        return s;
    state.bothFilesView = views.bothFiles;
    state.commits = files_.token ? files_.token->commits() : 0;
    return files_.stamp(TargetFile::Table, state.table);
}

Status TableChanges::begin()
{
    assert(!changing_);
    if (files_.readOnly)
        return files_.failure(Result::TableIsReadOnly);
    if (!damage_.ok())
        return damage_;
    // The table write lock is proven by a witness taken before it.
    if (files_.proof) {
        if (Status s = files_.proof->renew(); !s.ok())
            return s.inContext(files_.context);
        proofGeneration_ = files_.proof->generation();
    }
    if (Status s = files_.lockTable(*files_.db, LockKind::Exclusive, true, Result::WriteError); !s.ok())
        return s;
    // Nothing a shared folder's client kept from before this lock is trusted.
    files_.db->dropClientCaches();
    files_.px->dropClientCaches();
    // Nothing is written through a file planted beside the table since the open
    // (companion_check.h): the change is refused before it writes a byte.
    Status planted;
    if (int n = CompanionNameError(*files_.px); n == SecondNameError)
        planted = CompanionRefusal(Result::WriteError, n, files_.indexPath).inContext(files_.context);
    else if (files_.token)
        planted = files_.token->refusal().inContext(files_.context);
    if (!planted.ok()) {
        UnlockTable(*files_.db);
        return planted;
    }
    committed_ = false;
    // A change another open left unfinished is undone first.
    Recovery recovery = Recovery::NoJournal;
    if (Status s = RecoverBeforeChange(files_, recovery); !s.ok()) {
        UnlockTable(*files_.db);
        return s;
    }
    changing_ = true;
    originals_.clear();
    refusal_ = Status();
    // The blocks a change touches are always read afresh (and everything after a rollback).
    if (recovery == Recovery::NoJournal)
        reader_.forgetBlocks();
    else
        reader_.forget();
    Status s = reader_.refresh(true);
    if (s.ok())
        s = index_.readHeader();
    if (s.ok())
        s = confirmFreshView();
    if (s.ok())
        commitsSeen_ = files_.token->commits();
    if (s.ok() && (layout_.writeProtected || layout_.needsRepair))
        s = files_.failure(layout_.writeProtected ? Result::TableIsReadOnly : Result::TableNeedsRepair,
                           "Another program changed the table's flags.");
    if (s.ok())
        s = verifiedDamage();
    if (s.ok())
        s = VerifyBeforeChange(files_, layout_, reader_.counts(), reader_.chain());
    if (s.ok()) {
        // The index image kept from this open's last change holds while nothing else changed
        // either file since.
        DerivedIndex::FilesState state;
        if (filesState(state).ok())
            index_.checkFiles(state);
        else
            index_.forgetImage();
    }
    if (s.ok())
        s = checkIndex();
    if (!s.ok())
        end();
    return s;
}

Status TableChanges::verifiedDamage()
{
    if (!damage_.ok() || verifiedIn_ == reader_.fileState())
        return damage_;
    // Once per state of the file: this open's own changes keep it sound (each checks what it
    // reads), so only another open's change, or anything forgotten, makes it verify again.
    ChainSummary walked;
    Status damage = VerifyTableFile(files_, layout_, reader_.counts(), reader_.chainClaimed() ? &walked : nullptr);
    if (damage == Result::TableDamaged) {
        damage_ = std::move(damage);
        return damage_;
    }
    if (!damage.ok())
        return damage;
    // Changes work on the chain as the table file has it, not as the index file claims it.
    reader_.adoptWalkedChain(std::move(walked));
    verifiedIn_ = reader_.fileState();
    return Status();
}

Status TableChanges::checkIndex()
{
    if (indexCheckedIn_ == reader_.fileState())
        return Status();
    // The whole index file against what the verified chain implies; what differs is put right
    // before the change, through the journal.
    ChangeWriter writer;
    std::vector<std::uint8_t> header;
    if (Status s = index_.addChanges(writer, reader_.chain(), nullptr, nullptr, header); !s.ok())
        return s;
    if (!writer.empty()) {
        if (Status s = write(writer); !s.ok())
            return s;
    }
    index_.adoptHeader(std::move(header));
    indexCheckedIn_ = reader_.fileState();
    return Status();
}

Status TableChanges::currentViews(TableViews& views) const
{
    FileStamp indexStamp;
    if (Status s = files_.stamp(TargetFile::Index, indexStamp); !s.ok())
        return s;
    const std::vector<std::uint8_t>& header = reader_.header();
    views.tableFile = TableFileView(header.data(), header.size(), reader_.fileSize());
    // A made-up index header is not the file's: the file is then told by its size alone.
    const std::vector<std::uint8_t>& indexHeader = index_.header();
    views.bothFiles = BothFilesView(views.tableFile, indexHeader.data(), index_.headerMadeUp() ? 0 : indexHeader.size(),
                                    indexStamp.size);
    return Status();
}

Status TableChanges::confirmFreshView()
{
    const bool shared = files_.db->onSharedFileSystem();
    bool reloaded = false;
    for (std::size_t attempt = 0;; ++attempt) {
        TableViews views;
        if (Status s = currentViews(views); !s.ok())
            return s;
        // Judged everywhere, so that the commit records the next entry; but a local disk serves
        // no stale bytes: an older state there was put back on purpose (a table restored from
        // a copy).
        const bool stale = files_.token->judge(views.bothFiles) == CommitToken::Verdict::Stale && shared;
        // Many commits by others since this open last read: on a shared folder, whose stamps
        // have no modification time, a header that looks the same again does not prove that
        // the remembered chain is still right.
        const bool wrapped = reader_.noteCommits(files_.token->commits()) && shared;
        if (!stale && (!wrapped || reloaded))
            return Status();
        if (stale && !PauseBeforeReadingAgain(attempt))
            return files_.staleFolder();
        reloaded = true;
        files_.db->dropClientCaches();
        files_.px->dropClientCaches();
        reader_.forget();
        if (Status s = reader_.refresh(true); !s.ok())
            return s;
        if (Status s = index_.readHeader(); !s.ok())
            return s;
    }
}

void TableChanges::end()
{
    assert(changing_);
    // The state a commit left is recorded while its write lock is still held. Best effort: a
    // token that could not be written proves nothing later, and blocks nothing.
    if (committed_) {
        TableViews views;
        if (currentViews(views).ok()) {
            files_.token->record(views);
            reader_.noteCommits(files_.token->commits());
        }
    }
    if (index_.keepsImage()) {
        DerivedIndex::FilesState state;
        if (filesState(state).ok())
            index_.noteFiles(state);
        else
            index_.forgetImage();
    }
    committed_ = false;
    changing_ = false;
    originals_.clear();
    UnlockTable(*files_.db);
}

ChainEdit TableChanges::edit(const HeaderCounts& counts, ChainSummary& chain, const ChainSummary* fileChain)
{
    return ChainEdit(layout_, counts, chain, fileChain,
                     [this](std::uint16_t number, DataBlock& block, const ChainSummary& asInFile) {
        assert(changing_);
        if (Status s = reader_.loadBlock(number, block, &originals_); !s.ok())
            return s;
        // Nothing is written into a block that was not read whole and sound.
        const auto bytes = originals_.find(number);
        Status s = VerifyLoadedBlock(files_, layout_, asInFile, number, block,
                                     bytes != originals_.end() ? &bytes->second : nullptr);
        if (!s.ok() && refusal_.ok())
            refusal_ = s;
        return s;
    });
}

Status TableChanges::commit(ChainEdit& edit)
{
    assert(changing_);
    NumberedBlocks changed = edit.takeChangedBlocks();
    // takeChangedBlocks() passes over a neighbour it could not load; the change then stops here.
    if (!refusal_.ok())
        return refusal_;
    HeaderCounts counts = edit.counts();
    ChainSummary emptied;
    ChainSummary* chain = &edit.chain();
    const std::vector<std::size_t>* changedPlaces = &edit.changedPlaces();
    ChangeWriter writer;
    const bool empty = counts.records == 0;
    if (empty) {
        // A table without records is cut back to its header, like a new table.
        const std::uint32_t next = counts.nextAutoIncrement;
        const std::uint8_t changes = counts.changeCount;
        counts = HeaderCounts{};
        counts.nextAutoIncrement = next;
        counts.changeCount = changes;
        emptied.reindex();
        chain = &emptied;
        changedPlaces = nullptr;
        changed.clear();
        writer.setSize(TargetFile::Table, layout_.headerSize);
    } else {
        for (const auto& [number, block] : changed) {
            const std::uint64_t offset = layout_.headerSize + std::uint64_t{number - 1u} * layout_.blockSize;
            auto original = originals_.find(number);
            writer.putBlock(offset, block, layout_.recordSize, layout_.blockSize,
                            original != originals_.end() ? std::move(original->second) : std::vector<std::uint8_t>{});
        }
    }
    counts.changeCount = static_cast<std::uint8_t>(counts.changeCount + 1);
    // The header was read from the file when the change began, under the same lock.
    const std::vector<std::uint8_t>& before = reader_.header();
    std::vector<std::uint8_t> header = before;
    counts.write(header.data());
    PutHeaderConstants(header, layout_);
    writer.putHeader(TargetFile::Table, 0, std::vector<std::uint8_t>(header.begin(), header.begin() + HeaderProbeSize),
                     std::vector<std::uint8_t>(before.begin(), before.begin() + HeaderProbeSize));

    std::vector<std::uint8_t> indexHeader;
    if (Status s = index_.addChanges(writer, *chain, changedPlaces, &edit.entryMoves(), indexHeader); !s.ok())
        return s;
    if (Status s = write(writer); !s.ok())
        return s;
    index_.adoptHeader(std::move(indexHeader));
    // The reader's own chain, edited in place, goes back to it as it is.
    reader_.adoptChange(std::move(header), counts, std::move(*chain), std::move(changed));
    return Status();
}

Status TableChanges::write(ChangeWriter& writer)
{
    ChangeWriter::Outcome outcome = ChangeWriter::Outcome::Untouched;
    const ChangeWriter::Checkpoints checkpoints = lockCheckpoints();
    Status s = writer.commit(*files_.db, files_.px.get(), files_.indexPath, files_.journal, outcome, &checkpoints);
    if (!s.ok()) {
        // Undone, or left for the next reader to undo: either way read afresh next time.
        reader_.forget();
        index_.forgetImage();
        return s.inContext(files_.context);
    }
    committed_ = true;
    // The table file was flushed before the commit point; on a shared folder the index file's
    // writes must also be on the server before another workstation can take the lock. The
    // change is committed whatever this answers: the index is derived and checked at open.
    if (files_.px->onSharedFileSystem())
        files_.px->sync();
    return Status();
}

Status TableChanges::rewriteStored(const std::function<Status(ChangeWriter&)>& fill)
{
    return change([&]() -> Status {
        ChangeWriter writer;
        if (Status s = fill(writer); !s.ok())
            return s.inContext(files_.context);
        // Its originals are the blocks as they were stored before: in the clear, or under the
        // password being replaced. They must not stay in the journal kept for the next change.
        writer.emptyJournalAfterCommit();
        ChangeWriter::Outcome outcome = ChangeWriter::Outcome::Untouched;
        File* index = files_.px ? &files_.px->stored() : nullptr;
        const ChangeWriter::Checkpoints checkpoints = lockCheckpoints();
        Status s = writer.commit(files_.db->stored(), index, files_.indexPath, files_.journal, outcome, &checkpoints);
        reader_.forget();
        index_.forgetImage();
        if (!s.ok())
            return s.inContext(files_.context);
        committed_ = true;
        // The commit token records both files as written: their headers, read again as stored.
        FileStamp stamp;
        std::vector<std::uint8_t> header;
        std::vector<std::uint8_t> indexHeader;
        if (int e = files_.db->stored().stamp(stamp))
            return files_.ioFailure(Result::ReadError, e);
        std::size_t done = 0;
        header.resize(layout_.headerSize);
        if (int e = files_.db->stored().read(0, header.data(), header.size(), done))
            return files_.ioFailure(Result::ReadError, e);
        header.resize(done);
        if (index) {
            indexHeader = index_.header();
            if (int e = index->read(0, indexHeader.data(), indexHeader.size(), done))
                return files_.ioFailure(Result::ReadError, e, true);
            indexHeader.resize(done);
            if (index->onSharedFileSystem())
                index->sync();
        }
        reader_.seedHeader(std::move(header), stamp);
        index_.adoptHeader(std::move(indexHeader));
        index_.forgetImage();
        return Status();
    });
}

Status TableChanges::repairIndex()
{
    // The beginning of a change compares the whole index file with what the chain implies and
    // puts right what differs (checkIndex); asked for here, it does so whatever it found before.
    indexCheckedIn_ = 0;
    return change([]() { return Status(); });
}

Status TableChanges::insert(std::string& record)
{
    if (record.size() != layout_.recordSize)
        return files_.failure(Result::InvalidRecord);
    if (transaction_)
        return inTransaction([this, &record](ChainEdit& chainEdit) { return insertInto(chainEdit, record); });
    return changeInPlace([this, &record](ChainEdit& chainEdit) { return insertInto(chainEdit, record); });
}

Status TableChanges::replace(const Key& oldKey, const std::string& record, const std::string* expected)
{
    if (record.size() != layout_.recordSize)
        return files_.failure(Result::InvalidRecord);
    if (layout_.hasBlankKeyField(record))
        return files_.failure(Result::BlankKey);
    if (transaction_)
        return inTransaction([&](ChainEdit& chainEdit) { return replaceIn(chainEdit, oldKey, record, expected); });
    return changeInPlace([&](ChainEdit& chainEdit) { return replaceIn(chainEdit, oldKey, record, expected); });
}

Status TableChanges::remove(const Key& key)
{
    if (transaction_)
        return inTransaction([this, &key](ChainEdit& chainEdit) { return removeFrom(chainEdit, key); });
    return changeInPlace([this, &key](ChainEdit& chainEdit) { return removeFrom(chainEdit, key); });
}

Status TableChanges::insertInto(ChainEdit& chainEdit, std::string& record)
{
    std::uint32_t nextAutoIncrement = chainEdit.counts().nextAutoIncrement;
    if (layout_.autoIncrementField >= 0) {
        const FieldLayout& field = layout_.fields[static_cast<std::size_t>(layout_.autoIncrementField)];
        auto* bytes = reinterpret_cast<std::uint8_t*>(record.data()) + field.offset;
        std::optional<std::int64_t> value = encoding::DecodeInteger(bytes, 4);
        if (!value) {
            const std::int64_t assigned = std::max<std::int64_t>(nextAutoIncrement, 1);
            if (!encoding::EncodeInteger(assigned, bytes, 4))
                return files_.failure(Result::TableFull, "The auto-increment values are used up.");
            value = assigned;
        }
        if (*value >= 0 && static_cast<std::uint64_t>(*value) >= nextAutoIncrement && *value < 0x7FFFFFFF)
            nextAutoIncrement = static_cast<std::uint32_t>(*value + 1);
    }
    if (layout_.hasBlankKeyField(record))
        return files_.failure(Result::BlankKey);
    // The edit refuses a key that is there already before it changes anything.
    if (Status s = chainEdit.insert(record); !s.ok())
        return s == Result::KeyViolation ? files_.failure(Result::KeyViolation) : s.inContext(files_.context);
    chainEdit.counts().nextAutoIncrement = nextAutoIncrement;
    return Status();
}

Status TableChanges::replaceIn(ChainEdit& chainEdit, const Key& oldKey, const std::string& record,
                               const std::string* expected)
{
    const Key newKey = layout_.keyOf(record);
    bool found = false;
    std::string stored;
    if (Status s = chainEdit.find(oldKey, found, expected ? &stored : nullptr); !s.ok())
        return s;
    if (!found)
        return files_.failure(Result::RecordNotFound);
    // Nothing is written over a change that another workstation made since the edit read the
    // record (it can only have made one when the record lock was lost).
    if (expected && stored != *expected)
        return files_.failure(Result::RecordChanged);
    if (newKey != oldKey) {
        if (Status s = chainEdit.find(newKey, found); !s.ok())
            return s;
        if (found)
            return files_.failure(Result::KeyViolation);
    }
    // The same key: the record is replaced where it is; another key: a delete and an insert.
    if (newKey == oldKey) {
        if (Status s = chainEdit.replace(record); !s.ok())
            return s.inContext(files_.context);
    } else {
        if (Status s = chainEdit.remove(oldKey); !s.ok())
            return s.inContext(files_.context);
        if (Status s = chainEdit.insert(record); !s.ok())
            return s.inContext(files_.context);
    }
    return Status();
}

Status TableChanges::removeFrom(ChainEdit& chainEdit, const Key& key)
{
    if (Status s = chainEdit.remove(key); !s.ok())
        return s.inContext(files_.context);
    return Status();
}

TableChanges::~TableChanges()
{
    if (transaction_) {
        transaction_.reset();
        end();
    }
}

} // namespace velkaro::storage
