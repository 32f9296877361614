// Helpers shared by the storage engine tests: a private temporary folder, a started engine
// with a database, goods records built through the engine's own field access, and an
// independent reader of the raw table and index files that checks their invariants without
// using any engine code.
#pragma once

#include "data/storage/file_io.h"
#include "data/storage/native_engine.h"
#include "data/storage/table_creation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace velkaro::storage::testing {

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
inline std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) { return u16(b, at) | (std::uint32_t{u16(b, at + 2)} << 16); }

// A folder of its own per test, removed afterwards.
class TempFolder {
public:
    // In memory (/dev/shm) where there is one: every change flushes its journal and both
    // files, which a disk makes slow and which these tests (crashes of processes, not of the
    // machine) do not need to reach the platter.
    TempFolder()
    {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "velkaro-storage-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// One goods record as the test model sees it.
struct Goods {
    std::optional<std::string> naziv;
    std::optional<std::string> jedMere;
    std::optional<double> kolicina;
    std::optional<double> cena;
    bool operator==(const Goods&) const = default;
};

// A started engine with one open goods table.
class GoodsTable {
public:
    // `fileSystem` (for instance one that injects faults) must outlive the table.
    explicit GoodsTable(const std::string& dbPath, bool create = true, OpenMode mode = OpenMode::ReadWrite,
                        FileSystem* fileSystem = nullptr)
        : engine(fileSystem ? *fileSystem : posixFileSystem())
    {
        if (create) {
            const Status created = createTable(dbPath, goodsTableDefinition());
            EXPECT_TRUE(created.ok()) << created.context();
        }
        engine.start("0009");
        DatabaseHandle db = 0;
        EXPECT_EQ(engine.openDatabase("", "", db), Result::Ok);
        openResult = engine.openTable(db, dbPath, "NATIVE", "", mode, ShareMode::Shared, cursor);
        database = db;
    }

    RecordBuffer record(int sifra, const Goods& goods = {})
    {
        RecordBuffer r;
        engine.blankRecord(cursor, r);
        FieldValue v;
        v.blank = false;
        v.integer = sifra;
        EXPECT_EQ(engine.putField(cursor, r, 1, v), Result::Ok);
        put(r, 2, goods.naziv);
        put(r, 3, goods.jedMere);
        putNumber(r, 4, goods.kolicina);
        putNumber(r, 5, goods.cena);
        return r;
    }

    Goods goods(const RecordBuffer& r)
    {
        Goods g;
        FieldValue v;
        engine.getField(cursor, r, 2, v);
        if (!v.blank)
            g.naziv = v.text;
        engine.getField(cursor, r, 3, v);
        if (!v.blank)
            g.jedMere = v.text;
        engine.getField(cursor, r, 4, v);
        if (!v.blank)
            g.kolicina = v.number;
        engine.getField(cursor, r, 5, v);
        if (!v.blank)
            g.cena = v.number;
        return g;
    }

    int sifra(const RecordBuffer& r)
    {
        FieldValue v;
        engine.getField(cursor, r, 1, v);
        return v.blank ? -99999 : v.integer;
    }

    ResultCode insert(int sifra, const Goods& goods = {}) { return engine.insertRecord(cursor, record(sifra, goods)); }

    // Puts the cursor on the record with this key (through its marker).
    ResultCode seek(int sifra)
    {
        RecordBuffer r = record(sifra);
        PositionMarker marker(r.begin(), r.begin() + 2);
        return engine.setToMarker(cursor, marker);
    }

    // All keys in table order, read forward from the start.
    std::vector<int> keys()
    {
        std::vector<int> result;
        engine.setToBegin(cursor);
        RecordBuffer r;
        PositionMarker m;
        std::int32_t seq = 0;
        while (engine.readRecord(cursor, ReadDirection::Next, LockMode::NoLock, r, m, seq) == Result::Ok)
            result.push_back(sifra(r));
        return result;
    }

    NativeEngine engine;
    DatabaseHandle database = 0;
    CursorHandle cursor = 0;
    ResultCode openResult = Result::Ok;

private:
    void put(RecordBuffer& r, int field, const std::optional<std::string>& text)
    {
        FieldValue v;
        v.blank = !text;
        v.text = text.value_or("");
        EXPECT_EQ(engine.putField(cursor, r, field, v), Result::Ok);
    }
    void putNumber(RecordBuffer& r, int field, std::optional<double> number)
    {
        FieldValue v;
        v.blank = !number;
        v.number = number.value_or(0.0);
        EXPECT_EQ(engine.putField(cursor, r, field, v), Result::Ok);
    }
};

// The table as its raw files say, read without any engine code. `problems` lists every
// broken invariant of the files (block chain, header counts, free list, primary index).
struct RawTable {
    std::vector<std::string> keys; // encoded keys in chain order
    std::vector<std::uint16_t> chain;
    std::vector<std::string> problems;
};

inline RawTable walkRawTable(const std::string& dbPath, const std::string& pxPath, std::size_t keySize = 2)
{
    RawTable raw;
    auto problem = [&](std::string text) { raw.problems.push_back(std::move(text)); };
    const std::vector<std::uint8_t> db = readFile(dbPath);
    const std::vector<std::uint8_t> px = readFile(pxPath);
    if (db.size() < 0x58 || px.size() < 0x58) {
        problem("file too short");
        return raw;
    }
    const std::size_t recordSize = u16(db, 0x00);
    const std::size_t headerSize = u16(db, 0x02);
    const std::size_t blockSize = db[0x05] * 1024u;
    const std::size_t total = u16(db, 0x0C);
    if (db.size() != headerSize + total * blockSize)
        problem("table file size does not match the block count");
    std::vector<int> owner(total + 1, 0); // 1 chain, 2 free
    std::vector<std::uint16_t> counts;
    std::uint16_t n = u16(db, 0x0E);
    std::uint16_t prev = 0;
    std::size_t records = 0;
    while (n != 0) {
        if (n > total || owner[n] != 0) {
            problem("chain runs to block " + std::to_string(n));
            return raw;
        }
        owner[n] = 1;
        const std::size_t at = headerSize + (n - 1) * blockSize;
        if (u16(db, at + 2) != prev)
            problem("block " + std::to_string(n) + " has a wrong previous word");
        const auto last = static_cast<std::int16_t>(u16(db, at + 4));
        const std::size_t count = last < 0 ? 0 : static_cast<std::size_t>(last) / recordSize + 1;
        if (count == 0)
            problem("block " + std::to_string(n) + " in the chain is empty");
        if (last >= 0 && static_cast<std::size_t>(last) % recordSize != 0)
            problem("block " + std::to_string(n) + " has an odd offset word");
        for (std::size_t i = 0; i < count; ++i)
            raw.keys.emplace_back(reinterpret_cast<const char*>(&db[at + 6 + i * recordSize]), keySize);
        for (std::size_t i = 6 + count * recordSize; i < blockSize; ++i) {
            if (db[at + i] != 0) {
                problem("block " + std::to_string(n) + " has bytes after its last record");
                break;
            }
        }
        records += count;
        counts.push_back(static_cast<std::uint16_t>(count));
        raw.chain.push_back(n);
        prev = n;
        n = u16(db, at);
    }
    for (std::size_t i = 1; i < raw.keys.size(); ++i) {
        if (!(raw.keys[i - 1] < raw.keys[i]))
            problem("keys out of order at place " + std::to_string(i));
    }
    if (u32(db, 0x06) != records)
        problem("header record count " + std::to_string(u32(db, 0x06)) + " differs from the chain's " + std::to_string(records));
    if (u16(db, 0x0A) != raw.chain.size())
        problem("header blocks in use differ from the chain length");
    if (!raw.chain.empty() && u16(db, 0x0E) != 1)
        problem("the chain does not start at block 1");
    if (u16(db, 0x10) != (raw.chain.empty() ? 0 : raw.chain.back()))
        problem("header last block is not the chain's last block");
    if (u16(db, 0x3A) != total)
        problem("header maximum blocks differ from the total");
    for (std::uint16_t f = u16(db, 0x4D); f != 0;) {
        if (f > total || owner[f] != 0) {
            problem("free list runs to block " + std::to_string(f));
            break;
        }
        owner[f] = 2;
        f = u16(db, headerSize + (f - 1) * blockSize);
    }
    for (std::size_t b = 1; b <= total; ++b) {
        if (owner[b] == 0)
            problem("block " + std::to_string(b) + " is neither in the chain nor free");
    }

    // The primary index: level 1 one entry per table block, then levels up to one root.
    const std::size_t entrySize = u16(px, 0x00);
    const std::size_t pxHeader = u16(px, 0x02);
    const std::size_t pxBlock = px[0x05] * 1024u;
    const std::size_t pxTotal = u16(px, 0x0C);
    if (entrySize != keySize + 6)
        problem("index entry size is wrong");
    if (px.size() != pxHeader + pxTotal * pxBlock)
        problem("index file size does not match its block count");
    if (raw.chain.empty()) {
        if (pxTotal != 0 || u16(px, 0x1E) != 0 || px[0x20] != 0 || u32(px, 0x06) != 0)
            problem("index of an empty table is not empty");
        return raw;
    }
    struct Entry {
        std::string key;
        std::uint16_t block;
        std::uint32_t stat;
    };
    auto sortable = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        return static_cast<std::uint16_t>(((b[at] << 8) | b[at + 1]) ^ 0x8000);
    };
    auto readLevelBlock = [&](std::uint16_t block, std::vector<Entry>& out) {
        const std::size_t at = pxHeader + (block - 1u) * pxBlock;
        if (block == 0 || block > pxTotal) {
            problem("index refers to block " + std::to_string(block));
            return;
        }
        const auto last = static_cast<std::int16_t>(u16(px, at + 4));
        const std::size_t count = last < 0 ? 0 : static_cast<std::size_t>(last) / entrySize + 1;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t e = at + 6 + i * entrySize;
            out.push_back(Entry{std::string(reinterpret_cast<const char*>(&px[e]), keySize), sortable(px, e + keySize),
                                sortable(px, e + keySize + 2)});
        }
    };
    // Descend from the root, level by level.
    std::vector<Entry> level;
    readLevelBlock(u16(px, 0x1E), level);
    std::size_t entries = level.size();
    for (int depth = px[0x20]; depth > 1; --depth) {
        std::vector<Entry> below;
        for (const Entry& e : level) {
            std::vector<Entry> child;
            readLevelBlock(e.block, child);
            std::uint32_t sum = 0;
            for (const Entry& c : child)
                sum += c.stat;
            if (child.empty() || child.front().key != e.key || sum != e.stat)
                problem("higher index entry does not describe its child block");
            below.insert(below.end(), child.begin(), child.end());
        }
        entries += below.size();
        level = std::move(below);
    }
    if (u32(px, 0x06) != entries)
        problem("index entry count differs from the entries");
    if (level.size() != raw.chain.size()) {
        problem("level 1 has " + std::to_string(level.size()) + " entries for " + std::to_string(raw.chain.size()) + " blocks");
        return raw;
    }
    std::size_t place = 0;
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (level[i].block != raw.chain[i] || level[i].stat != counts[i] || level[i].key != raw.keys[place])
            problem("level-1 entry " + std::to_string(i) + " does not match table block " + std::to_string(raw.chain[i]));
        place += counts[i];
    }
    return raw;
}

} // namespace velkaro::storage::testing
