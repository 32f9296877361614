#include "data/storage/open_table.h"

#include "data/storage/chain_edit.h"
#include "data/storage/change_writer.h"
#include "data/storage/primary_index.h"
#include "data/storage/record_lock_holders.h"
#include "data/storage/rollback_journal.h"
#include "data/storage/table_format.h"
#include "data/storage/table_locks.h"
#include "data/storage/table_paths.h"
#include "data/storage/value_encoding.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace velkaro::storage {

using namespace encoding;

namespace {

constexpr std::chrono::milliseconds tableLockPatience{10000};
constexpr std::size_t blockCacheLimit = 256;

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool sameStructure(const TableLayout& a, const TableLayout& b)
{
    if (a.recordSize != b.recordSize || a.headerSize != b.headerSize || a.blockSize != b.blockSize
        || a.keyFieldCount != b.keyFieldCount || a.fields.size() != b.fields.size())
        return false;
    for (std::size_t i = 0; i < a.fields.size(); ++i) {
        if (a.fields[i].type != b.fields[i].type || a.fields[i].size != b.fields[i].size)
            return false;
    }
    return true;
}

// Secondary index files of the table: <stem>.Xnn, .Ynn, .XGn, .YGn in any letter case.
bool hasSecondaryIndexes(FileSystem& fs, const TablePaths& paths)
{
    std::vector<std::string> names;
    if (fs.list(paths.folder, names) != 0)
        return false;
    const std::string stem = lower(paths.stem) + ".";
    for (const std::string& name : names) {
        const std::string l = lower(name);
        if (l.size() == stem.size() + 3 && l.compare(0, stem.size(), stem) == 0) {
            const char kind = l[stem.size()];
            if (kind == 'x' || kind == 'y')
                return true;
        }
    }
    return false;
}

int readWhole(File& file, std::uint64_t offset, std::vector<std::uint8_t>& bytes, std::size_t length)
{
    bytes.assign(length, 0);
    std::size_t done = 0;
    int e = file.read(offset, bytes.data(), length, done);
    bytes.resize(done);
    return e;
}

} // namespace

OpenTable::~OpenTable()
{
    unlockRecord();
}

ResultCode OpenTable::ioFailure(ResultCode code, int error, bool index, Failure& failure) const
{
    failure = Failure{code, error, context_, index ? "File: " + indexPath_ : std::string()};
    return code;
}

ResultCode OpenTable::formatFailure(ResultCode code, std::string detail, Failure& failure) const
{
    failure = Failure{code, 0, context_, std::move(detail)};
    return code;
}

ResultCode OpenTable::open(FileSystem& fs, const std::string& path, OpenMode mode, ShareMode share,
                           std::unique_ptr<OpenTable>& result, Failure& failure)
{
    std::unique_ptr<OpenTable> table(new OpenTable);
    const TablePaths paths = tablePaths(path);
    table->fileSystem_ = &fs;
    table->path_ = paths.table;
    table->context_ = "Table: " + paths.table;
    table->journal_ = journalPlaceFor(fs, paths.table);

    if (int e = fs.exists(paths.table)) {
        const ResultCode code = e == ENOENT || e == ENOTDIR ? Result::FileNotFound : Result::AccessDenied;
        return table->ioFailure(code, e, false, failure);
    }
    if (int e = fs.open(paths.table, OpenFor::Reading, table->db_)) {
        const ResultCode code = e == EACCES || e == EPERM ? Result::AccessDenied
                                : e == EISDIR || e == EINVAL ? Result::NotATable : Result::ReadError;
        return table->ioFailure(code, e, false, failure);
    }
    table->indexPath_ = findIndexFile(fs, paths);
    // A change that a crash left unfinished is undone before the first byte is read.
    if (table->journalExists()) {
        if (ResultCode r = table->recoverHotJournal(failure); r != Result::Ok)
            return r;
    }
    if (int e = table->db_->stamp(table->stamp_))
        return table->ioFailure(Result::ReadError, e, false, failure);

    // The header: its fixed part says how long it is.
    std::vector<std::uint8_t> header;
    if (int e = readWhole(*table->db_, 0, header, format::FixedPartEnd))
        return table->ioFailure(Result::ReadError, e, false, failure);
    if (header.size() >= format::FixedPartEnd) {
        const std::size_t headerSize = readU16(&header[format::HeaderSize]);
        if (headerSize > header.size()) {
            if (int e = readWhole(*table->db_, 0, header, headerSize))
                return table->ioFailure(Result::ReadError, e, false, failure);
        }
    }
    std::string problem;
    if (ResultCode r = parseTableHeader(header.data(), header.size(), table->stamp_.size, table->layout_, problem);
        r != Result::Ok)
        return table->formatFailure(r, problem, failure);
    TableLayout& layout = table->layout_;
    if (layout.encrypted)
        return table->formatFailure(Result::EncryptedTable, {}, failure);
    table->codePage_ = std::make_unique<CodePage>(layout.codePage);
    if (!table->codePage_->available())
        return table->formatFailure(Result::CodePageUnavailable, "Code page: " + std::to_string(layout.codePage),
                                    failure);
    for (const FieldLayout& field : layout.fields)
        table->fieldNames_.push_back(table->codePage_->toUtf8(field.rawName));

    if (mode == OpenMode::ReadWrite) {
        if (layout.needsRepair)
            return table->formatFailure(Result::TableNeedsRepair, {}, failure);
        // Reasons the table can be read but must not be written.
        std::string reason;
        if (layout.writeProtected)
            reason = "The table is write-protected.";
        else if (hasSecondaryIndexes(fs, paths))
            reason = "The table has secondary index files, which this program cannot keep up to date.";
        else if (!layout.byteOrderedKeys())
            reason = "The table's sort order for text keys is not supported for writing.";
        else if (fs.canWrite(paths.folder) != 0)
            reason = "The folder of the table may not be written.";
        std::unique_ptr<File> writableDb;
        std::unique_ptr<File> writablePx;
        if (reason.empty()) {
            if (int e = fs.open(paths.table, OpenFor::ReadingAndWriting, writableDb)) {
                if (e != EACCES && e != EPERM && e != EROFS && e != ETXTBSY)
                    return table->ioFailure(Result::ReadError, e, false, failure);
                reason = "The table file may not be written.";
            }
        }
        if (reason.empty()) {
            // A missing index file is made anew: the table file holds everything it derives from.
            const bool missing = table->indexPath_.empty();
            if (missing)
                table->indexPath_ = paths.index;
            int e = fs.open(table->indexPath_, missing ? OpenFor::CreatingNew : OpenFor::ReadingAndWriting, writablePx);
            if (e == EEXIST)
                e = fs.open(table->indexPath_, OpenFor::ReadingAndWriting, writablePx);
            if (e != 0) {
                if (e != EACCES && e != EPERM && e != EROFS && e != ETXTBSY)
                    return table->ioFailure(missing ? Result::WriteError : Result::ReadError, e, true, failure);
                reason = "The primary index file may not be written.";
            }
        }
        if (!reason.empty())
            return table->formatFailure(Result::ReadableOnly, reason, failure);
        table->db_ = std::move(writableDb);
        table->px_ = std::move(writablePx);
        table->readOnly_ = false;
        table->holders_ = std::make_unique<RecordLockHolders>(fs, paths.table, *table->db_);
        if (ResultCode r = table->readIndexHeader(failure); r != Result::Ok)
            return r;
    }

    // Opens by others: shared, or exclusive for an exclusive open (which needs write access).
    const LockKind openLock = share == ShareMode::Exclusive && !table->readOnly_ ? LockKind::Exclusive : LockKind::Shared;
    if (int e = table->db_->lock(openLock, OpenLockOffset, 1, false)) {
        if (e == EAGAIN)
            return table->formatFailure(Result::TableInUseExclusively, {}, failure);
        return table->ioFailure(Result::ReadError, e, false, failure);
    }

    {
        ReadScope scope(*table, failure);
        if (scope.result() != Result::Ok)
            return scope.result();
    }
    if (!table->readOnly_) {
        if (ResultCode r = table->repairIndex(failure); r != Result::Ok)
            return r;
    }
    result = std::move(table);
    return Result::Ok;
}

bool OpenTable::hasBlankKeyField(const std::string& record) const
{
    for (int i = 0; i < layout_.keyFieldCount; ++i) {
        const FieldLayout& field = layout_.fields[static_cast<std::size_t>(i)];
        if (isBlank(reinterpret_cast<const std::uint8_t*>(record.data()) + field.offset, field.size))
            return true;
    }
    return false;
}

void OpenTable::dropCaches()
{
    known_ = false;
    blocks_.clear();
}

// --- reading -------------------------------------------------------------------------------

OpenTable::ReadScope::ReadScope(OpenTable& table, Failure& failure)
    : table_(table)
{
    if (int e = lockTable(*table_.db_, LockKind::Shared, !table_.readOnly_, tableLockPatience)) {
        result_ = e == EAGAIN ? table_.formatFailure(Result::TableLocked, {}, failure)
                              : table_.ioFailure(Result::ReadError, e, false, failure);
        return;
    }
    locked_ = true;
    // While this lock is held no change is under way, so a journal now is a hot one.
    if (table_.journalExists()) {
        unlockTable(*table_.db_);
        locked_ = false;
        if (ResultCode r = table_.recoverHotJournal(failure); r != Result::Ok) {
            result_ = r;
            return;
        }
        if (int e = lockTable(*table_.db_, LockKind::Shared, !table_.readOnly_, tableLockPatience)) {
            result_ = e == EAGAIN ? table_.formatFailure(Result::TableLocked, {}, failure)
                                  : table_.ioFailure(Result::ReadError, e, false, failure);
            return;
        }
        locked_ = true;
    }
    result_ = table_.refresh(false, failure);
}

bool OpenTable::journalExists() const
{
    return fileSystem_->exists(journal_.path) == 0;
}

ResultCode OpenTable::recoverHotJournal(Failure& failure)
{
    // The rollback writes both files, so it needs them open for writing: an open for reading
    // only opens them again for the rollback if it may.
    File* db = db_.get();
    File* px = px_.get();
    std::unique_ptr<File> ownDb;
    std::unique_ptr<File> ownPx;
    if (readOnly_) {
        const std::string unfinished = "File: " + journal_.path;
        if (fileSystem_->open(path_, OpenFor::ReadingAndWriting, ownDb) != 0) {
            // Only a journal that outlives every change under way is left unfinished.
            if (int e = lockTable(*db_, LockKind::Shared, false, tableLockPatience))
                return e == EAGAIN ? formatFailure(Result::TableLocked, {}, failure)
                                   : ioFailure(Result::ReadError, e, false, failure);
            const bool hot = journalExists();
            unlockTable(*db_);
            return hot ? formatFailure(Result::UnfinishedChange, unfinished, failure) : Result::Ok;
        }
        if (!indexPath_.empty()) {
            const int e = fileSystem_->open(indexPath_, OpenFor::ReadingAndWriting, ownPx);
            if (e != 0 && e != ENOENT)
                return formatFailure(Result::UnfinishedChange, unfinished, failure);
        }
        db = ownDb.get();
        px = ownPx.get();
    }
    if (int e = lockTable(*db, LockKind::Exclusive, true, tableLockPatience))
        return e == EAGAIN ? formatFailure(Result::TableLocked, {}, failure)
                           : ioFailure(Result::ReadError, e, false, failure);
    Recovery outcome = Recovery::NoJournal;
    const int e = recoverJournal(journal_, *db, px, outcome);
    unlockTable(*db);
    dropCaches();
    if (e != 0) {
        failure = Failure{Result::UnfinishedChange, e, context_, "File: " + journal_.path};
        return Result::UnfinishedChange;
    }
    return Result::Ok;
}

ResultCode OpenTable::readIndexHeader(Failure& failure)
{
    std::vector<std::uint8_t> header;
    FileStamp stamp;
    if (int e = px_->stamp(stamp))
        return ioFailure(Result::ReadError, e, true, failure);
    // The header size known from the last read is tried first, so that one read usually
    // does; the bytes passed on are the same as when the fixed part is read first.
    const std::size_t guess = std::max<std::size_t>(format::FixedPartEnd, indexLayout_.headerSize);
    if (int e = readWhole(*px_, 0, header, guess))
        return ioFailure(Result::ReadError, e, true, failure);
    if (header.size() >= format::FixedPartEnd) {
        const std::size_t size = readU16(&header[format::HeaderSize]);
        if (size > header.size()) {
            if (int e = readWhole(*px_, 0, header, size))
                return ioFailure(Result::ReadError, e, true, failure);
        } else {
            header.resize(std::max<std::size_t>(size, format::FixedPartEnd));
        }
    }
    std::string problem;
    IndexLayout layout;
    if (parseIndexHeader(header.data(), header.size(), stamp.size, layout_, layout, problem) == Result::Ok) {
        header.resize(layout.headerSize);
        indexLayout_ = layout;
        indexHeader_ = std::move(header);
        indexHeaderFresh_ = false;
        return Result::Ok;
    }
    // Missing, cut short or not this table's: the next change writes it anew.
    const std::string name = indexPath_.substr(indexPath_.find_last_of('/') + 1);
    std::string rawName;
    if (codePage_->fromUtf8(name, true, rawName) != Result::Ok)
        rawName = name;
    indexHeader_ = freshIndexHeader(layout_, rawName, indexLayout_);
    indexHeaderFresh_ = true;
    return Result::Ok;
}

OpenTable::ReadScope::~ReadScope()
{
    if (locked_)
        unlockTable(*table_.db_);
}

ResultCode OpenTable::refresh(bool rereadHeader, Failure& failure)
{
    FileStamp stamp;
    if (int e = db_->stamp(stamp))
        return ioFailure(Result::ReadError, e, false, failure);
    // A change reads the whole header anyway: then the probe is its beginning.
    const std::size_t headerSize = layout_.headerSize;
    const bool wholeHeader = rereadHeader && headerSize >= HeaderProbeSize;
    std::vector<std::uint8_t> probe;
    if (int e = readWhole(*db_, 0, probe, wholeHeader ? headerSize : HeaderProbeSize))
        return ioFailure(Result::ReadError, e, false, failure);
    if (probe.size() < HeaderProbeSize) {
        known_ = false;
        return formatFailure(Result::TruncatedFile, "The table file was cut short while it was open.", failure);
    }
    const bool changed = !known_ || stamp != stamp_
                         || !std::equal(probe.begin(), probe.begin() + HeaderProbeSize, header_.begin());
    if (!changed && !rereadHeader)
        return Result::Ok;

    std::vector<std::uint8_t> header;
    if (wholeHeader) {
        header = std::move(probe);
    } else if (int e = readWhole(*db_, 0, header, headerSize)) {
        return ioFailure(Result::ReadError, e, false, failure);
    }
    TableLayout now;
    std::string problem;
    if (ResultCode r = parseTableHeader(header.data(), header.size(), stamp.size, now, problem); r != Result::Ok) {
        known_ = false;
        return formatFailure(r, problem, failure);
    }
    if (!sameStructure(now, layout_)) {
        known_ = false;
        return formatFailure(Result::CorruptHeader, "The structure of the table changed while it was open.", failure);
    }
    layout_.writeProtected = now.writeProtected;
    layout_.needsRepair = now.needsRepair;
    header_ = std::move(header);
    if (changed) {
        known_ = false;
        blocks_.clear();
        counts_ = HeaderCounts::read(header_.data());
        if (ResultCode r = buildChainSummary(*db_, layout_, counts_, chain_, problem); r != Result::Ok) {
            if (r == Result::ReadError)
                return ioFailure(r, errno, false, failure);
            return formatFailure(r, problem, failure);
        }
        stamp_ = stamp;
        known_ = true;
    }
    return Result::Ok;
}

ResultCode OpenTable::loadBlock(std::uint16_t number, DataBlock& block, Failure& failure)
{
    if (number < 1 || number > counts_.blocksTotal)
        return formatFailure(Result::BrokenChain, "Block " + std::to_string(number) + " lies beyond the file.", failure);
    if (auto it = blocks_.find(number); it != blocks_.end()) {
        block = it->second;
        return Result::Ok;
    }
    std::vector<std::uint8_t> bytes;
    const std::uint64_t offset = layout_.headerSize + std::uint64_t{number - 1u} * layout_.blockSize;
    if (int e = readWhole(*db_, offset, bytes, layout_.blockSize))
        return ioFailure(Result::ReadError, e, false, failure);
    if (bytes.size() < layout_.blockSize)
        return formatFailure(Result::TruncatedFile, "The file ends inside block " + std::to_string(number) + ".", failure);
    block = decodeBlock(bytes.data(), layout_.recordSize, layout_.capacity());
    if (changing_)
        changeOriginals_[number] = std::move(bytes);
    if (blocks_.size() >= blockCacheLimit)
        blocks_.clear();
    blocks_[number] = block;
    return Result::Ok;
}

ResultCode OpenTable::checkedBlock(std::size_t index, const DataBlock*& out, Failure& failure)
{
    const ChainBlock& entry = chain_.blocks[index];
    DataBlock block;
    if (ResultCode r = loadBlock(entry.number, block, failure); r != Result::Ok)
        return r;
    const DataBlock& cached = blocks_[entry.number];
    const std::string where = "Block " + std::to_string(entry.number);
    if (cached.records.size() != entry.count)
        return formatFailure(Result::CorruptBlock, where + " changed its record count.", failure);
    if (layout_.byteOrderedKeys()) {
        for (std::size_t i = 1; i < cached.records.size(); ++i) {
            if (cached.records[i - 1].compare(0, layout_.keySize, cached.records[i], 0, layout_.keySize) >= 0)
                return formatFailure(Result::CorruptBlock, where + " holds records out of key order.", failure);
        }
        const std::size_t next = chain_.nextNonEmpty(index);
        if (!cached.records.empty() && next != ChainSummary::none
            && cached.records.back().compare(0, layout_.keySize, chain_.blocks[next].firstKey) >= 0)
            return formatFailure(Result::CorruptBlock, where + " overlaps the keys of the next block.", failure);
    }
    out = &cached;
    return Result::Ok;
}

ResultCode OpenTable::lowerBound(const Key& key, std::uint32_t& ordinal, Failure& failure)
{
    const std::size_t index = chain_.blockForKey(key);
    if (index == ChainSummary::none) {
        ordinal = 0;
        return Result::Ok;
    }
    const DataBlock* block = nullptr;
    if (ResultCode r = checkedBlock(index, block, failure); r != Result::Ok)
        return r;
    auto it = std::lower_bound(block->records.begin(), block->records.end(), key,
                               [this](const std::string& rec, const Key& k) { return rec.compare(0, layout_.keySize, k) < 0; });
    ordinal = chain_.recordsBefore(index) + static_cast<std::uint32_t>(it - block->records.begin());
    return Result::Ok;
}

ResultCode OpenTable::recordAt(std::uint32_t ordinal, std::string& record, Failure& failure)
{
    if (ordinal >= chain_.total())
        return formatFailure(Result::RecordNotFound, {}, failure);
    const std::size_t index = chain_.blockForOrdinal(ordinal);
    const DataBlock* block = nullptr;
    if (ResultCode r = checkedBlock(index, block, failure); r != Result::Ok)
        return r;
    record = block->records[ordinal - chain_.recordsBefore(index)];
    return Result::Ok;
}

// --- changes -------------------------------------------------------------------------------

ResultCode OpenTable::beginChange(Failure& failure)
{
    if (readOnly_)
        return formatFailure(Result::TableIsReadOnly, {}, failure);
    if (int e = lockTable(*db_, LockKind::Exclusive, true, tableLockPatience))
        return e == EAGAIN ? formatFailure(Result::TableLocked, {}, failure)
                           : ioFailure(Result::WriteError, e, false, failure);
    // A change another open left unfinished is undone first.
    Recovery recovery = Recovery::NoJournal;
    if (int e = recoverJournal(journal_, *db_, px_.get(), recovery)) {
        endChange();
        failure = Failure{Result::UnfinishedChange, e, context_, "File: " + journal_.path};
        return Result::UnfinishedChange;
    }
    changing_ = true;
    changeOriginals_.clear();
    // The blocks a change touches are always read afresh (and everything after a rollback).
    if (recovery == Recovery::NoJournal)
        blocks_.clear();
    else
        dropCaches();
    ResultCode r = refresh(true, failure);
    if (r == Result::Ok && (layout_.writeProtected || layout_.needsRepair))
        r = formatFailure(layout_.writeProtected ? Result::TableIsReadOnly : Result::TableNeedsRepair,
                          "Another program changed the table's flags.", failure);
    if (r == Result::Ok)
        r = readIndexHeader(failure);
    if (r != Result::Ok)
        endChange();
    return r;
}

void OpenTable::endChange()
{
    changing_ = false;
    changeOriginals_.clear();
    unlockTable(*db_);
}

ResultCode OpenTable::finishEdit(ChainEdit& edit, ResultCode result, Failure& failure)
{
    if (result != Result::Ok) {
        if (failure.code != result)
            formatFailure(result, {}, failure);
        endChange();
        return result;
    }
    return commit(edit, failure);
}

ResultCode OpenTable::commit(ChainEdit& edit, Failure& failure)
{
    std::map<std::uint16_t, DataBlock> changed = edit.changedBlocks();
    HeaderCounts counts = edit.counts();
    ChainSummary chain = edit.chain();
    ChangeWriter writer;
    const bool empty = counts.records == 0;
    if (empty) {
        // A table without records is cut back to its header, like a new table.
        const std::uint32_t next = counts.nextAutoIncrement;
        const std::uint8_t changes = counts.changeCount;
        counts = HeaderCounts{};
        counts.nextAutoIncrement = next;
        counts.changeCount = changes;
        chain = ChainSummary{};
        chain.reindex();
        changed.clear();
        writer.setSize(TargetFile::Table, layout_.headerSize);
    } else {
        for (const auto& [number, block] : changed) {
            const std::uint64_t offset = layout_.headerSize + std::uint64_t{number - 1u} * layout_.blockSize;
            auto original = changeOriginals_.find(number);
            writer.putBlock(TargetFile::Table, offset, encodeBlock(block, layout_.recordSize, layout_.blockSize),
                            original != changeOriginals_.end() ? std::move(original->second) : std::vector<std::uint8_t>{});
        }
    }
    counts.changeCount = static_cast<std::uint8_t>(counts.changeCount + 1);
    std::vector<std::uint8_t> header = header_;
    counts.write(header.data());
    // header_ was read from the file when the change began, under the same lock.
    writer.putHeader(TargetFile::Table, 0, std::vector<std::uint8_t>(header.begin(), header.begin() + HeaderProbeSize),
                     std::vector<std::uint8_t>(header_.begin(), header_.begin() + HeaderProbeSize));

    std::vector<std::uint8_t> indexHeader;
    if (ResultCode r = addIndexChanges(writer, chain, indexHeader, failure); r != Result::Ok) {
        endChange();
        return r;
    }
    if (ResultCode r = writeChange(writer, failure); r != Result::Ok)
        return r;
    header_ = std::move(header);
    counts_ = counts;
    chain_ = std::move(chain);
    for (auto& [number, block] : changed)
        blocks_[number] = std::move(block);
    indexHeader_ = std::move(indexHeader);
    indexHeaderFresh_ = false;
    if (db_->stamp(stamp_) != 0)
        dropCaches();
    endChange();
    return Result::Ok;
}

ResultCode OpenTable::addIndexChanges(ChangeWriter& writer, const ChainSummary& chain,
                                      std::vector<std::uint8_t>& header, Failure& failure)
{
    // Only the blocks whose bytes change, and the header when its counts change (all of it
    // when it was made up).
    const IndexImage image = buildIndexImage(chain, layout_, indexLayout_);
    FileStamp indexStamp;
    if (int e = px_->stamp(indexStamp))
        return ioFailure(Result::ReadError, e, true, failure);
    const std::uint64_t existingBlocks = indexStamp.size > indexLayout_.headerSize
                                             ? (indexStamp.size - indexLayout_.headerSize) / indexLayout_.blockSize
                                             : 0;
    // The existing blocks that the image covers, in one read.
    const std::size_t blockSize = indexLayout_.blockSize;
    const std::size_t compared = static_cast<std::size_t>(std::min<std::uint64_t>(existingBlocks, image.blocks.size()));
    std::vector<std::uint8_t> old;
    if (compared > 0) {
        if (int e = readWhole(*px_, indexLayout_.headerSize, old, compared * blockSize))
            return ioFailure(Result::ReadError, e, true, failure);
    }
    for (std::size_t i = 0; i < image.blocks.size(); ++i) {
        const std::uint64_t offset = indexLayout_.headerSize + std::uint64_t{i} * blockSize;
        std::vector<std::uint8_t> original;
        if (i < compared && old.size() >= (i + 1) * blockSize) {
            const auto begin = old.begin() + static_cast<std::ptrdiff_t>(i * blockSize);
            if (std::equal(begin, begin + static_cast<std::ptrdiff_t>(blockSize), image.blocks[i].begin(), image.blocks[i].end()))
                continue;
            original.assign(begin, begin + static_cast<std::ptrdiff_t>(blockSize));
        }
        writer.putBlock(TargetFile::Index, offset, image.blocks[i], std::move(original));
    }
    const std::uint64_t indexSize = indexLayout_.headerSize + std::uint64_t{image.blocks.size()} * indexLayout_.blockSize;
    if (indexStamp.size != indexSize)
        writer.setSize(TargetFile::Index, indexSize);
    header = indexHeader_;
    applyIndexCounts(image, header.data());
    if (indexHeaderFresh_) {
        writer.putHeader(TargetFile::Index, 0, header);
    } else if (!std::equal(header.begin(), header.begin() + HeaderProbeSize, indexHeader_.begin())
               || indexStamp.size != indexSize) {
        header[format::ChangeCount] = static_cast<std::uint8_t>(header[format::ChangeCount] + 1);
        // indexHeader_ is the file's own header here, read when the change began.
        writer.putHeader(TargetFile::Index, 0, std::vector<std::uint8_t>(header.begin(), header.begin() + HeaderProbeSize),
                         std::vector<std::uint8_t>(indexHeader_.begin(), indexHeader_.begin() + HeaderProbeSize));
    }
    return Result::Ok;
}

ResultCode OpenTable::writeChange(ChangeWriter& writer, Failure& failure)
{
    TargetFile failedFile = TargetFile::Table;
    ChangeWriter::Outcome outcome = ChangeWriter::Outcome::Untouched;
    if (int e = writer.commit(*db_, px_.get(), journal_, failedFile, outcome)) {
        // Undone, or left for the next reader to undo: either way read afresh next time.
        dropCaches();
        endChange();
        return ioFailure(Result::WriteError, e, failedFile == TargetFile::Index, failure);
    }
    return Result::Ok;
}

ResultCode OpenTable::repairIndex(Failure& failure)
{
    if (ResultCode r = beginChange(failure); r != Result::Ok)
        return r;
    ChangeWriter writer;
    std::vector<std::uint8_t> header;
    if (ResultCode r = addIndexChanges(writer, chain_, header, failure); r != Result::Ok) {
        endChange();
        return r;
    }
    if (!writer.empty()) {
        if (ResultCode r = writeChange(writer, failure); r != Result::Ok)
            return r;
        indexHeader_ = std::move(header);
        indexHeaderFresh_ = false;
    }
    endChange();
    return Result::Ok;
}

ResultCode OpenTable::insert(std::string& record, Failure& failure)
{
    if (record.size() != layout_.recordSize)
        return formatFailure(Result::InvalidRecord, {}, failure);
    if (ResultCode r = beginChange(failure); r != Result::Ok)
        return r;
    HeaderCounts counts = counts_;
    if (layout_.autoIncrementField >= 0) {
        const FieldLayout& field = layout_.fields[static_cast<std::size_t>(layout_.autoIncrementField)];
        auto* bytes = reinterpret_cast<std::uint8_t*>(record.data()) + field.offset;
        std::optional<std::int64_t> value = decodeInteger(bytes, 4);
        if (!value) {
            const std::int64_t assigned = std::max<std::int64_t>(counts.nextAutoIncrement, 1);
            if (!encodeInteger(assigned, bytes, 4)) {
                endChange();
                return formatFailure(Result::TableFull, "The auto-increment values are used up.", failure);
            }
            value = assigned;
        }
        if (*value >= 0 && static_cast<std::uint64_t>(*value) >= counts.nextAutoIncrement && *value < 0x7FFFFFFF)
            counts.nextAutoIncrement = static_cast<std::uint32_t>(*value + 1);
    }
    if (hasBlankKeyField(record)) {
        endChange();
        return formatFailure(Result::BlankKey, {}, failure);
    }
    ChainEdit edit(layout_, counts, chain_, [this, &failure](std::uint16_t n, DataBlock& b) {
        return loadBlock(n, b, failure);
    });
    bool found = false;
    ResultCode r = edit.find(keyOf(record), found);
    if (r == Result::Ok && found)
        r = formatFailure(Result::KeyViolation, {}, failure);
    if (r == Result::Ok)
        r = edit.insert(record);
    return finishEdit(edit, r, failure);
}

ResultCode OpenTable::replace(const Key& oldKey, const std::string& record, Failure& failure)
{
    if (record.size() != layout_.recordSize)
        return formatFailure(Result::InvalidRecord, {}, failure);
    if (hasBlankKeyField(record))
        return formatFailure(Result::BlankKey, {}, failure);
    if (ResultCode r = beginChange(failure); r != Result::Ok)
        return r;
    ChainEdit edit(layout_, counts_, chain_, [this, &failure](std::uint16_t n, DataBlock& b) {
        return loadBlock(n, b, failure);
    });
    const Key newKey = keyOf(record);
    bool found = false;
    ResultCode r = edit.find(oldKey, found);
    if (r == Result::Ok && !found)
        r = formatFailure(Result::RecordNotFound, {}, failure);
    if (r == Result::Ok && newKey != oldKey) {
        r = edit.find(newKey, found);
        if (r == Result::Ok && found)
            r = formatFailure(Result::KeyViolation, {}, failure);
    }
    // The same key: the record is replaced where it is; another key: a delete and an insert.
    if (r == Result::Ok && newKey == oldKey) {
        r = edit.replace(record);
    } else if (r == Result::Ok) {
        r = edit.remove(oldKey);
        if (r == Result::Ok)
            r = edit.insert(record);
    }
    return finishEdit(edit, r, failure);
}

ResultCode OpenTable::remove(const Key& key, Failure& failure)
{
    if (ResultCode r = beginChange(failure); r != Result::Ok)
        return r;
    ChainEdit edit(layout_, counts_, chain_, [this, &failure](std::uint16_t n, DataBlock& b) {
        return loadBlock(n, b, failure);
    });
    ResultCode r = edit.remove(key);
    return finishEdit(edit, r, failure);
}

// --- record locks --------------------------------------------------------------------------

ResultCode OpenTable::lockRecord(const Key& key, Failure& failure)
{
    if (holdsLockOn(key))
        return Result::Ok;
    if (readOnly_)
        return formatFailure(Result::TableIsReadOnly, {}, failure);
    const std::uint64_t offset = recordLockOffset(key);
    if (lockedKey_ && recordLockOffset(*lockedKey_) == offset) {
        lockedKey_ = key; // two keys that share a lock byte
        return Result::Ok;
    }
    if (int e = db_->lock(LockKind::Exclusive, offset, 1, false)) {
        if (e == EAGAIN)
            return formatFailure(Result::RecordLocked, lockHolderText(key), failure);
        return ioFailure(Result::ReadError, e, false, failure);
    }
    unlockRecord();
    lockedKey_ = key;
    if (holders_)
        holders_->announce(offset);
    return Result::Ok;
}

void OpenTable::unlockRecord()
{
    if (lockedKey_ && db_) {
        if (holders_)
            holders_->withdraw();
        db_->lock(LockKind::Unlock, recordLockOffset(*lockedKey_), 1, false);
    }
    lockedKey_.reset();
}

std::string OpenTable::lockHolderText(const Key& key)
{
    if (!holders_)
        return {};
    const std::string holder = holders_->holderOf(recordLockOffset(key));
    return holder.empty() ? std::string() : "Held by " + holder + ".";
}

bool OpenTable::lockedElsewhere(const Key& key)
{
    if (holdsLockOn(key) || readOnly_)
        return false;
    const std::uint64_t offset = recordLockOffset(key);
    if (lockedKey_ && recordLockOffset(*lockedKey_) == offset)
        return false; // a hash collision with our own lock
    if (db_->lock(LockKind::Exclusive, offset, 1, false) == EAGAIN)
        return true;
    db_->lock(LockKind::Unlock, offset, 1, false);
    return false;
}

} // namespace velkaro::storage
