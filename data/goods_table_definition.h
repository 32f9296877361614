// The goods table's file "Robe.db": its five stored fields in file order, with their types and
// sizes, keyed by the first, and the definition from which a new, empty file is created.
//
//   no.  field     file type  size
//   1    Sifra     Short      -     the primary key: unique, ascending
//   2    Naziv     Alpha      30
//   3    Jed_mere  Alpha      3
//   4    Kolicina  Number     -
//   5    Cena      Number     -
//
// Text is kept in code page 1250. The value Vrednost is calculated and never stored. The
// program never creates the file; the companion tool, the tests and the benchmarks do.
//
// Header only and free of Qt, so that the storage engine's tests, which link the engine alone,
// create the goods table from this same definition.
#pragma once

#include "data/storage/table_creation.h"

#include <cstdint>

namespace velkaro {

struct GoodsFileField {
    const char* name;
    storage::FieldType type;
    std::uint16_t size; // characters of a text field; 0 for the others
};

inline constexpr GoodsFileField GoodsFileFields[] = {
    {"Sifra", storage::FieldType::Short, 0},     {"Naziv", storage::FieldType::Alpha, 30},
    {"Jed_mere", storage::FieldType::Alpha, 3},  {"Kolicina", storage::FieldType::Number, 0},
    {"Cena", storage::FieldType::Number, 0},
};

// The calculated field, which follows the stored ones in the window's columns.
inline constexpr const char* GoodsValueFieldName = "Vrednost";

// What storage::CreateTable needs to write the empty goods table.
inline storage::TableDefinition GoodsTableDefinition()
{
    storage::TableDefinition definition;
    definition.fields.clear();
    for (const GoodsFileField& field : GoodsFileFields)
        definition.fields.push_back({field.name, field.type, field.size});
    definition.keyFieldCount = 1;
    definition.codePage = 1250;
    return definition;
}

} // namespace velkaro
