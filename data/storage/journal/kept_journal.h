// The journal file an open keeps between its changes on a local disk, so that only its first
// change flushes the journal's folder (rollback_journal.h). A change's commit point ends the
// journal (zeroes its magic) instead of removing it, and the next change writes its journal
// into the same file, whose name this open knows to be on the disk: it made the file and
// flushed the folder after, or found a journal of this user's holding no change there and
// flushed the folder once.
//
// Before each use, under the table write lock, the file at the journal's name is opened (never
// through a link) and must be the very file kept (device and inode), regular and holding no change. When
// it is not (another open replaced or removed it, something else was put there), the change
// makes its journal as a first change does. The kept file stays open, so that its inode cannot
// be freed and given to a new file that would then pass for it.
//
// Not used on a shared folder, whose client caches make such checks untrustworthy: there every
// change creates, flushes, ends and removes its journal.
#pragma once

#include "data/storage/file_io.h"

#include <memory>
#include <string>

namespace velkaro::storage {

class KeptJournal {
public:
    // With the table write lock held: the kept file when the name at `path` still shows it
    // and it holds no change; else null, and nothing is kept any more.
    File* confirm(FileSystem& fileSystem, const std::string& path);
    // `journal` was made or adopted at the journal's name, written and flushed, and its folder
    // flushed: the file to use from now on.
    void keep(std::unique_ptr<File> journal);
    // The file kept, if any (the one the change under way writes its journal into).
    File* file() const { return file_.get(); }
    void forget() { file_.reset(); }

    // When the open closes: removes the kept journal, if the name still shows it ended and
    // this open can take the table write lock on `table` without waiting (another open may be
    // about to write into it). Otherwise it is left: a journal holding no change is none.
    void close(FileSystem& fileSystem, const std::string& path, File& table);

private:
    // Whether the file open as `found` is the kept one, and holds no change.
    bool isKept(File& found);

    std::unique_ptr<File> file_;
    FileStamp identity_;
};

} // namespace velkaro::storage
