// One open of the goods table through the storage engine, for the tool's tests that change a
// table beside a run of the tool (in this process or a child of it).
#pragma once

#include "data/storage/native_engine.h"

#include <string>

namespace velkaro::tool::test {

// One open of the goods table through the engine.
class GoodsEngineTable {
public:
    explicit GoodsEngineTable(const std::string& path)
    {
        engine_.start(storage::EngineLanguage);
        storage::DatabaseHandle db = 0;
        engine_.openDatabase("", "", db);
        result_ = engine_.openTable(db, path, "NATIVE", "", storage::OpenMode::ReadWrite, storage::ShareMode::Shared, cursor_);
    }
    storage::ResultCode insert(int key)
    {
        storage::RecordBuffer record;
        engine_.blankRecord(cursor_, record);
        storage::FieldValue value;
        value.blank = false;
        value.integer = key;
        engine_.putField(cursor_, record, 1, value);
        value.text = "Artikal " + std::to_string(key);
        engine_.putField(cursor_, record, 2, value);
        return engine_.insertRecord(cursor_, record);
    }
    storage::ResultCode remove(int key)
    {
        storage::RecordBuffer record;
        engine_.blankRecord(cursor_, record);
        storage::FieldValue value;
        value.blank = false;
        value.integer = key;
        engine_.putField(cursor_, record, 1, value);
        if (storage::ResultCode r = engine_.setToMarker(cursor_, storage::PositionMarker(record.begin(), record.begin() + 2)); r != storage::Result::Ok)
            return r;
        return engine_.deleteRecord(cursor_);
    }
    storage::ResultCode begin() { return engine_.beginTransaction(cursor_); }
    storage::ResultCode commit() { return engine_.commitTransaction(cursor_); }

    storage::ResultCode result_ = storage::Result::Ok;

private:
    storage::NativeEngine engine_;
    storage::CursorHandle cursor_ = 0;
};

} // namespace velkaro::tool::test
