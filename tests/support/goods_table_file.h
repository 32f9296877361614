// Goods table files for the tests: made with the engine's creation function from the goods
// table's definition, filled and read back through an engine of their own (not the one under
// test) with the goods record codec, so that what a test puts in and finds is what the file
// holds.
#pragma once

#include "data/storage/engine.h"
#include "data/goods_record_codec.h"
#include "data/goods_table_definition.h"
#include "data/storage/native_engine.h"
#include "data/storage/table_creation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velkaro::test {

// A goods table file open through an engine of its own (started, with one cursor), closed
// again by the destructor. A failure to open is a test failure; ok() tells it.
class GoodsTableFile {
public:
    // The table `name` of `folder` (with an empty folder: `name` as it stands).
    explicit GoodsTableFile(const std::string& folder, const std::string& name = "Robe.db",
                            storage::OpenMode mode = storage::OpenMode::ReadWrite)
    {
        using namespace storage;
        EXPECT_EQ(engine_.start(EngineLanguage), Result::Ok);
        EXPECT_EQ(engine_.openDatabase("", folder, database_), Result::Ok);
        const ResultCode opened =
            engine_.openTable(database_, name, NativeEngine::DriverName, "", mode, ShareMode::Shared, cursor_);
        if (opened != Result::Ok) {
            ADD_FAILURE() << "cannot open " << folder << "/" << name << ": " << engine_.errorText(opened);
            cursor_ = -1;
        }
        codec_.emplace(engine_, cursor_);
    }
    ~GoodsTableFile()
    {
        if (cursor_ >= 0)
            engine_.closeCursor(cursor_);
        engine_.closeDatabase(database_);
        engine_.stop();
    }
    GoodsTableFile(const GoodsTableFile&) = delete;
    GoodsTableFile& operator=(const GoodsTableFile&) = delete;

    bool ok() const { return cursor_ >= 0; }
    const GoodsRecordCodec& codec() const { return *codec_; }

    storage::ResultCode insert(const GoodsRecord& goods)
    {
        storage::RecordBuffer record;
        if (const storage::ResultCode written = codec_->write(goods, record); written != storage::Result::Ok)
            return written;
        return engine_.insertRecord(cursor_, record);
    }

    // Every record, in key order.
    std::vector<GoodsRecord> records()
    {
        using namespace storage;
        std::vector<GoodsRecord> all;
        EXPECT_EQ(engine_.setToBegin(cursor_), Result::Ok);
        RecordBuffer record;
        PositionMarker marker;
        std::int32_t sequence = 0;
        while (engine_.readRecord(cursor_, ReadDirection::Next, LockMode::NoLock, record, marker, sequence) == Result::Ok) {
            GoodsRecord goods;
            EXPECT_EQ(codec_->read(record, goods), Result::Ok);
            all.push_back(goods);
        }
        return all;
    }

    storage::NativeEngine& engine() { return engine_; }
    storage::CursorHandle cursor() const { return cursor_; }

private:
    storage::NativeEngine engine_;
    storage::CursorHandle cursor_ = -1;
    storage::DatabaseHandle database_ = -1;
    std::optional<GoodsRecordCodec> codec_;
};

inline void CreateTableFile(const std::string& path, const storage::TableDefinition& definition)
{
    const storage::Status created = storage::CreateTable(storage::ThePosixFileSystem(), path, definition);
    ASSERT_TRUE(created.ok()) << created.context();
}

// Writes the records into the goods table `name` of `folder`.
inline void InsertGoods(const std::string& folder, const std::string& name, const std::vector<GoodsRecord>& records)
{
    GoodsTableFile file(folder, name);
    ASSERT_TRUE(file.ok());
    for (const GoodsRecord& goods : records)
        ASSERT_EQ(file.insert(goods), storage::Result::Ok) << "Sifra " << goods.sifra.value_or(0);
}

// Creates the goods table `name` in `folder` holding `records`.
inline void MakeGoodsTable(const std::string& folder, const std::vector<GoodsRecord>& records,
                           const std::string& name = "Robe.db")
{
    CreateTableFile(folder + "/" + name, GoodsTableDefinition());
    InsertGoods(folder, name, records);
}

// Records 1..count with Sifra = number, Kolicina = number, Cena 2.
inline std::vector<GoodsRecord> NumberedGoods(int count)
{
    std::vector<GoodsRecord> records;
    for (int i = 1; i <= count; ++i)
        records.push_back({i, "Article " + std::to_string(i), "kom", double(i), 2.0});
    return records;
}

// What the file holds: every record in key order.
inline std::vector<GoodsRecord> StoredGoods(const std::string& folder, const std::string& name = "Robe.db")
{
    GoodsTableFile file(folder, name, storage::OpenMode::ReadOnly);
    return file.ok() ? file.records() : std::vector<GoodsRecord>{};
}

inline std::vector<int> StoredCodes(const std::string& folder, const std::string& name = "Robe.db")
{
    std::vector<int> codes;
    for (const GoodsRecord& goods : StoredGoods(folder, name))
        codes.push_back(goods.sifra.value_or(-99999));
    return codes;
}

} // namespace velkaro::test
