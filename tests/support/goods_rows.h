// A goods record as the tests write it into a table file and read it back through the storage
// engine: the five stored fields (data/goods_table_definition.h), each possibly blank.
#pragma once

#include "data/storage/engine.h"

#include <optional>
#include <string>

namespace velkaro::test {

struct GoodsRow {
    std::optional<int> sifra;
    std::optional<std::string> naziv;
    std::optional<std::string> jedMere;
    std::optional<double> kolicina;
    std::optional<double> cena;
};

// The fields of `record`, a record of the goods table open at `cursor`.
inline GoodsRow ReadGoodsRow(storage::Engine& engine, storage::CursorHandle cursor, const storage::RecordBuffer& record)
{
    GoodsRow row;
    storage::FieldValue value;
    auto read = [&](int number) {
        value = storage::FieldValue{};
        engine.getField(cursor, record, number, value);
        return !value.blank;
    };
    if (read(1))
        row.sifra = value.integer;
    if (read(2))
        row.naziv = value.text;
    if (read(3))
        row.jedMere = value.text;
    if (read(4))
        row.kolicina = value.number;
    if (read(5))
        row.cena = value.number;
    return row;
}

} // namespace velkaro::test
