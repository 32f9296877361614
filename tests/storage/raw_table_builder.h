// Builds goods tables byte by byte, without the engine, in the layouts of every format
// version and block size, so the reader is tested against files it did not write itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

namespace velkaro::storage::testing {

// The sizes have to fit together: headerSize must hold the fixed fields, the descriptors,
// tableNameLength bytes of name and the field names, because the builder writes them one after
// another without checking for room.
struct RawTableOptions {
    std::uint8_t version = 0x09;       // 0x03..0x0C
    std::uint8_t blockSizeCode = 2;    // block size = code * 1024
    std::size_t tableNameLength = 79;  // 261 or 271 for 7.x
    std::uint16_t headerSize = 0x0800;
    std::uint16_t codePage = 1250;
};

// Both images stay in memory and nothing here touches the disk. With no keys, db and px are bare
// headers without a block.
struct RawTableFiles {
    std::vector<std::uint8_t> db;
    std::vector<std::uint8_t> px;
};

// A goods table (Sifra S, Naziv A30, Jed_mere A3, Kolicina N, Cena N) holding the given
// keys (ascending) with Naziv "N<key>" and Kolicina = key, packed into full blocks.
inline RawTableFiles BuildRawGoodsTable(const RawTableOptions& o, const std::vector<int>& keys)
{
    // Stores the low 16 bits, low byte first. Keys and index entries use the opposite byte order,
    // see sortable.
    auto w16 = [](std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    // 2 + 30 + 3 + 8 + 8 bytes, the sizes in the descriptors below.
    const std::size_t recordSize = 51;
    const std::size_t blockSize = o.blockSizeCode * 1024u;
    const std::size_t capacity = (blockSize - 6) / recordSize;
    // Rounds up: 2048-byte blocks take 40 records, so 100 keys need 3 blocks and no keys need
    // none.
    const std::size_t blocks = (keys.size() + capacity - 1) / capacity;
    RawTableFiles files;
    std::vector<std::uint8_t>& db = files.db;
    db.assign(o.headerSize + blocks * blockSize, 0);
    w16(db, 0x00, recordSize);
    w16(db, 0x02, o.headerSize);
    db[0x05] = o.blockSizeCode;
    w16(db, 0x06, static_cast<unsigned>(keys.size()));
    for (std::size_t at : {0x0A, 0x0C, 0x10, 0x3A})
        w16(db, at, static_cast<unsigned>(blocks));
    w16(db, 0x0E, blocks > 0 ? 1 : 0);
    db[0x21] = 5;
    db[0x23] = 1;
    const bool extended = o.version >= 5;
    if (o.version >= 5) {
        db[0x26] = 0xFF;
        db[0x28] = 0xFF;
    }
    db[0x39] = o.version;
    db[0x3E] = 0x0F;
    db[0x3F] = 0x1F;
    db[0x56] = 0x20;
    // The descriptors start at 0x58 up to version 4, and at 0x78 from version 5, which has extra
    // header fields in between.
    std::size_t at = 0x58;
    if (extended) {
        w16(db, 0x58, 0x0100u | o.version);
        w16(db, 0x5A, 0x0100u | o.version);
        w16(db, 0x64, 6);
        w16(db, 0x6A, o.codePage);
        at = 0x78;
    }
    const std::uint8_t descriptors[] = {3, 2, 1, 30, 1, 3, 6, 8, 6, 8};
    for (std::uint8_t b : descriptors)
        db[at++] = b;
    // Skips 24 bytes that stay zero, four and then four for each of the five fields.
    at += 4 + 4 * 5;
    const std::string name = "Robe.db";
    std::copy(name.begin(), name.end(), db.begin() + static_cast<std::ptrdiff_t>(at));
    at += o.tableNameLength;
    for (const char* field : {"Sifra", "Naziv", "Jed_mere", "Kolicina", "Cena"}) {
        for (const char* p = field; *p; ++p)
            db[at++] = static_cast<std::uint8_t>(*p);
        db[at++] = 0;
    }
    for (unsigned i = 1; i <= 5; ++i, at += 2)
        w16(db, at, i);
    for (char c : std::string("ascii"))
        db[at++] = static_cast<std::uint8_t>(c);

    std::vector<std::uint8_t>& px = files.px;
    px.assign(0x800 + (blocks > 0 ? 0x800 : 0), 0);
    w16(px, 0x00, 8);
    w16(px, 0x02, 0x800);
    px[0x04] = 1;
    px[0x05] = 2;
    px[0x21] = 1;
    px[0x39] = o.version;
    px[0x58] = 3;
    px[0x59] = 2;
    if (blocks > 0) {
        w16(px, 0x06, static_cast<unsigned>(blocks));
        for (std::size_t a : {0x0A, 0x0C, 0x0E, 0x10, 0x1E})
            w16(px, a, 1);
        px[0x20] = 1;
        w16(px, 0x800 + 4, static_cast<unsigned>((blocks - 1) * 8));
    }
    // Flipping the sign bit and storing the high byte first makes plain byte comparison follow
    // numeric order: -1 becomes 7F FF, 0 becomes 80 00, 1 becomes 80 01.
    auto sortable = [](std::uint8_t* p, int v) {
        const auto raw = static_cast<std::uint16_t>(static_cast<std::uint16_t>(v) ^ 0x8000u);
        p[0] = static_cast<std::uint8_t>(raw >> 8);
        p[1] = static_cast<std::uint8_t>(raw);
    };
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t base = o.headerSize + b * blockSize;
        // Block numbers start at 1 and 0 ends the chain. For the second of three blocks, next is 3
        // and previous is 1, which is b itself.
        w16(db, base, b + 1 < blocks ? static_cast<unsigned>(b + 2) : 0);
        w16(db, base + 2, static_cast<unsigned>(b));
        const std::size_t first = b * capacity;
        const std::size_t count = std::min(capacity, keys.size() - first);
        // Holds the offset of the last record, not a count: 40 records give 1989, one gives 0.
        // Rounding up leaves at least one key per block, so count - 1 cannot wrap.
        w16(db, base + 4, static_cast<unsigned>((count - 1) * recordSize));
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* r = &db[base + 6 + i * recordSize];
            const int key = keys[first + i];
            sortable(r, key);
            const std::string naziv = "N" + std::to_string(key);
            std::copy(naziv.begin(), naziv.end(), r + 2);
            // Kolicina = key as a double in the sortable form.
            double d = key;
            std::uint64_t bits = 0;
            std::memcpy(&bits, &d, 8);
            // Negative values have all bits inverted, others only the sign bit set, so bytes sort
            // like numbers: 1.0 starts with BF F0, -1.0 with 40 0F.
            bits = (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
            for (int k = 0; k < 8; ++k)
                r[35 + k] = static_cast<std::uint8_t>(bits >> (8 * (7 - k)));
        }
        // Keeps the write inside the single index block, which has room for 255 entries of 8
        // bytes.
        if (0x806 + (b + 1) * 8 <= px.size()) {
            std::uint8_t* e = &px[0x806 + b * 8];
            sortable(e, keys[first]);
            sortable(e + 2, static_cast<int>(b + 1));
            sortable(e + 4, static_cast<int>(count));
        }
    }
    return files;
}

} // namespace velkaro::storage::testing
