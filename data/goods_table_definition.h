// The goods table's file "Robe.db" and its record, in one place: the stored fields in file
// order with their types and sizes, keyed by the first; the calculated field the window shows
// after them; the record type GoodsRecord that holds one article's stored values; and the
// definition from which a new, empty file is created.
//
//   no.  field     file type  size
//   1    Sifra     Short      -     the primary key: unique, ascending
//   2    Naziv     Alpha      30
//   3    Jed_mere  Alpha      3
//   4    Kolicina  Number     -
//   5    Cena      Number     -
//        Vrednost  (calculated: Kolicina times Cena, never stored)
//
// Text is kept in code page 1250. The program never creates the file; the companion tool, the
// tests and the benchmarks do.
//
// What is built from the goods fields is built from this list: the file's definition, the
// goods table's field objects (data/goods_table.h), reading and writing a record through the
// engine (data/goods_record_codec.h), the numbers' display pattern. The main window's
// definition (resources/forms/TFORM1.form) writes its own copy, which the window's tests hold
// against this one. A new field: a member of GoodsRecord and an entry of GoodsFileFields here,
// and its field definition, field object and column in TFORM1.form; the tool's tests then
// name the help texts that list the fields by hand.
//
// Header only and free of Qt, so that programs that link the storage engine alone create the
// goods table from this same definition.
#pragma once

#include "data/storage/table_creation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace velkaro {

// One article's stored values, each possibly blank (an empty optional).
struct GoodsRecord {
    std::optional<int> sifra;
    std::optional<std::string> naziv;
    std::optional<std::string> jedMere;
    std::optional<double> kolicina;
    std::optional<double> cena;

    bool operator==(const GoodsRecord&) const = default;
};

// Where a GoodsRecord keeps a field's value, by the kind of value: an integer (Short), text
// (Alpha) or a number (Number); none for the calculated field.
using GoodsRecordMember = std::variant<std::monostate, std::optional<int> GoodsRecord::*,
                                       std::optional<std::string> GoodsRecord::*, std::optional<double> GoodsRecord::*>;

// One field of the goods table.
struct GoodsField {
    const char* name;
    storage::FieldType type;   // the file type; for the calculated field the type of its value
    std::uint16_t size;        // characters of a text field; 0 for the others
    GoodsRecordMember member;  // the record's member (stored fields)
    const char* displayFormat; // the display pattern of a number field, "" for the others
};

// The pattern the window shows the goods table's numbers with.
inline constexpr const char* GoodsNumberFormat = "###,###,###.00";

// The stored fields, in file order; the first is the key.
inline constexpr GoodsField GoodsFileFields[] = {
    {"Sifra", storage::FieldType::Short, 0, &GoodsRecord::sifra, ""},
    {"Naziv", storage::FieldType::Alpha, 30, &GoodsRecord::naziv, ""},
    {"Jed_mere", storage::FieldType::Alpha, 3, &GoodsRecord::jedMere, ""},
    {"Kolicina", storage::FieldType::Number, 0, &GoodsRecord::kolicina, GoodsNumberFormat},
    {"Cena", storage::FieldType::Number, 0, &GoodsRecord::cena, GoodsNumberFormat},
};

// The calculated field, which follows the stored ones in the window's columns.
inline constexpr GoodsField GoodsValueField = {"Vrednost", storage::FieldType::Number, 0, {}, GoodsNumberFormat};
inline constexpr const char* GoodsValueFieldName = GoodsValueField.name;

// What storage::CreateTable needs to write the empty goods table.
inline storage::TableDefinition GoodsTableDefinition()
{
    storage::TableDefinition definition;
    definition.fields.clear();
    for (const GoodsField& field : GoodsFileFields)
        definition.fields.push_back({field.name, field.type, field.size});
    definition.keyFieldCount = 1;
    definition.codePage = 1250;
    return definition;
}

// The stored fields' names for a sentence: "Sifra, Naziv, Jed_mere, Kolicina, Cena" with
// `last` = ", ", or "..., Kolicina and Cena" with `last` = " and ".
inline std::string GoodsFieldNameList(const char* last = ", ")
{
    std::string list;
    const std::size_t count = std::size(GoodsFileFields);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            list += i + 1 == count ? last : ", ";
        list += GoodsFileFields[i].name;
    }
    return list;
}

} // namespace velkaro
