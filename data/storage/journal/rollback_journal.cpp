#include "data/storage/journal/rollback_journal.h"

#include "data/storage/files/companion_permissions.h"
#include "data/storage/journal/crc32.h"
#include "data/storage/journal/journal_trust.h"
#include "data/storage/table_paths.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace velkaro::storage {

namespace {

constexpr char JournalMagic[8] = {'V', 'L', 'K', 'J', 'R', 'N', 'L', '1'};
constexpr std::size_t JournalHeaderSize = 0x20;
constexpr std::size_t RangeHeaderSize = 16;
constexpr std::size_t ChecksumSize = 4;
// A journal saves a few blocks; anything near this is not one of ours.
constexpr std::uint64_t LargestJournal = std::uint64_t{1} << 30;

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Put64(std::vector<std::uint8_t>& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint64_t Get64(const std::uint8_t* p)
{
    return std::uint64_t{Get32(p)} | (std::uint64_t{Get32(p + 4)} << 32);
}

} // namespace

JournalPlace JournalPlaceFor(FileSystem& fileSystem, const std::string& tablePath)
{
    assert(!tablePath.empty());
    const TablePaths paths = TablePathsOfFile(tablePath);
    return JournalPlace{&fileSystem, paths.table + "-journal", paths.folder, {}};
}

namespace {

std::size_t JournalLength(const JournalImage& image)
{
    std::size_t length = JournalHeaderSize + ChecksumSize;
    for (const SavedRange& range : image.ranges)
        length += RangeHeaderSize + range.bytes.size();
    return length;
}

// Hands the journal's bytes to `put` in order, checksum last: `put(data, size)`.
template <typename Put>
void StreamJournal(const JournalImage& image, Put put)
{
    // The length and every range's length must fit their 32-bit words: a journal saves what
    // one change overwrites of two files that never reach 4 GiB.
    assert(JournalLength(image) <= std::numeric_limits<std::uint32_t>::max());
    std::vector<std::uint8_t> head(JournalMagic, JournalMagic + sizeof JournalMagic);
    head.reserve(JournalHeaderSize);
    Put32(head, static_cast<std::uint32_t>(JournalLength(image)));
    Put32(head, static_cast<std::uint32_t>(image.ranges.size()));
    Put64(head, image.tableSize);
    Put64(head, image.indexSize);
    assert(head.size() == JournalHeaderSize);
    std::uint32_t crc = 0xFFFFFFFFu;
    auto add = [&](const std::uint8_t* data, std::size_t size) {
        crc = Crc32Update(crc, data, size);
        put(data, size);
    };
    add(head.data(), head.size());
    for (const SavedRange& range : image.ranges) {
        head.clear();
        head.push_back(range.file == TargetFile::Table ? 0 : 1);
        head.insert(head.end(), 3, 0);
        Put32(head, static_cast<std::uint32_t>(range.bytes.size()));
        Put64(head, range.offset);
        assert(head.size() == RangeHeaderSize);
        add(head.data(), head.size());
        add(range.bytes.data(), range.bytes.size());
    }
    head.clear();
    Put32(head, crc ^ 0xFFFFFFFFu);
    put(head.data(), head.size());
}

} // namespace

std::vector<std::uint8_t> EncodeJournal(const JournalImage& image)
{
    std::vector<std::uint8_t> out;
    out.reserve(JournalLength(image));
    StreamJournal(image, [&out](const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); });
    assert(out.size() == JournalLength(image));
    return out;
}

bool DecodeJournal(const std::vector<std::uint8_t>& bytes, JournalImage& image)
{
    image = JournalImage{};
    if (bytes.size() < JournalHeaderSize + ChecksumSize || std::memcmp(bytes.data(), JournalMagic, sizeof JournalMagic) != 0)
        return false;
    const std::uint8_t* p = bytes.data();
    // The file may go on past the journal with what a longer one before it left.
    const std::uint32_t length = Get32(p + 8);
    if (length > bytes.size() || length < JournalHeaderSize + ChecksumSize)
        return false;
    const std::size_t body = length - ChecksumSize;
    if (Crc32(p, body) != Get32(p + body))
        return false;
    const std::uint32_t count = Get32(p + 12);
    image.tableSize = Get64(p + 16);
    image.indexSize = Get64(p + 24);
    // No table or index file of this format reaches 4 GiB (65535 blocks of at most 32 KiB).
    constexpr std::uint64_t LargestFile = std::uint64_t{1} << 32;
    if (image.tableSize > LargestFile || image.indexSize > LargestFile)
        return false;
    std::size_t at = JournalHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (body - at < RangeHeaderSize)
            return false;
        const std::uint8_t file = p[at];
        const std::uint32_t length = Get32(p + at + 4);
        const std::uint64_t offset = Get64(p + at + 8);
        at += RangeHeaderSize;
        if (file > 1 || body - at < length || offset > LargestFile || length > LargestFile - offset)
            return false;
        SavedRange range;
        range.file = file == 0 ? TargetFile::Table : TargetFile::Index;
        range.offset = offset;
        range.bytes.assign(p + at, p + at + length);
        image.ranges.push_back(std::move(range));
        at += length;
    }
    return at == body;
}

namespace {

// A regular file of this process's user at the journal's name that holds no change, and
// under no other name (a second name elsewhere would receive the journal's bytes while a
// change runs), opened for writing and given the permissions of a new journal; null for
// anything else.
std::unique_ptr<File> AdoptEmptyJournal(const JournalPlace& place)
{
    std::unique_ptr<File> found;
    if (place.fileSystem->open(place.path, OpenFor::ReadingAndWriting, found) != 0)
        return nullptr;
    FileOwnership owner;
    if (found->ownership(owner) != 0 || owner.user != ::geteuid() || owner.links != 1 || !HoldsNoChange(*found))
        return nullptr;
    ShareLikeTable(*found, place.table, Companion::Journal);
    return found;
}

// A new journal file with the table's permissions, replacing whatever stands at the name.
int CreateJournal(const JournalPlace& place, std::unique_ptr<File>& journal)
{
    FileSystem& fs = *place.fileSystem;
    int e = fs.open(place.path, OpenFor::CreatingPrivate, journal);
    if (e == EEXIST) {
        // Left by a change whose journal could not be removed after it was rolled back, or
        // one that no open of this user's can use.
        if (int r = fs.remove(place.path); r != 0 && r != ENOENT)
            return r;
        e = fs.open(place.path, OpenFor::CreatingPrivate, journal);
    }
    if (e == 0)
        ShareLikeTable(*journal, place.table, Companion::Journal);
    return e;
}

} // namespace

Status WriteJournal(const JournalPlace& place, const JournalImage& image, bool keep, WrittenJournal& written)
{
    assert(place.fileSystem && !place.path.empty());
    written = WrittenJournal{};
    FileSystem& fs = *place.fileSystem;
    KeptJournal* kept = keep ? place.kept.get() : nullptr;
    // The kept file's name is on the disk already; any other needs its folder flushed.
    File* journal = kept ? kept->confirm(fs, place.path) : nullptr;
    const bool nameOnDisk = journal != nullptr;
    std::unique_ptr<File> made;
    int e = 0;
    if (!journal) {
        if (kept)
            made = AdoptEmptyJournal(place);
        if (!made)
            e = CreateJournal(place, made);
        if (e != 0)
            return Status::fromSystem(Result::WriteError, e);
        journal = made.get();
    }
    // Written through one buffer of at most ChunkSize bytes rather than as one copy of every
    // saved block: the checksum and length make a journal cut short anywhere fail as before.
    constexpr std::size_t ChunkSize = std::size_t{256} << 10;
    std::vector<std::uint8_t> chunk;
    chunk.reserve(std::min(ChunkSize, JournalLength(image)));
    std::uint64_t at = 0;
    auto writeChunk = [&]() {
        if (e == 0 && !chunk.empty())
            e = journal->write(at, chunk.data(), chunk.size());
        at += chunk.size();
        chunk.clear();
    };
    StreamJournal(image, [&](const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const std::size_t take = std::min(size, ChunkSize - chunk.size());
            chunk.insert(chunk.end(), data, data + take);
            data += take;
            size -= take;
            if (chunk.size() == ChunkSize)
                writeChunk();
        }
    });
    writeChunk();
    // Every byte went out, in order, in whole chunks and one last part.
    assert(e != 0 || at == JournalLength(image));
    if (e == 0)
        e = journal->sync();
    if (e == 0)
        e = journal->stamp(written.identity);
    if (!nameOnDisk) {
        if (e == 0)
            e = fs.syncFolder(place.folder);
        if (e == 0 && kept) {
            kept->keep(std::move(made));
            journal = kept->file();
            if (!journal)
                e = EIO;
        }
    }
    if (e != 0)
        return Status::fromSystem(Result::WriteError, e);
    written.file = journal;
    written.own = std::move(made);
    return Status();
}

int EndJournal(const JournalPlace& place, WrittenJournal& written, bool emptyAfter)
{
    if (!written.file)
        return EBADF;
    File& journal = *written.file;
    // The journal that protected the change must still be the one at its name: one removed
    // or replaced meanwhile may have been rolled back by someone else.
    FileStamp found;
    int e = place.fileSystem->identify(place.path, found);
    if (e == 0 && (found.device != written.identity.device || found.inode != written.identity.inode))
        e = ENOENT;
    if (e != 0)
        return e;
    if (emptyAfter && !written.own) {
        // The emptied journal, flushed, is the commit point: a journal of no bytes holds no
        // change, and the originals it saved are gone from the file the moment the change is.
        // When the cut or its flush fails the change is undone from the image in memory.
        e = journal.truncate(0);
        if (e == 0)
            e = journal.sync();
        return e;
    }
    static_assert(sizeof JournalMagic == JournalMarkSize);
    // Zeroed and flushed in one call, so that no call that can fail lies between the two; when
    // it fails, the mark is written back in case the zeros reached the file, and the journal
    // stays as hot as it was.
    const std::uint8_t zeros[JournalMarkSize] = {};
    e = journal.writeDurably(0, zeros, sizeof zeros);
    if (e != 0) {
        // Not known to be on the disk: the journal stays hot, for the undo or the next opener.
        if (journal.write(0, JournalMagic, sizeof JournalMagic) == 0)
            journal.sync();
        return e;
    }
    // Past the commit point: what follows only tidies, and its failure changes nothing.
    if (written.own) {
        place.fileSystem->remove(place.path);
    } else {
        FileStamp stamp;
        if (journal.stamp(stamp) == 0 && stamp.size > KeptJournalLimit)
            journal.truncate(0);
    }
    return 0;
}

void DropJournal(const JournalPlace& place)
{
    if (place.kept)
        place.kept->forget();
    place.fileSystem->remove(place.path);
}

Status RemoveJournal(const JournalPlace& place)
{
    if (place.kept)
        place.kept->forget();
    if (int e = place.fileSystem->remove(place.path); e != 0 && e != ENOENT)
        return Status::fromSystem(Result::WriteError, e);
    if (int e = place.fileSystem->syncFolder(place.folder))
        return Status::fromSystem(Result::WriteError, e);
    return Status();
}

Status RestoreFromJournal(const JournalImage& image, File& tableFile, File* indexFile)
{
    auto failed = [](int e) { return Status::fromSystem(Result::WriteError, e); };
    // The saved bytes are those on the disk, and go back as they are.
    File& table = tableFile.stored();
    File* index = indexFile ? &indexFile->stored() : nullptr;
    for (const SavedRange& range : image.ranges) {
        File* file = range.file == TargetFile::Table ? &table : index;
        if (!file || range.bytes.empty())
            continue;
        if (int e = file->write(range.offset, range.bytes.data(), range.bytes.size()))
            return failed(e);
    }
    if (int e = table.truncate(image.tableSize))
        return failed(e);
    if (index) {
        if (int e = index->truncate(image.indexSize))
            return failed(e);
    }
    if (int e = table.sync())
        return failed(e);
    if (index) {
        if (int e = index->sync())
            return failed(e);
    }
    return Status();
}

Status RecoverJournal(const JournalPlace& place, File& table, File* index, Recovery& outcome,
                      const std::function<bool(const JournalImage&)>& mayRollBack)
{
    assert(place.fileSystem && !place.path.empty());
    outcome = Recovery::NoJournal;
    auto unfinished = [&place](int e) {
        return Status::fromSystem(Result::UnfinishedChange, e).addDetail("File: " + place.path);
    };
    FileSystem& fs = *place.fileSystem;
    // Asked of the table file: a removed journal that the client still serves cannot even
    // tell its own file system.
    const bool shared = table.onSharedFileSystem();
    auto gone = [shared](int e) { return shared && (e == ENOENT || e == ESTALE); };
    std::unique_ptr<File> journal;
    // On a shared folder it is opened for writing where it may be, so that the client can be
    // made to forget it.
    int e = shared ? fs.open(place.path, OpenFor::ReadingAndWriting, journal) : EACCES;
    if (e == EACCES || e == EPERM || e == EROFS)
        e = fs.open(place.path, OpenFor::Reading, journal);
    if (e == ENOENT)
        return Status();
    FileStamp stamp;
    // On a local disk a journal that holds no change (one kept between changes, empty or
    // ended by its commit point) is no journal, whoever owns it: only its mark is read, and
    // that can only make it count as nothing. On a shared folder it is read past the client's
    // caches below.
    if (e == 0 && !shared && HoldsNoChange(*journal))
        return Status();
    // Whose journal it is decides before a byte of it is read.
    FileOwnership journalOwner;
    if (e == 0)
        e = journal->ownership(journalOwner);
    if (gone(e)) {
        outcome = Recovery::Stale;
        return Status();
    }
    if (e != 0)
        return unfinished(e);
    FileOwnership tableOwner;
    if (int t = table.ownership(tableOwner))
        return unfinished(t);
    if (std::string why = JournalDistrust(journalOwner, tableOwner); !why.empty()) {
        // One ended by its commit point is none, whoever left it (its removal may not have
        // reached a shared folder's server): only its mark is read, past the client's caches.
        if (shared && journal->dropClientCaches() != ENOENT && HoldsNoChange(*journal))
            return Status();
        return Status(Result::UntrustedJournal).addDetail("File: " + place.path).addDetail(std::move(why));
    }
    if (shared)
        e = journal->dropClientCaches();
    if (e == ENOTSUP)
        e = 0;
    if (e == 0)
        e = journal->stamp(stamp);
    if (e == 0 && stamp.size == 0)
        return Status();
    JournalImage image;
    bool intact = false;
    bool ended = false;
    if (e == 0 && stamp.size <= LargestJournal) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stamp.size));
        std::size_t done = 0;
        e = journal->read(0, bytes.data(), bytes.size(), done);
        bytes.resize(done);
        ended = e == 0 && bytes.size() >= JournalMarkSize
                && std::all_of(bytes.begin(), bytes.begin() + JournalMarkSize, [](std::uint8_t b) { return b == 0; });
        intact = e == 0 && !ended && DecodeJournal(bytes, image);
    }
    // Ended by its commit point, and left by a removal that did not reach the disk.
    if (ended)
        return Status();
    if (gone(e)) {
        // What the name showed is no longer on the server.
        outcome = Recovery::Stale;
        return Status();
    }
    if (e != 0)
        return unfinished(e);
    journal.reset();
    if (intact && mayRollBack && !mayRollBack(image)) {
        outcome = Recovery::Stale;
        return Status();
    }
    if (intact) {
        if (Status s = RestoreFromJournal(image, table, index); !s.ok())
            return unfinished(s.nativeCode());
    }
    if (Status s = RemoveJournal(place); !s.ok())
        return unfinished(s.nativeCode());
    outcome = intact ? Recovery::RolledBack : Recovery::Discarded;
    return Status();
}

} // namespace velkaro::storage
