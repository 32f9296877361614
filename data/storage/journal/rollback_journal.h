// The rollback journal that makes every change of a table all or nothing across its table
// file (.db) and its primary index file (.px).
//
// Name: the table file's name with "-journal" appended, in the same folder
// ("Robe.db" -> "Robe.db-journal"). A journal that holds no change is no journal: one of zero
// length, or one whose first 8 bytes (the magic) are zero, as its commit point leaves it. It
// is never rolled back, reported or refused, whoever owns it.
//
// Protocol (ChangeWriter::commit, always under the table write lock):
//   1. the original bytes of every block and header range the change overwrites, the bytes a
//      size change would cut off, and the original sizes of both files go into the journal,
//      which is written whole and flushed. Its name must be on the disk before the first byte
//      of the table changes: the first change of an open makes the file (or takes one of this
//      user's that holds no change) and flushes the folder after; a later change writes into
//      the same file, which it finds under the same name holding no change, and needs no
//      folder flush (kept_journal.h);
//   2. the change is written in place and the table file is flushed (the index file is
//      derived from it and checked at every open that can write);
//   3. the commit point: the journal's magic is overwritten with zeros and the journal is
//      flushed, before the change is reported done. The journal keeps its size and bytes (on
//      a local disk the next change writes its journal over them; the file is cut to zero
//      only when it has grown past KeptJournalLimit), so the flush is one of data in place.
//      On a shared folder the journal is then removed, unflushed: the zeroed magic on the
//      server's disk is the commit, and a journal the removal did not reach holds no change.
//   Why the mark and not a cut or a removal made durable: a journal that is cut to zero and
//   flushed frees its blocks, so its flush commits the file system's own journal, and the next
//   change allocates them again and flushes that too (twice the metadata work per change); a
//   removal needs the folder flushed, which a shared folder's client does not reliably carry
//   to the server, while every one of them carries a file's flush. Zeroing 8 bytes and
//   flushing them changes no size and no name: the cheapest flush there is, and the same on
//   every disk. Should the journal no longer be the one at its name at the commit point
//   (someone removed or replaced it, so it may have been rolled back), the change fails.
// An open that kept the journal removes it when it closes, if no change can be under way
// then (KeptJournal::close).
// On a shared folder, whose client caches make the kept file's identity untrustworthy, every
// change makes a new journal and flushes its folder in step 1.
// A rollback removes the journal and then flushes the folder (RemoveJournal).
// A journal found later with a change in it is "hot": the change it saved was not committed.
// Whoever first takes the table write lock and may write the files rolls it back (writes the
// saved bytes back, restores both sizes, flushes both files, then removes the journal).
// Rolling back twice is harmless, so a crash during a rollback is recovered by the next one.
// A journal that is cut short or garbled (a crash while it was being written, before its
// flush) fails its length or checksum: the change it belonged to never touched the table, so
// it is simply removed. A journal is the first `length` bytes of its file: what follows is
// left from a longer one before it and is never read.
//
// Layout (little-endian):
//   0x00  8  magic "VLKJRNL1"
//   0x08  4  u32 length of the whole journal in bytes, checksum included (the file may be longer)
//   0x0C  4  u32 number of saved ranges
//   0x10  8  u64 size of the table file before the change
//   0x18  8  u64 size of the index file before the change
//   0x20     saved ranges, one after another:
//              0  1  file: 0 table file, 1 index file
//              1  3  zero
//              4  4  u32 length n
//              8  8  u64 offset
//             16  n  the original bytes
//   end-4 4  u32 CRC-32 (IEEE) of every byte before it
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/journal/kept_journal.h"
#include "data/storage/status.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velkaro::storage {

enum class TargetFile { Table, Index };

struct SavedRange {
    TargetFile file = TargetFile::Table;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

struct JournalImage {
    std::uint64_t tableSize = 0;
    std::uint64_t indexSize = 0;
    std::vector<SavedRange> ranges;
};

// Where a table's journal lives, and whose permissions it gets (companion_permissions.h).
struct JournalPlace {
    FileSystem* fileSystem = nullptr;
    std::string path;   // "<table file>-journal"
    std::string folder; // the folder holding the table and its journal
    FileOwnership table; // the table file's, as the open found it
    // The journal file the open of this place keeps between its changes (kept_journal.h).
    std::unique_ptr<KeptJournal> kept = std::make_unique<KeptJournal>();
};

// `tablePath` is the real table file (not a link to it), whose name is final.
JournalPlace JournalPlaceFor(FileSystem& fileSystem, const std::string& tablePath);

std::vector<std::uint8_t> EncodeJournal(const JournalImage& image);
// False when the bytes are not a complete, intact journal.
bool DecodeJournal(const std::vector<std::uint8_t>& bytes, JournalImage& image);

// The steps below fail with WriteError and the errno of the failed call; they name no file.

// A local journal file kept past this length is cut to zero after its commit point.
inline constexpr std::uint64_t KeptJournalLimit = std::uint64_t{1} << 20;

// The journal file one change wrote in step 1, held until its commit point.
struct WrittenJournal {
    File* file = nullptr;      // the place's kept file, or `own`
    std::unique_ptr<File> own; // on a shared folder, the journal made for this change alone
    FileStamp identity;        // which file it is (device and inode)
};

// Writes and flushes the journal (step 1). With `keep` (a local disk), into the file the place
// keeps when that is still there and holds no change, else into a new one (or one of this
// user's found at the name that holds no change), with the table's permissions, which is
// flushed with its folder and kept for the next change. Without, always a new one, flushed
// with its folder. Whatever else stands at the name (a journal left from before) is replaced.
// `written` gets the file written, for EndJournal.
Status WriteJournal(const JournalPlace& place, const JournalImage& image, bool keep, WrittenJournal& written);
// The commit point (step 3): zeroes the magic of the journal that step 1 wrote and flushes it,
// after checking that the name still shows that journal (ENOENT when it does not); on a shared
// folder it is then removed. 0 or the errno of the failed call; when it fails, the magic is
// written back, so that the journal is as hot as before. With `emptyAfter`, a kept journal is
// instead cut to zero and flushed, which is then the commit point, so that the originals it
// saved never outlive the change in the file (a change whose originals are secret: those of a
// table about to be protected, or blocks under a password being replaced); when that fails,
// the caller undoes the change from its image in memory.
int EndJournal(const JournalPlace& place, WrittenJournal& written, bool emptyAfter = false);
// Removes a journal whose writing failed, without flushing (it never protected a write).
void DropJournal(const JournalPlace& place);
// Removes the journal and flushes its folder, which ends a rollback.
Status RemoveJournal(const JournalPlace& place);

// Puts the saved bytes back and restores both sizes, then flushes both files (`index` may be
// null when the table has no index file now). Does not remove the journal.
Status RestoreFromJournal(const JournalImage& image, File& table, File* index);

// Stale: what the name shows is not the hot journal it seems (see RecoverJournal); nothing
// was touched.
enum class Recovery { NoJournal, Discarded, RolledBack, Stale };

// With the table write lock held and both files open for writing: rolls back a hot journal
// and removes it, or removes a damaged one; one that holds no change is no journal and stays. When the rollback could not be finished, the
// journal stays in place and the answer is UnfinishedChange with the errno of the failed
// call, its detail naming the journal file. A journal that is not to be trusted
// (journal_trust.h) is left as it is: UntrustedJournal, naming it and saying why.
//
// On a shared folder the client can go on serving a removed journal, even one removed long
// ago, under its name: the journal is then read past the client's caches, and one that the
// server says is gone, or that `mayRollBack` refuses (the commit token shows that the state it
// saved was committed and replaced since), is left alone as Stale; whoever called it decides
// whether to look again.
Status RecoverJournal(const JournalPlace& place, File& table, File* index, Recovery& outcome,
                      const std::function<bool(const JournalImage&)>& mayRollBack = {});

} // namespace velkaro::storage
