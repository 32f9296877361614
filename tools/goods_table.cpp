/*
 * Builds a table over one file and binds six field objects to it, without opening it. The
 * constructor names the table and its file, sets sizes, formats and the calculated kind, attaches
 * the fields, then installs the handler that computes vrednost from kolicina and cena.
 */
#include "tools/goods_table.h"

#include "data/float_text.h"
#include "data/value_calculation.h"

namespace velkaro::tool {

GoodsTable::GoodsTable(storage::Engine& engine, const QString& folder, const QString& name)
{
    table.setObjectName(QStringLiteral("Table1"));
    table.setEngine(engine);
    table.setTableName(name);
    table.setDatabaseName(folder);
    naziv.setSize(30);
    jedMere.setSize(3);
    for (TFloatField* field : {&kolicina, &cena, &vrednost})
        field->setDisplayFormat(kDisplayPattern);
    vrednost.setFieldKind(TField::fkCalculated);
    const std::pair<TField*, const char*> fields[] = {{&sifra, "Sifra"},       {&naziv, "Naziv"},
                                                       {&jedMere, "Jed_mere"}, {&kolicina, "Kolicina"},
                                                       {&cena, "Cena"},        {&vrednost, "Vrednost"}};
    for (const auto& [field, fieldName] : fields) {
        field->setObjectName(QStringLiteral("Table1") + QLatin1String(fieldName));
        field->setFieldName(QLatin1String(fieldName));
        field->setDataSet(&table);
    }
    // The handler captures `this`, so the object must stay at its address while the table can call
    // it.
    table.setOnCalcFields([this](TTable*) { CalculateGoodsValue(kolicina, cena, vrednost); });
}

} // namespace velkaro::tool
