/*
 * Assembles a goods table: it creates a field object for each stored goods field and one for the
 * calculated value, attaches them to the table and offers them as typed references. The
 * unique_ptrs in fields_ own the objects, so the references and the pointers from columns() last
 * only as long as they do. Construction needs the table before fields_, and fields_ before the
 * references, an order set by the class's member declarations.
 */
#include "data/goods_table.h"

#include "data/goods_table_definition.h"
#include "data/value_calculation.h"

#include <stdexcept>

namespace velkaro {

namespace {

// The field object of the window's kind for `field`, named and set up as the window's is.
std::unique_ptr<TField> MakeFieldObject(const GoodsField& field)
{
    std::unique_ptr<TField> object;
    switch (field.type) {
    case storage::FieldType::Short:
        object = std::make_unique<TSmallintField>();
        break;
    case storage::FieldType::Alpha:
        object = std::make_unique<TStringField>();
        object->setSize(field.size);
        break;
    case storage::FieldType::Number: {
        // Held by its own type first, because setDisplayFormat belongs to TFloatField and not to
        // TField.
        auto number = std::make_unique<TFloatField>();
        number->setDisplayFormat(QString::fromLatin1(field.displayFormat));
        object = std::move(number);
        break;
    }
    default:
        throw std::logic_error(std::string("the goods field ") + field.name + " has a type without a field object");
    }
    const QLatin1String fieldName(field.name);
    object->setObjectName(QStringLiteral("Table1") + fieldName);
    object->setFieldName(fieldName);
    return object;
}

std::vector<std::unique_ptr<TField>> MakeFieldObjects(TTable& table)
{
    std::vector<std::unique_ptr<TField>> fields;
    for (const GoodsField& field : GoodsFileFields)
        fields.push_back(MakeFieldObject(field));
    fields.push_back(MakeFieldObject(GoodsValueField));
    fields.back()->setFieldKind(TField::fkCalculated);
    // Attached only after names and kinds are set, in the order of GoodsFileFields with the
    // calculated field last.
    for (const auto& field : fields)
        field->setDataSet(&table);
    return fields;
}

template <class Field>
Field& FieldNamed(const std::vector<std::unique_ptr<TField>>& fields, const char* name)
{
    // The cast to a reference throws std::bad_cast when the field is of another kind, so a changed
    // type in the goods definition stops construction.
    for (const auto& field : fields) {
        if (field->fieldName() == QLatin1String(name))
            return dynamic_cast<Field&>(*field);
    }
    throw std::logic_error(std::string("the goods table has no field ") + name);
}

} // namespace

GoodsTable::GoodsTable(storage::Engine& engine, const QString& folder, const QString& name)
    : fields_(MakeFieldObjects(table)),
      sifra(FieldNamed<TSmallintField>(fields_, "Sifra")),
      naziv(FieldNamed<TStringField>(fields_, "Naziv")),
      jedMere(FieldNamed<TStringField>(fields_, "Jed_mere")),
      kolicina(FieldNamed<TFloatField>(fields_, "Kolicina")),
      cena(FieldNamed<TFloatField>(fields_, "Cena")),
      vrednost(FieldNamed<TFloatField>(fields_, GoodsValueFieldName))
{
    table.setObjectName(QStringLiteral("Table1"));
    table.setEngine(engine);
    table.setTableName(name);
    table.setDatabaseName(folder);
    // The callback keeps `this`, so the GoodsTable must stay at its address while the table can
    // call it.
    table.setOnCalcFields([this](TTable*) { calculateValue(); });
}

std::vector<TField*> GoodsTable::columns() const
{
    std::vector<TField*> columns;
    for (const auto& field : fields_)
        columns.push_back(field.get());
    return columns;
}

// Runs while the table calculates, when the two inputs read the record being calculated and the
// calculated field may be written without an edit.
void GoodsTable::calculateValue()
{
    CalculateGoodsValue(kolicina, cena, vrednost);
}

} // namespace velkaro
