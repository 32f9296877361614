// GoodsRecordCodec: a goods record (GoodsRecord of data/goods_table_definition.h) into and out
// of the storage engine's record buffer of a goods table file, each field found by its name
// among the fields of the open table, so that nothing depends on where a field is in the file.
// A blank value is an empty optional on the record's side and a blank field on the engine's.
//
// It binds to a cursor when constructed: it asks the engine for the table's fields and finds
// every stored goods field among them, with the goods type. A table without one of them (or
// with one of another type) leaves the codec unbound; every call then answers that result
// (InvalidFieldNumber; problem() says which field) and touches nothing. Otherwise the calls
// answer the engine's first failure, as the engine does. `engine` outlives the codec.
#pragma once

#include "data/goods_table_definition.h"
#include "data/storage/engine.h"

#include <array>
#include <string>

namespace velkaro {

class GoodsRecordCodec {
public:
    GoodsRecordCodec(storage::Engine& engine, storage::CursorHandle cursor);

    // Ok once bound, else why not (the engine's failure to describe the table, or
    // InvalidFieldNumber for a missing or mistyped field).
    storage::ResultCode binding() const { return binding_; }
    // What is wrong with the table's fields, empty when bound: "no field Cena",
    // "Cena is not of the goods type".
    const std::string& problem() const { return problem_; }

    // A blank record of the table holding the values of `goods`.
    storage::ResultCode write(const GoodsRecord& goods, storage::RecordBuffer& record) const;
    // The values of `record`, a record of the table.
    storage::ResultCode read(const storage::RecordBuffer& record, GoodsRecord& goods) const;

private:
    storage::Engine& engine_;
    storage::CursorHandle cursor_;
    storage::ResultCode binding_ = storage::Result::Ok;
    std::string problem_;
    std::array<int, std::size(GoodsFileFields)> numbers_{}; // the field number of each goods field
};

} // namespace velkaro
