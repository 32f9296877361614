// A simulated disk for power-loss tests: the engine's FileSystem over one folder of files held
// in memory, keeping apart what the running program sees from what a power cut would leave.
//
// Per file it keeps the durable bytes and size (as of the file's last File::sync) and the
// writes and size changes made since; per folder the durable names (as of its last
// syncFolder), each naming a file. A killed process loses nothing the system holds; a machine
// that loses power loses what was not flushed, except that the system may have written any
// of it back before the cut, in any order, page by page (a write longer than a page can be
// torn). possibleDisks() lists every state the disk can be in at the next boot.
//
// One process only: locks are always granted.
#pragma once

#include "data/storage/file_io.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace velkaro::storage::testing {

// The files of the folder by name.
using DiskImage = std::map<std::string, std::vector<std::uint8_t>>;

// One change call as the disk saw it, for enumerating crash states (crash_states.h).
struct FileOperation {
    enum class Kind { Create, Write, WriteDurably, Truncate, Sync, Remove, Rename, SyncFolder };
    Kind kind = Kind::Write;
    std::string name;       // the file's name when the call was made (none for SyncFolder)
    std::uint64_t file = 0; // which file (its inode number)
    std::uint64_t offset = 0; // where a write starts; a truncation's new size
    std::vector<std::uint8_t> bytes;
    std::string newName; // a renamed file's new name
};

// The files on the disk when a trace started (all flushed) and the change calls made since.
struct FileTrace {
    std::map<std::string, std::uint64_t> names;                   // name -> inode
    std::map<std::uint64_t, std::vector<std::uint8_t>> contents; // inode -> bytes
    std::vector<FileOperation> operations;
};

class PowerCutFileSystem final : public FileSystem {
public:
    // `folder` is the path of the one folder (every file lives directly in it); `durable` the
    // files on the disk at the start, all flushed.
    PowerCutFileSystem(std::string folder, const DiskImage& durable);
    ~PowerCutFileSystem() override;
    PowerCutFileSystem(const PowerCutFileSystem&) = delete;
    PowerCutFileSystem& operator=(const PowerCutFileSystem&) = delete;

    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    // Counts change calls anew from now; after `calls` more of them the power goes: that call
    // and every later one fail with EIO and change nothing. Negative: the power stays on.
    // Change calls: writes, flushes, size changes, creating and removing files, folder flushes.
    void cutPowerAfter(long calls);
    long changeCalls() const { return static_cast<long>(calls_.size()); }
    // The change calls made since cutPowerAfter, each in words ("sync Robe.db").
    const std::vector<std::string>& callsMade() const { return calls_; }
    bool powerIsOff() const { return off_; }

    // Pretends flushes were done: File::sync of files of this name, or every syncFolder,
    // answers success and makes nothing durable. Shows that a test notices a missing flush.
    void ignoreSyncsOf(const std::string& name) { syncsIgnored_.insert(name); }
    void ignoreFolderSyncs() { folderSyncsIgnored_ = true; }
    // Durable writes are written as plain ones, left for a later flush.
    void ignoreDurableWrites() { durableWritesIgnored_ = true; }

    // Files say they live on a shared folder (as a network file system's do).
    void actShared(bool shared) { shared_ = shared; }

    // Settles the disk and records every change call from now on, with its bytes.
    void startTrace();
    const FileTrace& trace() const { return trace_; }

    // What the running program sees.
    DiskImage present() const;
    // Everything written reaches the disk, as on a machine left running long enough.
    void settle();

    // Every state the disk can be in at the next boot after a cut now: each name created or
    // removed since the last folder flush there or not, and for each file it then names, any
    // of the pages written and the size changes made since the file's last flush on the disk
    // or not (when a file has more than four of them pending, those made first). Each state
    // once.
    std::vector<DiskImage> possibleDisks() const;

    int open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file) override;
    int resolve(const std::string& path, std::string& resolved) override;
    int exists(const std::string& path) override;
    int canWrite(const std::string& path) override;
    int list(const std::string& folder, std::vector<std::string>& names) override;
    int remove(const std::string& path) override;
    int renameNew(const std::string& from, const std::string& to) override;
    int syncFolder(const std::string& folder) override;

private:
    struct Inode;
    class SimulatedFile;
    // 0 when a change call may go on (it is logged as `what`), EIO once the power is off.
    int takeChangeCall(std::string what);
    // Empty when the path is not a file of the folder.
    std::string nameOf(const std::string& path) const;
    void keepPendingShort(Inode& inode);

    std::string folder_;
    std::map<std::string, std::shared_ptr<Inode>> names_;        // as the program sees them
    std::map<std::string, std::shared_ptr<Inode>> durableNames_; // as the disk holds them
    std::set<std::string> syncsIgnored_;
    bool folderSyncsIgnored_ = false;
    bool durableWritesIgnored_ = false;
    long budget_ = -1;
    std::vector<std::string> calls_;
    bool off_ = false;
    std::uint64_t nextInode_ = 1;
    std::int64_t clock_ = 0;
    bool shared_ = false;
    bool tracing_ = false;
    FileTrace trace_;
    // Records one change call while a trace runs.
    void traced(FileOperation operation);
};

} // namespace velkaro::storage::testing
