#include "ui/form1.h"

#include "data/data_source.h"
#include "data/errors.h"
#include "data/float_field.h"
#include "data/smallint_field.h"
#include "data/string_field.h"
#include "data/table.h"
#include "ui/password_dialog.h"

#include <cmath>

namespace velkaro {

namespace {

template <typename Field>
Field* MakeField(QObject* owner, TTable* table, const char* name, const char* fieldName)
{
    auto* field = new Field(owner);
    field->setObjectName(QLatin1String(name));
    field->setFieldName(QLatin1String(fieldName));
    field->setDataSet(table);
    return field;
}

} // namespace

TForm1::TForm1(storage::Engine& engine, QWidget* parent)
    : QWidget(parent), passwordPrompt_(std::make_unique<PasswordDialogPrompt>(this))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Velkaro"));

    DataSource1 = new TDataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));

    Table1 = new TTable(engine, this);
    Table1->setObjectName(QStringLiteral("Table1"));
    Table1->setPasswordPrompt(passwordPrompt_.get());
    Table1->beginLoading();
    Table1->setTableName(QStringLiteral("Robe.db"));
    Table1->setActive(true);
    if (!Table1->bindOnCalcFields(this, "Izracunaj_vrednost"))
        throw EDatabaseError(QStringLiteral("The window has no handler Izracunaj_vrednost"));
    DataSource1->setDataSet(Table1);

    Table1Sifra = MakeField<TSmallintField>(this, Table1, "Table1Sifra", "Sifra");
    Table1Naziv = MakeField<TStringField>(this, Table1, "Table1Naziv", "Naziv");
    Table1Naziv->setSize(30);
    Table1Jed_mere = MakeField<TStringField>(this, Table1, "Table1Jed_mere", "Jed_mere");
    Table1Jed_mere->setSize(3);
    const QString pattern = QStringLiteral("###,###,###.00");
    Table1Kolicina = MakeField<TFloatField>(this, Table1, "Table1Kolicina", "Kolicina");
    Table1Kolicina->setDisplayFormat(pattern);
    Table1Cena = MakeField<TFloatField>(this, Table1, "Table1Cena", "Cena");
    Table1Cena->setDisplayFormat(pattern);
    Table1Vrednost = MakeField<TFloatField>(this, Table1, "Table1Vrednost", "Vrednost");
    Table1Vrednost->setFieldKind(TField::fkCalculated);
    Table1Vrednost->setDisplayFormat(pattern);

    // Completing the load opens the table, reading its first records.
    Table1->loaded();
}

TForm1::~TForm1()
{
    // The components go in reverse order of creation; the first field object to go closes
    // the table without posting or cancelling.
    delete Table1Vrednost;
    delete Table1Cena;
    delete Table1Kolicina;
    delete Table1Jed_mere;
    delete Table1Naziv;
    delete Table1Sifra;
    delete Table1;
    delete DataSource1;
}

void TForm1::Izracunaj_vrednost(TTable* /*DataSet*/)
{
    const long double product =
        static_cast<long double>(Table1Kolicina->asFloat()) * static_cast<long double>(Table1Cena->asFloat());
    const double value = static_cast<double>(product);
    if (std::isinf(value))
        throw EOverflow();
    Table1Vrednost->setAsFloat(value);
}

} // namespace velkaro
