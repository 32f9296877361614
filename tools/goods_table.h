// The goods table as the program's main window sets it up, for the tool's commands that look
// at a table file the way the program does: Table1 with its six field objects (Sifra, Naziv of
// 30 and Jed_mere of 3 characters, Kolicina, Cena and the calculated Vrednost, the float fields
// showing the display pattern "###,###,###.00") and the value calculation of data/
// value_calculation.h, over the file `name` in `folder`.
//
// Nothing is opened by constructing it; the caller opens `table` and gets the program's
// errors. No password prompt is set: a password request counts as cancelled. `engine`
// outlives the object.
#pragma once

#include "data/float_field.h"
#include "data/smallint_field.h"
#include "data/string_field.h"
#include "data/table.h"

#include <QString>

namespace velkaro::tool {

struct GoodsTable {
    GoodsTable(storage::Engine& engine, const QString& folder, const QString& name);

    // The six field objects in the order of the window's columns.
    std::vector<TField*> columns() { return {&sifra, &naziv, &jedMere, &kolicina, &cena, &vrednost}; }

    TTable table;
    TSmallintField sifra;
    TStringField naziv;
    TStringField jedMere;
    TFloatField kolicina;
    TFloatField cena;
    TFloatField vrednost;
};

} // namespace velkaro::tool
