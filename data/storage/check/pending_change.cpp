/*
 * Reads a table's rollback journal and applies it to a file image in memory; nothing is written to
 * disk. ReadJournal reads the header first to learn the journal's length, then reads that many
 * bytes and has Decode verify the checksum and collect the saved ranges. RollBack takes the
 * resulting PendingChange once for each of the two files. The ranges point into the journal bytes
 * kept in the same PendingChange, so the two must stay together.
 */
#include "data/storage/check/pending_change.h"

#include "data/storage/check/file_image.h"
#include "data/storage/check/problem_list.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velkaro::storage::check {
namespace {

// Exactly eight characters without a terminating zero, so sizeof gives the length to compare.
constexpr char Magic[8] = {'V', 'L', 'K', 'J', 'R', 'N', 'L', '1'};
constexpr std::size_t JournalHeader = 0x20;
constexpr std::size_t RangeHeader = 16;
constexpr std::size_t Checksum = 4;
// The engine takes anything larger for no journal of its own and removes it.
constexpr std::uint64_t LargestJournal = std::uint64_t{1} << 30;
// No table or index file of the format reaches 4 GiB (65535 blocks of at most 32 KiB).
constexpr std::uint64_t LargestFile = std::uint64_t{1} << 32;

// Table-driven CRC-32 that handles one byte per step. The lookup table is built on the first call
// and kept for later ones.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                // Bits are taken from the low end, so the polynomial appears in its bit-reversed
                // form.
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// The low half is stored first.
std::uint64_t U64(const ByteReader& r, std::size_t offset)
{
    return std::uint64_t{r.u32(offset)} | (std::uint64_t{r.u32(offset + 4)} << 32);
}

// The ranges and sizes of an intact journal, or the reason it is none.
bool Decode(PendingChange& change, std::string& reason)
{
    const Bytes& bytes = change.journal;
    const ByteReader r(bytes);
    const std::size_t body = bytes.size() - Checksum; // the caller made sure of the header's size
    // Checked before the fields are used, so a journal cut short or overwritten is turned down
    // whole.
    if (Crc32(bytes.data(), body) != r.u32(body)) {
        reason = "its checksum does not match its bytes";
        return false;
    }
    change.tableSize = U64(r, 0x10);
    change.indexSize = U64(r, 0x18);
    if (change.tableSize > LargestFile || change.indexSize > LargestFile) {
        reason = "it gives a file size of 4 GiB or more";
        return false;
    }
    const std::uint32_t count = r.u32(0x0C);
    std::size_t at = JournalHeader;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The subtraction cannot wrap: the smallest accepted length, 0x24, puts the body's end at
        // 0x20, where the ranges start, and later steps move only after checking what is left. A
        // huge range count therefore ends here when the bytes run out.
        if (body - at < RangeHeader) {
            reason = "its ranges run past its end";
            return false;
        }
        SavedRange range;
        const std::uint8_t file = r.u8(at);
        range.length = r.u32(at + 4);
        range.offset = U64(r, at + 8);
        at += RangeHeader;
        // The offset is compared first, so the last subtraction cannot wrap; adding offset and
        // length instead could overflow for an offset near the top of 64 bits.
        if (file > 1 || body - at < range.length || range.offset > LargestFile || range.length > LargestFile - range.offset) {
            reason = "saved range " + Num(i + 1) + " is not one a change saves";
            return false;
        }
        range.file = file == 0 ? SavedFile::Table : SavedFile::Index;
        range.start = at;
        change.ranges.push_back(range);
        at += range.length;
    }
    // One range of 100 bytes ends at 32 + 16 + 100 = 148, so the checksum must start there and the
    // length word must say 152.
    if (at != body) {
        reason = "its ranges do not end where its checksum starts";
        return false;
    }
    return true;
}

} // namespace

std::string JournalPath(const std::string& tablePath) { return tablePath + "-journal"; }

JournalState ReadJournal(const std::string& path, PendingChange& change, std::string& reason)
{
    // Decode appends to the ranges, so what an earlier call left has to go first.
    change = PendingChange{};
    FileImage start;
    switch (ReadFileStart(path, JournalHeader, start, reason)) {
    case FileRead::Missing:
        return JournalState::None;
    case FileRead::Refused:
        return JournalState::Refused;
    case FileRead::Read:
        break;
    }
    // A journal of zero length, or one whose mark is zero, holds no change: the commit point
    // zeroes the mark, and an open keeps the journal so between its changes.
    if (start.size == 0) {
        return JournalState::None;
    }
    if (start.bytes.size() >= sizeof Magic && std::all_of(start.bytes.begin(), start.bytes.begin() + sizeof Magic, [](std::uint8_t b) { return b == 0; })) {
        return JournalState::None;
    }
    const ByteReader header(start);
    if (start.bytes.size() < sizeof Magic || std::memcmp(start.bytes.data(), Magic, sizeof Magic) != 0) {
        reason = "it does not start with a journal's mark";
        return JournalState::Garbled;
    }
    // The file may go on past the journal with what a longer journal before it left.
    const std::uint32_t length = header.u32(0x08);
    // The length word is bounded by the file's size and by the largest journal before it decides
    // how much is read into memory.
    if (start.size < JournalHeader + Checksum || start.size > LargestJournal || length > start.size || length < JournalHeader + Checksum) {
        reason = "it is " + Num(static_cast<long long>(start.size)) + " bytes long, and its length word says " + Num(length);
        return JournalState::Garbled;
    }
    FileImage whole;
    if (ReadFileStart(path, length, whole, reason) != FileRead::Read) {
        return JournalState::Refused;
    }
    // The file is read twice, so another program may change it in between; a different size or a
    // short second read shows that.
    if (whole.bytes.size() != length || whole.size != start.size) {
        reason = "it changed while it was read";
        return JournalState::Garbled;
    }
    change.journal = std::move(whole.bytes);
    return Decode(change, reason) ? JournalState::Pending : JournalState::Garbled;
}

bool RollBack(const PendingChange& change, SavedFile file, std::uint64_t journalSize, FileImage& image, std::string& reason)
{
    const std::uint64_t restored = file == SavedFile::Table ? change.tableSize : change.indexSize;
    // Bounds the memory taken below: a file of 4096 bytes with a journal of 1000 can be restored
    // to at most 5096.
    if (restored > image.size + journalSize) {
        reason = "it restores " + Num(static_cast<long long>(restored)) + " bytes, more than the file (" + Num(static_cast<long long>(image.size)) +
                 ") and the journal (" + Num(static_cast<long long>(journalSize)) + ") hold together";
        return false;
    }
    Bytes& bytes = image.bytes;
    // Sized before the ranges are copied, so that their targets exist; bytes gained by growing are
    // zero.
    bytes.resize(static_cast<std::size_t>(restored), 0);
    for (const SavedRange& range : change.ranges) {
        if (range.file != file || range.offset >= restored) {
            continue; // cut off again by the size the rollback restores
        }
        // A range that crosses the restored end is clipped: with 4096 bytes restored, 200 bytes
        // saved at offset 4000 give back only 96.
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(range.length, restored - range.offset));
        std::copy_n(change.journal.begin() + static_cast<std::ptrdiff_t>(range.start), length, bytes.begin() + static_cast<std::ptrdiff_t>(range.offset));
    }
    image.size = restored;
    return true;
}

} // namespace velkaro::storage::check
