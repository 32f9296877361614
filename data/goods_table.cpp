#include "data/goods_table.h"

#include "data/float_text.h"
#include "data/goods_table_definition.h"
#include "data/value_calculation.h"

#include <iterator>

namespace velkaro {

GoodsTable::GoodsTable(storage::Engine& engine, const QString& folder, const QString& name)
{
    table.setObjectName(QStringLiteral("Table1"));
    table.setEngine(engine);
    table.setTableName(name);
    table.setDatabaseName(folder);
    naziv.setSize(GoodsFileFields[1].size);
    jedMere.setSize(GoodsFileFields[2].size);
    for (TFloatField* field : {&kolicina, &cena, &vrednost})
        field->setDisplayFormat(DisplayPattern);
    vrednost.setFieldKind(TField::fkCalculated);
    const std::vector<TField*> fields = columns();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QLatin1String fieldName(i < std::size(GoodsFileFields) ? GoodsFileFields[i].name : GoodsValueFieldName);
        fields[i]->setObjectName(QStringLiteral("Table1") + fieldName);
        fields[i]->setFieldName(fieldName);
        fields[i]->setDataSet(&table);
    }
    table.setOnCalcFields([this](TTable*) { calculateValue(); });
}

void GoodsTable::calculateValue()
{
    CalculateGoodsValue(kolicina, cena, vrednost);
}

} // namespace velkaro
