/*
 * Publishes which record lock this open holds and looks up who holds one that was refused.
 * announce() claims a slot on first use, by locking that slot's byte in the table file, and writes
 * the entry into the side file; withdraw() zeroes the entry but keeps the slot for the next
 * announce(). holderOf() reads the slots through an open of its own and believes an entry only if
 * its slot byte is locked by someone else.
 */
#include "data/storage/files/record_lock_holders.h"

#include "data/storage/files/companion_check.h"
#include "data/storage/files/companion_permissions.h"
#include "data/storage/files/table_locks.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace velkaro::storage {

namespace {

// Slots end at 64 * 4096 = 0x40000, where the commit token begins, so changing either number
// breaks the file's layout.
constexpr std::size_t HolderSlotSize = 64;
constexpr long HolderSlotCount = 4096;
constexpr char HoldersMagic[4] = {'V', 'L', 'K', 'H'};

// Looks up the effective user; without a usable passwd entry the answer is a text such as "uid
// 1000".
std::string CurrentUserName()
{
    std::vector<char> buffer(4096);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "uid " + std::to_string(::geteuid());
}

// This workstation's name as other workstations know it: up to the first dot, 15 bytes.
std::string HostName()
{
    // The last byte stays zero, so a name cut off by gethostname() still ends.
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    std::string name(buffer);
    name = name.substr(0, name.find('.'));
    return name.substr(0, 15);
}

// A field without a NUL is taken whole, since find() then answers npos.
std::string NulPadded(const std::uint8_t* bytes, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(bytes), size);
    return text.substr(0, text.find('\0'));
}

// The lowest byte comes first, as announce() writes it: 34 12 and six zeros give 0x1234.
std::uint64_t Get64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

std::uint32_t Get32(const std::uint8_t* p)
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
    // The entry is cleared before the byte is unlocked: once the byte is free another open may
    // claim the slot, and these zeros would wipe its entry.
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
                    ShareLikeTable(*file_, table, Companion::LockHolders);
            } else if (e == EEXIST) {
                // Another open created the file between the two calls, so that file is used.
                e = fileSystem_.open(path_, OpenFor::ReadingAndWriting, file_);
            }
        }
        // Never written through a second name (companion_check.h).
        if (e == 0)
            e = CompanionNameError(*file_);
        if (e != 0) {
            // Dropped so that the next claim opens and checks the file anew instead of going on
            // with a refused one.
            file_.reset();
            return e;
        }
    }
    // The first byte that can be locked decides the slot: with 0 and 1 taken by others, this open
    // gets slot 2, whose entry lies at offset 128.
    for (long i = 0; i < HolderSlotCount; ++i) {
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
        if (RefusesCompanion(e))
            return CompanionRefusal(Result::ReadError, e, path_);
        // Any other failure costs only the holder's name, so the record lock goes ahead without an
        // entry.
        return Status();
    }
    std::uint8_t bytes[HolderSlotSize] = {};
    std::memcpy(bytes, HoldersMagic, sizeof HoldersMagic);
    const auto pid = static_cast<std::uint32_t>(::getpid());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(pid >> (8 * i));
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = static_cast<std::uint8_t>(lockOffset >> (8 * i));
    if (user_.empty()) {
        user_ = CurrentUserName();
        host_ = HostName();
    }
    // One byte less than each field is copied into the zeroed slot, so both names end in a NUL.
    std::memcpy(bytes + 0x10, user_.data(), std::min<std::size_t>(user_.size(), 31));
    std::memcpy(bytes + 0x30, host_.data(), std::min<std::size_t>(host_.size(), 15));
    announced_ = file_->write(static_cast<std::uint64_t>(slot_) * HolderSlotSize, bytes, HolderSlotSize) == 0;
    // A holder on another workstation is named only once the slot is on the server.
    if (announced_ && file_->onSharedFileSystem())
        file_->sync();
    return Status();
}

void RecordLockHolders::withdraw()
{
    if (!announced_ || !file_ || slot_ < 0)
        return;
    const std::uint8_t zeros[HolderSlotSize] = {};
    file_->write(static_cast<std::uint64_t>(slot_) * HolderSlotSize, zeros, HolderSlotSize);
    announced_ = false;
}

std::optional<LockHolder> RecordLockHolders::holderOf(std::uint64_t lockOffset)
{
    std::unique_ptr<File> file;
    if (fileSystem_.open(path_, OpenFor::Reading, file) != 0)
        return {};
    file->dropClientCaches();
    std::vector<std::uint8_t> bytes(HolderSlotSize * static_cast<std::size_t>(HolderSlotCount));
    std::size_t done = 0;
    if (file->read(0, bytes.data(), bytes.size(), done) != 0)
        return {};
    // The file may end before the last slot; an incomplete slot at the end of what was read is
    // left out.
    for (std::size_t at = 0; at + HolderSlotSize <= done; at += HolderSlotSize) {
        const std::uint8_t* slot = &bytes[at];
        const long index = static_cast<long>(at / HolderSlotSize);
        // Its own slot must be passed over: the shared lock below would replace this open's
        // exclusive one, and the unlock would then give the slot away.
        if (index == slot_ || std::memcmp(slot, HoldersMagic, sizeof HoldersMagic) != 0 || Get64(slot + 8) != lockOffset)
            continue;
        // Believed only while its owner still holds the slot's byte.
        const std::uint64_t owner = HolderSlotBase + static_cast<std::uint64_t>(index);
        // A shared lock conflicts with the owner's exclusive one but not with another asker's, so
        // two opens that look at the same time do not take each other for the owner.
        if (table_.lock(LockKind::Shared, owner, 1, false) == 0) {
            table_.lock(LockKind::Unlock, owner, 1, false);
            continue;
        }
        return LockHolder{NulPadded(slot + 0x10, 32), NulPadded(slot + 0x30, 16), Get32(slot + 4)};
    }
    return {};
}

} // namespace velkaro::storage
