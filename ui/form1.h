// TForm1: the main window. For now it owns the goods table Table1, its six field objects, the
// data source DataSource1 and the value calculation Izracunaj_vrednost, creating them in code
// with the settings the window stores; constructing the window opens the table (a failed open
// leaves the constructor with the table's error).
#pragma once

#include "data/table.h"

#include <QWidget>

#include <memory>

namespace velkaro {

namespace storage {
class Engine;
}
class PasswordDialogPrompt;
class TDataSource;
class TFloatField;
class TSmallintField;
class TStringField;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // `engine` outlives the window.
    explicit TForm1(storage::Engine& engine, QWidget* parent = nullptr);
    ~TForm1() override;

    TDataSource* DataSource1 = nullptr;
    TTable* Table1 = nullptr;
    TSmallintField* Table1Sifra = nullptr;
    TStringField* Table1Naziv = nullptr;
    TStringField* Table1Jed_mere = nullptr;
    TFloatField* Table1Kolicina = nullptr;
    TFloatField* Table1Cena = nullptr;
    TFloatField* Table1Vrednost = nullptr;

public slots:
    // The value of a goods record: Kolicina times Cena, multiplied in extended precision and
    // rounded once to a double. A product beyond the double's range raises EOverflow and
    // leaves Vrednost null.
    void Izracunaj_vrednost(velkaro::TTable* DataSet);

private:
    std::unique_ptr<PasswordDialogPrompt> passwordPrompt_;
};

} // namespace velkaro
