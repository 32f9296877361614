/*
 * Keeps a file of fixed-size slots beside a table, in which a process states who it is and which
 * lock offset it holds, so that others can look up the holder of an offset. A byte locked
 * exclusively in the table file backs each slot: announcing claims a byte once and writes the slot
 * of the same number. Withdrawing zeroes the slot but keeps the byte for the next announcement;
 * the destructor gives up both. A lookup scans the slots and believes an entry only while its byte
 * is locked.
 */
#include "data/storage/record_lock_holders.h"

#include "data/storage/companion_permissions.h"
#include "data/storage/table_locks.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace velkaro::storage {

namespace {

// A slot holds the magic at 0, the process id at 4, the lock offset at 8, the user at 16 and the
// host at 48, numbers with the low byte first. announce and holderOf must agree on this.
constexpr std::size_t slotSize = 64;
constexpr long slotCount = 4096;
constexpr char magic[4] = {'V', 'L', 'K', 'H'};

std::string userName()
{
    std::vector<char> buffer(4096);
    passwd entry {};
    passwd* found = nullptr;
    // A user without an entry gives 0 with `found` null, so both are tested. The name points into
    // `buffer` and is copied on return.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "uid " + std::to_string(::geteuid());
}

// This workstation's name as other workstations know it: up to the first dot, 15 bytes.
std::string hostName()
{
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    std::string name(buffer);
    name = name.substr(0, name.find('.'));
    return name.substr(0, 15);
}

std::string nulPadded(const std::uint8_t* bytes, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(bytes), size);
    return text.substr(0, text.find('\0'));
}

std::uint64_t get64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    // Goes from the highest byte down: bytes 1, 2 and six zeros give 0x0201, which is 513.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

std::uint32_t get32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

} // namespace

RecordLockHolders::RecordLockHolders(FileSystem& fileSystem, std::string tablePath, File& table)
    : fileSystem_(fileSystem), path_(std::move(tablePath) + "-locks"), table_(table)
{
}

RecordLockHolders::~RecordLockHolders()
{
    // Must come before the unlock: once the byte is free another process may claim the slot, and
    // the zeros would erase its entry.
    withdraw();
    if (slot_ >= 0)
        table_.lock(LockKind::Unlock, HolderSlotBase + static_cast<std::uint64_t>(slot_), 1, false);
}

int RecordLockHolders::claimSlot()
{
    if (slot_ >= 0)
        return 0;
    if (!file_) {
        int e = fileSystem_.open(path_, OpenFor::ReadingAndWriting, file_);
        if (e == ENOENT) {
            e = fileSystem_.open(path_, OpenFor::CreatingPrivate, file_);
            if (e == 0) {
                FileOwnership table;
                if (table_.ownership(table) == 0)
                    shareLikeTable(*file_, table, Companion::LockHolders);
            } else if (e == EEXIST) {
                // Another process created the file between the two opens, so its file is used.
                e = fileSystem_.open(path_, OpenFor::ReadingAndWriting, file_);
            }
        }
        if (e != 0) {
            file_.reset();
            return e;
        }
    }
    for (long i = 0; i < slotCount; ++i) {
        if (table_.lock(LockKind::Exclusive, HolderSlotBase + static_cast<std::uint64_t>(i), 1, false) == 0) {
            slot_ = i;
            return 0;
        }
    }
    return EAGAIN;
}

Status RecordLockHolders::announce(std::uint64_t lockOffset)
{
    if (const int e = claimSlot()) {
        // These mean that something other than a plain file is at the path. Any other failure,
        // such as all slots being taken, only leaves the holder unannounced.
        if (e == SymbolicLinkError || e == NotRegularFileError || e == EISDIR)
            return Status::fromSystem(Result::ReadError, e).addDetail("File: " + path_);
        return Status();
    }
    std::uint8_t bytes[slotSize] = {};
    std::memcpy(bytes, magic, sizeof magic);
    const auto pid = static_cast<std::uint32_t>(::getpid());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(pid >> (8 * i));
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = static_cast<std::uint8_t>(lockOffset >> (8 * i));
    if (user_.empty()) {
        user_ = userName();
        host_ = hostName();
    }
    // One byte of each name field stays zero, so a cut name still ends in NUL.
    std::memcpy(bytes + 0x10, user_.data(), std::min<std::size_t>(user_.size(), 31));
    std::memcpy(bytes + 0x30, host_.data(), std::min<std::size_t>(host_.size(), 15));
    // Slot 3 goes to offset 192. A later announcement overwrites the earlier one, so one object
    // names one offset at a time.
    announced_ = file_->write(static_cast<std::uint64_t>(slot_) * slotSize, bytes, slotSize) == 0;
    // A holder on another workstation is named only once the slot is on the server.
    if (announced_ && file_->onSharedFileSystem())
        file_->sync();
    return Status();
}

void RecordLockHolders::withdraw()
{
    if (!announced_ || !file_ || slot_ < 0)
        return;
    const std::uint8_t zeros[slotSize] = {};
    file_->write(static_cast<std::uint64_t>(slot_) * slotSize, zeros, slotSize);
    announced_ = false;
}

std::string RecordLockHolders::holderOf(std::uint64_t lockOffset)
{
    std::unique_ptr<File> file;
    if (fileSystem_.open(path_, OpenFor::Reading, file) != 0)
        return {};
    file->dropClientCaches();
    std::vector<std::uint8_t> bytes(slotSize * static_cast<std::size_t>(slotCount));
    std::size_t done = 0;
    if (file->read(0, bytes.data(), bytes.size(), done) != 0)
        return {};
    // The file may end before the last slot; with 100 bytes read only slot 0 is looked at.
    for (std::size_t at = 0; at + slotSize <= done; at += slotSize) {
        const std::uint8_t* slot = &bytes[at];
        const long index = static_cast<long>(at / slotSize);
        if (index == slot_ || std::memcmp(slot, magic, sizeof magic) != 0 || get64(slot + 8) != lockOffset)
            continue;
        // Believed only while its owner still holds the slot's byte.
        const std::uint64_t owner = HolderSlotBase + static_cast<std::uint64_t>(index);
        // Getting the shared lock proves that nobody holds the exclusive one, so the entry is a
        // leftover. The lock was only a test and is given back at once.
        if (table_.lock(LockKind::Shared, owner, 1, false) == 0) {
            table_.lock(LockKind::Unlock, owner, 1, false);
            continue;
        }
        const std::string user = nulPadded(slot + 0x10, 32);
        const std::string host = nulPadded(slot + 0x30, 16);
        return "user " + user + (host.empty() ? "" : " on " + host) + ", process " + std::to_string(get32(slot + 4));
    }
    return {};
}

} // namespace velkaro::storage
