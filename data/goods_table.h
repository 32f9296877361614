// The goods table as the main window's definition sets it up, for the code that works on a
// goods table file without the window: the companion tool, the tests and the fuzz targets.
// Table1 over the file `name` in `folder`, with its six field objects in the order of the
// window's columns: Table1Sifra, Table1Naziv of Size 30, Table1Jed_mere of Size 3,
// Table1Kolicina, Table1Cena and the calculated Table1Vrednost (the fields of
// data/goods_table_definition.h and Vrednost), the three float fields showing the display
// pattern "###,###,###.00", and the value calculation of data/value_calculation.h as the
// table's OnCalcFields.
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

#include <vector>

namespace velkaro {

struct GoodsTable {
    GoodsTable(storage::Engine& engine, const QString& folder, const QString& name = QStringLiteral("Robe.db"));
    GoodsTable(const GoodsTable&) = delete;
    GoodsTable& operator=(const GoodsTable&) = delete;

    // The six field objects in the order of the window's columns.
    std::vector<TField*> columns() { return {&sifra, &naziv, &jedMere, &kolicina, &cena, &vrednost}; }

    // The table's OnCalcFields: Vrednost of the record the fields address is Kolicina times Cena.
    void calculateValue();

    TTable table;
    TSmallintField sifra;
    TStringField naziv;
    TStringField jedMere;
    TFloatField kolicina;
    TFloatField cena;
    TFloatField vrednost;
};

} // namespace velkaro
