/*
 * Simulates a folder of files in memory, together with what a disk may still hold of it when the
 * power fails. File contents and folder names each exist twice: as the running program sees them,
 * and as they are certain to be on disk. Changes go to the first at once and reach the second
 * through a sync of the file or of the folder. Changing calls first pass a shared counter that can
 * cut the power, after which file access fails with EIO. From the difference between the two
 * versions the possible disks are worked out, and each can be given to the constructor to start
 * again from it.
 */
#include "power_cut_file_system.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velkaro::storage::testing {

// One file's data, reached through names and through open files (a removed file stays
// readable through a file still open on it, as on a real system).
struct PowerCutFileSystem::Inode {
    // A write or a size change since the last flush of the file.
    struct Pending {
        // Tells the two kinds of change apart: when set, `offset` is a file size and `bytes` is
        // unused; otherwise `bytes` are written at `offset`.
        bool truncate = false;
        std::uint64_t offset = 0; // the new size, for a size change
        std::vector<std::uint8_t> bytes;

        void applyTo(std::vector<std::uint8_t>& data) const
        {
            if (truncate) {
                data.resize(static_cast<std::size_t>(offset));
                return;
            }
            // A write inside the file leaves its size alone, and one past the end fills the gap
            // with zeros: 3 bytes at offset 5 of a 2-byte file make it 8 bytes long, with bytes 2
            // to 4 zero.
            const std::size_t end = static_cast<std::size_t>(offset) + bytes.size();
            if (data.size() < end)
                data.resize(end);
            std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
        }
    };

    // Identifies the file in stamps and in the trace. It stays the same when the file is renamed,
    // and a file made anew under an old name gets a new one.
    std::uint64_t number = 0;
    // A tick of the file system's change clock, not a time of day.
    std::int64_t modified = 0;
    std::vector<std::uint8_t> present;
    std::vector<std::uint8_t> durable;
    // Oldest first. The order matters, since a later change may overwrite or cut off an earlier
    // one.
    std::vector<Pending> pending;

    // Makes a change visible to readers at once and queues it as not yet on disk. `now` becomes
    // the file's modification stamp.
    void change(Pending change, std::int64_t now)
    {
        // Has to come before the change is moved into the queue below, which empties it.
        change.applyTo(present);
        modified = now;
        if (change.truncate) {
            pending.push_back(std::move(change));
        } else {
            // A write reaches the disk page by page, so a longer one can be torn by a cut.
            constexpr std::uint64_t PageSize = 4096;
            // Pieces end at multiples of 4096 in the file, not in the buffer: 5000 bytes at offset
            // 4000 become 96 bytes at 4000, 4096 at 4096 and 808 at 8192. After a cut each piece
            // can be there or missing on its own.
            for (std::size_t done = 0; done < change.bytes.size();) {
                const std::uint64_t at = change.offset + done;
                const std::size_t length = static_cast<std::size_t>(
                    std::min<std::uint64_t>(change.bytes.size() - done, PageSize - at % PageSize));
                const auto from = change.bytes.begin() + static_cast<std::ptrdiff_t>(done);
                pending.push_back(Pending{false, at, std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(length))});
                done += length;
            }
        }
        // The system writes dirty data back in time by itself: a file flushed seldom (the
        // index, say) keeps only its latest writes pending, so that long runs stay small.
        constexpr std::size_t MostPending = 64;
        // The oldest change goes first, so the durable bytes take the changes in the order they
        // were made. One long write can pass the limit by itself: 300000 bytes at offset 0 are 74
        // pieces, and the first 10 become durable at once.
        while (pending.size() > MostPending) {
            pending.front().applyTo(durable);
            pending.erase(pending.begin());
        }
    }

    void flush()
    {
        // The visible bytes already contain the queued changes, so they are copied whole. The
        // queue must be emptied with it, or old writes would be applied once more over the flushed
        // bytes.
        durable = present;
        pending.clear();
    }

    // What the disk can hold of the file after a cut: its durable bytes with any of the
    // pending changes applied in the order they were made (with more than a few pending,
    // only those made first, which keeps the number of states small).
    std::vector<std::vector<std::uint8_t>> contentsAfterCut() const
    {
        // Up to four pending changes give every subset, at most 16. From five on there is one
        // choice for each count of first changes kept, 0 to n: 5 pending give 6 choices and 64
        // give 65, where subsets would double with each change.
        constexpr std::size_t MostForEveryChoice = 4;
        std::vector<std::vector<bool>> choices;
        const std::size_t n = pending.size();
        if (n <= MostForEveryChoice) {
            // Bit i of the mask says whether change i reached the disk. With three pending, mask 5
            // (binary 101) keeps the first and the third and loses the second. With none pending,
            // mask 0 still gives one choice, the durable bytes, so the result is never empty,
            // which `possibleDisks` relies on.
            for (std::size_t mask = 0; mask < (std::size_t{1} << n); ++mask) {
                std::vector<bool> taken(n);
                for (std::size_t i = 0; i < n; ++i)
                    taken[i] = (mask >> i) & 1u;
                choices.push_back(std::move(taken));
            }
        } else {
            for (std::size_t first = 0; first <= n; ++first) {
                std::vector<bool> taken(n, false);
                std::fill(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(first), true);
                choices.push_back(std::move(taken));
            }
        }
        std::vector<std::vector<std::uint8_t>> result;
        for (const std::vector<bool>& taken : choices) {
            std::vector<std::uint8_t> data = durable;
            for (std::size_t i = 0; i < n; ++i) {
                if (taken[i])
                    pending[i].applyTo(data);
            }
            // Different choices can leave the same bytes, for example when a write repeats what
            // was there. Each content is kept once, because the contents of all files are
            // multiplied with each other later.
            if (std::find(result.begin(), result.end(), data) == result.end())
                result.push_back(std::move(data));
        }
        return result;
    }
};

// An open file. It shares ownership of the data, so it goes on working after its name is removed
// or renamed, but it refers to the file system, which must outlive it. `name_` stays the name it
// was opened under, also after a rename, and descriptions, the trace and the ignored syncs go by
// that name.
class PowerCutFileSystem::SimulatedFile final : public File {
public:
    SimulatedFile(PowerCutFileSystem& disk, std::shared_ptr<Inode> inode, std::string name, bool writable)
        : disk_(disk), inode_(std::move(inode)), name_(std::move(name)), writable_(writable) {}

    int read(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& done) override
    {
        // Set before the power is checked, so a failed read reports no bytes.
        done = 0;
        if (disk_.off_)
            return EIO;
        const std::vector<std::uint8_t>& data = inode_->present;
        // A read over the end is cut short, and one at or past the end succeeds with 0 bytes: 8
        // bytes asked for at offset 6 of a 10-byte file give 4. Reads do not count towards the
        // power cut.
        if (offset < data.size()) {
            done = std::min<std::size_t>(length, data.size() - static_cast<std::size_t>(offset));
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), done, static_cast<std::uint8_t*>(buffer));
        }
        return 0;
    }

    int write(std::uint64_t offset, const void* buffer, std::size_t length) override
    {
        // Checked before the call is counted, so a write to a file opened for reading uses up none
        // of the calls left before the cut.
        if (!writable_)
            return EBADF;
        if (int e = disk_.takeChangeCall("write " + name_ + " " + std::to_string(length) + " bytes at "
                                         + std::to_string(offset)))
            return e;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        // The trace takes the write whole; it is split into pages just for the pending changes.
        disk_.traced({FileOperation::Kind::Write, name_, inode_->number, offset, std::vector<std::uint8_t>(bytes, bytes + length)});
        inode_->change(Inode::Pending{false, offset, std::vector<std::uint8_t>(bytes, bytes + length)}, ++disk_.clock_);
        return 0;
    }

    int sync() override
    {
        if (int e = disk_.takeChangeCall("sync " + name_))
            return e;
        // An ignored sync acts like a disk that reports a flush it has not done: the call counts
        // and succeeds, but the writes stay pending and the trace shows no sync.
        if (!disk_.syncsIgnored_.count(name_))
            disk_.traced({FileOperation::Kind::Sync, name_, inode_->number, 0, {}});
        if (!disk_.syncsIgnored_.count(name_))
            inode_->flush();
        return 0;
    }

    // Written and flushed at once: no cut falls between the two.
    int writeDurably(std::uint64_t offset, const void* buffer, std::size_t length) override
    {
        if (!writable_)
            return EBADF;
        if (int e = disk_.takeChangeCall("write durably " + name_ + " " + std::to_string(length) + " bytes at "
                                         + std::to_string(offset)))
            return e;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        const Inode::Pending write{false, offset, std::vector<std::uint8_t>(bytes, bytes + length)};
        // When ignored, this is an ordinary write: traced as one and left pending, so a cut can
        // lose it although the caller was told it is durable.
        const bool ignored = disk_.syncsIgnored_.count(name_) || disk_.durableWritesIgnored_;
        disk_.traced({ignored ? FileOperation::Kind::Write : FileOperation::Kind::WriteDurably, name_, inode_->number,
                      offset, write.bytes});
        if (ignored) {
            inode_->change(write, ++disk_.clock_);
            return 0;
        }
        // Bypasses the pending changes and does not flush them: earlier writes to the same file
        // can still be lost after this one is safely on disk.
        write.applyTo(inode_->present);
        write.applyTo(inode_->durable);
        inode_->modified = ++disk_.clock_;
        return 0;
    }

    // The clock moves on by one with each change to a file, so a stamp shows a change even when
    // the size stays the same. Whole ticks are enough, and the nanoseconds stay 0.
    int stamp(FileStamp& stamp) override
    {
        if (disk_.off_)
            return EIO;
        stamp.size = inode_->present.size();
        stamp.modifiedSeconds = inode_->modified;
        stamp.modifiedNanoseconds = 0;
        stamp.inode = inode_->number;
        return 0;
    }

    int truncate(std::uint64_t size) override
    {
        if (!writable_)
            return EBADF;
        if (int e = disk_.takeChangeCall("truncate " + name_ + " to " + std::to_string(size)))
            return e;
        disk_.traced({FileOperation::Kind::Truncate, name_, inode_->number, size, {}});
        inode_->change(Inode::Pending{true, size, {}}, ++disk_.clock_);
        return 0;
    }

    int lock(LockKind kind, std::uint64_t, std::uint64_t, bool) override
    {
        // Locks are granted without looking at kind, range or other holders, so this cannot test
        // opens that compete. Unlocking succeeds even after the cut, unlike taking a lock.
        return disk_.off_ && kind != LockKind::Unlock ? EIO : 0;
    }

    // Owners and permissions are not part of what a power cut can lose: every file is this
    // process's own, and changing its group or mode is accepted and forgotten.
    int ownership(FileOwnership& ownership) override
    {
        ownership = {static_cast<std::uint32_t>(::geteuid()), static_cast<std::uint32_t>(::getegid()), 0644};
        return 0;
    }
    int changeGroup(std::uint32_t) override { return 0; }
    int changeMode(std::uint32_t) override { return 0; }
    bool onSharedFileSystem() const override { return disk_.shared_; }

private:
    PowerCutFileSystem& disk_;
    std::shared_ptr<Inode> inode_;
    std::string name_;
    bool writable_;
};

PowerCutFileSystem::PowerCutFileSystem(std::string folder, const DiskImage& durable)
    : folder_(std::move(folder))
{
    for (const auto& [name, bytes] : durable) {
        auto inode = std::make_shared<Inode>();
        inode->number = nextInode_++;
        inode->present = bytes;
        inode->durable = bytes;
        // Both name tables get the same object, not two equal ones. `possibleDisks` compares these
        // pointers, and this is what makes a name count as settled at the start.
        names_[name] = inode;
        durableNames_[name] = inode;
    }
}

PowerCutFileSystem::~PowerCutFileSystem() = default;

// Lets the given number of changing calls succeed and fails the one after them: 0 cuts at the very
// next call, a negative number never. The list of calls starts empty again, but power that is
// already off stays off.
void PowerCutFileSystem::cutPowerAfter(long calls)
{
    budget_ = calls;
    calls_.clear();
}

// Changing calls go through here before they touch anything, so the call at which the power fails
// has no effect and is not listed. Its partial effects show with a budget one higher, where it
// succeeds and its change is still pending. Calls that fail later for another reason, such as a
// name already taken, are counted too.
int PowerCutFileSystem::takeChangeCall(std::string what)
{
    if (off_)
        return EIO;
    if (budget_ == 0) {
        off_ = true;
        return EIO;
    }
    if (budget_ > 0)
        --budget_;
    calls_.push_back(std::move(what));
    return 0;
}

// Gives the bare name of a path directly inside the simulated folder, and an empty string for
// anything else: with the folder "/d", "/d/a" gives "a", while "/d", "/d/", "/d/a/b" and "/e/a"
// give nothing.
std::string PowerCutFileSystem::nameOf(const std::string& path) const
{
    const std::string prefix = folder_ + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return {};
    std::string name = path.substr(prefix.size());
    return name.find('/') == std::string::npos ? name : std::string();
}

void PowerCutFileSystem::startTrace()
{
    // Everything is made durable first, so the recorded starting contents are also what the disk
    // holds, and no change from before the trace is still pending in it.
    settle();
    trace_ = FileTrace{};
    // Contents are kept by file number and names point to numbers, so the operations, which carry
    // the number, can be followed across renames.
    for (const auto& [name, inode] : names_) {
        trace_.names[name] = inode->number;
        trace_.contents[inode->number] = inode->present;
    }
    tracing_ = true;
}

void PowerCutFileSystem::traced(FileOperation operation)
{
    if (tracing_)
        trace_.operations.push_back(std::move(operation));
}

DiskImage PowerCutFileSystem::present() const
{
    DiskImage image;
    for (const auto& [name, inode] : names_)
        image[name] = inode->present;
    return image;
}

// Makes the present state the one certain disk. A removed file that is still open is not flushed,
// but no name leads to it on the disk any more.
void PowerCutFileSystem::settle()
{
    for (auto& [name, inode] : names_)
        inode->flush();
    durableNames_ = names_;
}

// Lists each folder state that a cut at this moment could leave, without changing anything. Two
// things vary independently: which unsynced name changes reached the disk, and which pending
// changes each file kept.
std::vector<DiskImage> PowerCutFileSystem::possibleDisks() const
{
    std::set<std::string> all;
    for (const auto& entry : names_)
        all.insert(entry.first);
    for (const auto& entry : durableNames_)
        all.insert(entry.first);
    auto find = [](const std::map<std::string, std::shared_ptr<Inode>>& names, const std::string& name) {
        auto it = names.find(name);
        return it == names.end() ? nullptr : it->second.get();
    };
    std::vector<std::string> undecided;
    for (const std::string& name : all) {
        // Compares the files themselves, not their contents: a name removed and created again is
        // undecided between the old file and the new one.
        if (find(names_, name) != find(durableNames_, name))
            undecided.push_back(name);
    }

    std::set<DiskImage> seen;
    std::vector<DiskImage> result;
    // A rename leaves two undecided names, which are decided separately. For a renamed to b, mask
    // 0 leaves just a, 1 neither, 2 both and 3 just b, so a rename not followed by a folder sync
    // can even lose the file.
    for (std::size_t mask = 0; mask < (std::size_t{1} << undecided.size()); ++mask) {
        // The folder as the disk holds it with this choice of undecided names.
        std::vector<std::pair<std::string, const Inode*>> entries;
        for (const std::string& name : all) {
            const auto place = std::find(undecided.begin(), undecided.end(), name);
            const bool takePresent = place != undecided.end() && ((mask >> (place - undecided.begin())) & 1u);
            if (const Inode* inode = find(takePresent ? names_ : durableNames_, name))
                entries.emplace_back(name, inode);
        }
        // Every combination of what each file kept.
        std::vector<std::vector<std::vector<std::uint8_t>>> contents;
        for (const auto& entry : entries)
            contents.push_back(entry.second->contentsAfterCut());
        // Counts like an odometer whose first wheel turns fastest: `pick[i]` is the content chosen
        // for file i. Two files with 2 and 3 contents give 6 images, and two files with 16 each
        // already 256.
        std::vector<std::size_t> pick(entries.size(), 0);
        for (;;) {
            DiskImage image;
            for (std::size_t i = 0; i < entries.size(); ++i)
                image[entries[i].first] = contents[i][pick[i]];
            if (seen.insert(image).second)
                result.push_back(std::move(image));
            std::size_t i = 0;
            // A wheel that reaches its number of contents goes back to 0 and carries to the next
            // one. When the last has carried, or there are no files at all, every combination has
            // been taken; an empty folder gives one empty image.
            while (i < pick.size() && ++pick[i] == contents[i].size())
                pick[i++] = 0;
            if (i == pick.size())
                break;
        }
    }
    return result;
}

int PowerCutFileSystem::open(const std::string& path, OpenFor purpose, std::unique_ptr<File>& file)
{
    const std::string name = nameOf(path);
    if (purpose == OpenFor::CreatingNew || purpose == OpenFor::CreatingPrivate) {
        // Creating counts as a change even when it then fails because the name exists. Opening an
        // existing file, below, does not count.
        if (int e = takeChangeCall("create " + name))
            return e;
        if (name.empty())
            return path == folder_ ? EEXIST : ENOENT;
        if (names_.count(name))
            return EEXIST;
        auto inode = std::make_shared<Inode>();
        inode->number = nextInode_++;
        inode->modified = ++clock_;
        // Entered among the present names alone: until the folder is synced a cut can lose the new
        // file, even when its contents were synced.
        names_[name] = inode;
        traced({FileOperation::Kind::Create, name, inode->number, 0, {}});
        file = std::make_unique<SimulatedFile>(*this, inode, name, true);
        return 0;
    }
    if (off_)
        return EIO;
    if (name.empty())
        return path == folder_ ? EISDIR : ENOENT;
    auto it = names_.find(name);
    if (it == names_.end())
        return ENOENT;
    file = std::make_unique<SimulatedFile>(*this, it->second, name, purpose == OpenFor::ReadingAndWriting);
    return 0;
}

int PowerCutFileSystem::resolve(const std::string& path, std::string& resolved)
{
    // The simulated folder holds no symbolic links.
    resolved = path;
    return 0;
}

int PowerCutFileSystem::exists(const std::string& path)
{
    if (off_)
        return EIO;
    if (path == folder_)
        return 0;
    return names_.count(nameOf(path)) ? 0 : ENOENT;
}

int PowerCutFileSystem::canWrite(const std::string& path)
{
    if (off_)
        return EIO;
    return exists(path);
}

int PowerCutFileSystem::list(const std::string& folder, std::vector<std::string>& names)
{
    if (off_)
        return EIO;
    if (folder != folder_)
        return ENOENT;
    // Appends to what the caller's list already holds, in the order of the map, which is sorted by
    // name.
    for (const auto& entry : names_)
        names.push_back(entry.first);
    return 0;
}

int PowerCutFileSystem::remove(const std::string& path)
{
    if (int e = takeChangeCall("remove " + nameOf(path)))
        return e;
    const auto it = names_.find(nameOf(path));
    if (it == names_.end())
        return ENOENT;
    // Traced before the entry is erased, since the name and the number are read from it.
    traced({FileOperation::Kind::Remove, it->first, it->second->number, 0, {}});
    // The durable names keep the file until the folder is synced, so a removed file, a journal for
    // example, can be back after a cut.
    names_.erase(it);
    return 0;
}

int PowerCutFileSystem::renameNew(const std::string& from, const std::string& to)
{
    if (int e = takeChangeCall("rename " + nameOf(from) + " to " + nameOf(to)))
        return e;
    const auto it = names_.find(nameOf(from));
    if (it == names_.end() || nameOf(to).empty())
        return ENOENT;
    // Never replaces a file: an existing target is refused, and so is renaming a file to its own
    // name.
    if (names_.count(nameOf(to)))
        return EEXIST;
    FileOperation op{FileOperation::Kind::Rename, it->first, it->second->number, 0, {}};
    op.newName = nameOf(to);
    traced(std::move(op));
    names_[nameOf(to)] = it->second;
    names_.erase(it);
    return 0;
}

int PowerCutFileSystem::syncFolder(const std::string& folder)
{
    if (int e = takeChangeCall("sync the folder"))
        return e;
    if (folder != folder_)
        return ENOENT;
    if (!folderSyncsIgnored_) {
        // Settles which names exist, not what the files hold: a new file whose folder was synced
        // but whose writes were not can come back empty. An ignored folder sync still counts as a
        // call and reports success.
        durableNames_ = names_;
        traced({FileOperation::Kind::SyncFolder, {}, 0, 0, {}});
    }
    return 0;
}

} // namespace velkaro::storage::testing
