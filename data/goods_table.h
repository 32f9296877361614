// The goods table as the main window's definition sets it up, for the code that works on a
// goods table file without the window: the companion tool, the tests and the fuzz targets.
// Table1 over the file `name` in `folder`, with a field object for every field of
// data/goods_table_definition.h in the order of the window's columns (the stored fields, then
// the calculated Vrednost): Table1Sifra, Table1Naziv, ... Table1Vrednost, named after their
// fields, a TSmallintField for a short integer, a TStringField of the field's size for text,
// a TFloatField with the field's display pattern for a number; and the value calculation of
// data/value_calculation.h as the table's OnCalcFields.
//
// The window builds the same objects from its stored definition (the resource "TFORM1") and
// calculates through the same function.
//
// Nothing is opened by constructing it; the caller opens `table` and gets the program's
// errors. No password prompt is set: a password request counts as cancelled. `engine`
// outlives the object, which is neither copied nor moved (the calculation refers to it).
#pragma once

#include "data/float_field.h"
#include "data/smallint_field.h"
#include "data/string_field.h"
#include "data/table.h"

#include <QString>

#include <memory>
#include <vector>

namespace velkaro {

struct GoodsTable {
    GoodsTable(storage::Engine& engine, const QString& folder, const QString& name = QStringLiteral("Robe.db"));
    GoodsTable(const GoodsTable&) = delete;
    GoodsTable& operator=(const GoodsTable&) = delete;

    // The field objects in the order of the window's columns.
    std::vector<TField*> columns() const;

    // The table's OnCalcFields: Vrednost of the record the fields address is Kolicina times Cena.
    void calculateValue();

    TTable table;

private:
    std::vector<std::unique_ptr<TField>> fields_;

public:
    // The field objects that code of the program works with by name.
    TSmallintField& sifra;
    TStringField& naziv;
    TStringField& jedMere;
    TFloatField& kolicina;
    TFloatField& cena;
    TFloatField& vrednost;
};

} // namespace velkaro
