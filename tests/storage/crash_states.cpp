#include "crash_states.h"

#include <algorithm>
#include <random>
#include <set>

namespace velkaro::storage::testing {
namespace {

using Kind = FileOperation::Kind;

constexpr std::uint64_t Page = 4096;
// Up to this many undecided calls every combination is tried.
constexpr std::size_t MostForEveryChoice = 8;
constexpr std::size_t RandomChoices = 24;

// A part of the disk's state that a cut may keep or lose: a creation, a removal, a size
// change, or one page of a write.
struct Unit {
    Kind kind = Kind::Write;
    std::string name;
    std::uint64_t file = 0;
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
    std::size_t call = 0;  // the operation it came from
    bool metadata = false; // under Ext4Ordered: kept in order with the other metadata
    bool forced = false;   // a flush made before the cut covers it
    std::string newName;   // a rename's
};

std::vector<Unit> UnitsOf(const FileTrace& trace, std::size_t made, CrashModel model)
{
    std::map<std::uint64_t, std::uint64_t> size; // each file's size as the program saw it
    for (const auto& [inode, bytes] : trace.contents)
        size[inode] = bytes.size();
    std::vector<Unit> units;
    for (std::size_t i = 0; i < made && i < trace.operations.size(); ++i) {
        const FileOperation& op = trace.operations[i];
        switch (op.kind) {
        case Kind::Create:
            size[op.file] = 0;
            units.push_back(Unit{op.kind, op.name, op.file, 0, {}, i, true});
            break;
        case Kind::Remove:
            units.push_back(Unit{op.kind, op.name, op.file, 0, {}, i, true});
            break;
        case Kind::Rename: {
            Unit unit{op.kind, op.name, op.file, 0, {}, i, true};
            unit.newName = op.newName;
            units.push_back(std::move(unit));
            break;
        }
        case Kind::Truncate:
            size[op.file] = op.offset;
            units.push_back(Unit{op.kind, op.name, op.file, op.offset, {}, i, true});
            break;
        case Kind::Write:
        case Kind::WriteDurably:
            // Page by page: a longer write can be torn. A durable one is kept whole.
            for (std::size_t done = 0; done < op.bytes.size();) {
                const std::uint64_t at = op.offset + done;
                const std::size_t length = op.kind == Kind::WriteDurably
                                               ? op.bytes.size()
                                               : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                     op.bytes.size() - done, Page - at % Page));
                Unit unit{op.kind, op.name, op.file, at, {}, i, false};
                unit.bytes.assign(op.bytes.begin() + static_cast<std::ptrdiff_t>(done),
                                  op.bytes.begin() + static_cast<std::ptrdiff_t>(done + length));
                unit.metadata = at + length > size[op.file];
                size[op.file] = std::max(size[op.file], at + length);
                units.push_back(std::move(unit));
                done += length;
            }
            break;
        case Kind::Sync:
        case Kind::SyncFolder:
            break;
        }
    }
    if (model == CrashModel::StrictPosix) {
        for (auto& unit : units)
            unit.metadata = false;
    }

    // What the flushes made before the cut cover.
    std::size_t committedBefore = 0; // Ext4Ordered: every metadata unit of an earlier call is kept
    for (std::size_t i = 0; i < made && i < trace.operations.size(); ++i) {
        const FileOperation& op = trace.operations[i];
        if (op.kind == Kind::Sync || op.kind == Kind::WriteDurably) {
            bool ownMetadata = false;
            for (Unit& unit : units) {
                if (unit.call > i || unit.file != op.file)
                    continue;
                const bool data = unit.kind == Kind::Write || unit.kind == Kind::WriteDurably || unit.kind == Kind::Truncate;
                if (!data) {
                    // A new file's flush commits its creation with it (under Ext4Ordered).
                    ownMetadata = ownMetadata || (unit.kind == Kind::Create && unit.metadata && !unit.forced);
                    continue;
                }
                if (op.kind == Kind::WriteDurably && unit.call != i)
                    continue; // a durable write covers its own bytes only
                if (!unit.forced && unit.metadata)
                    ownMetadata = true;
                if (unit.call < i || op.kind == Kind::WriteDurably)
                    unit.forced = true;
            }
            if (model == CrashModel::Ext4Ordered && ownMetadata)
                committedBefore = i + 1;
        } else if (op.kind == Kind::SyncFolder) {
            for (Unit& unit : units) {
                if (unit.call < i && (unit.kind == Kind::Create || unit.kind == Kind::Remove || unit.kind == Kind::Rename))
                    unit.forced = true;
            }
            if (model == CrashModel::Ext4Ordered)
                committedBefore = i;
        }
    }
    if (model == CrashModel::Ext4Ordered) {
        for (Unit& unit : units) {
            if (unit.metadata && unit.call < committedBefore)
                unit.forced = true;
        }
        // Kept in order: metadata before a forced one is forced too.
        bool later = false;
        for (auto it = units.rbegin(); it != units.rend(); ++it) {
            if (!it->metadata)
                continue;
            if (later)
                it->forced = true;
            later = later || it->forced;
        }
    }
    return units;
}

// The choices of which of `n` undecided units are kept: every one, or a bounded set.
std::vector<std::vector<bool>> Choices(std::size_t n)
{
    std::vector<std::vector<bool>> choices;
    if (n <= MostForEveryChoice) {
        for (std::size_t mask = 0; mask < (std::size_t{1} << n); ++mask) {
            std::vector<bool> kept(n);
            for (std::size_t i = 0; i < n; ++i)
                kept[i] = (mask >> i) & 1u;
            choices.push_back(std::move(kept));
        }
        return choices;
    }
    choices.push_back(std::vector<bool>(n, true));
    choices.push_back(std::vector<bool>(n, false));
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<bool> alone(n, false);
        alone[i] = true;
        choices.push_back(alone);
        alone.flip();
        choices.push_back(alone);
    }
    for (std::size_t i = 1; i < n; ++i) {
        std::vector<bool> prefix(n, false);
        std::fill(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(i), true);
        choices.push_back(prefix);
        prefix.flip();
        choices.push_back(prefix);
    }
    std::mt19937 random(static_cast<std::uint32_t>(n));
    for (std::size_t k = 0; k < RandomChoices; ++k) {
        std::vector<bool> kept(n);
        for (std::size_t i = 0; i < n; ++i)
            kept[i] = (random() & 1u) != 0;
        choices.push_back(std::move(kept));
    }
    return choices;
}

DiskImage Apply(const FileTrace& trace, const std::vector<Unit>& units, const std::vector<bool>& kept, CrashModel model)
{
    std::map<std::string, std::uint64_t> names = trace.names;
    std::map<std::uint64_t, std::vector<std::uint8_t>> contents = trace.contents;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!kept[i])
            continue;
        const Unit& unit = units[i];
        std::vector<std::uint8_t>& data = contents[unit.file];
        switch (unit.kind) {
        case Kind::Create:
            names[unit.name] = unit.file;
            break;
        case Kind::Remove:
            names.erase(unit.name);
            break;
        case Kind::Rename:
            // Made whole or not at all: the old name goes as the new one comes.
            if (names.count(unit.name) && names[unit.name] == unit.file)
                names.erase(unit.name);
            names[unit.newName] = unit.file;
            break;
        case Kind::Truncate:
            data.resize(static_cast<std::size_t>(unit.offset));
            break;
        default: {
            // Under Ext4Ordered bytes over what the file holds on the disk go with the size
            // that holds them; one kept without it (over a size change lost) is cut off.
            std::size_t length = unit.bytes.size();
            const auto at = static_cast<std::size_t>(unit.offset);
            if (model == CrashModel::Ext4Ordered && !unit.metadata)
                length = at >= data.size() ? 0 : std::min(length, data.size() - at);
            else if (data.size() < at + length)
                data.resize(at + length);
            std::copy_n(unit.bytes.begin(), length, data.begin() + static_cast<std::ptrdiff_t>(at));
        }
        }
    }
    DiskImage image;
    for (const auto& [name, inode] : names)
        image[name] = contents[inode];
    return image;
}

} // namespace

std::vector<DiskImage> CrashStates(const FileTrace& trace, std::size_t made, CrashModel model)
{
    const std::vector<Unit> units = UnitsOf(trace, made, model);
    // Undecided: data units on their own, and (Ext4Ordered) how far the metadata goes.
    std::vector<std::size_t> freeData;
    std::vector<std::size_t> freeMetadata;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].forced)
            continue;
        (units[i].metadata ? freeMetadata : freeData).push_back(i);
    }
    std::set<DiskImage> seen;
    std::vector<DiskImage> states;
    const std::vector<std::vector<bool>> choices = Choices(freeData.size());
    for (std::size_t reach = 0; reach <= freeMetadata.size(); ++reach) {
        for (const std::vector<bool>& choice : choices) {
            std::vector<bool> kept(units.size(), true);
            for (std::size_t k = 0; k < freeData.size(); ++k)
                kept[freeData[k]] = choice[k];
            for (std::size_t k = reach; k < freeMetadata.size(); ++k)
                kept[freeMetadata[k]] = false;
            DiskImage image = Apply(trace, units, kept, model);
            if (seen.insert(image).second)
                states.push_back(std::move(image));
        }
    }
    return states;
}

} // namespace velkaro::storage::testing
