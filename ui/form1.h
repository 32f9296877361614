// TForm1: the main window, Form1. Everything it shows and holds comes from its definition
// "TFORM1" (resources/forms/TFORM1.form), read by the constructor: its caption, place, outer
// size, colour and font, the heading Label1, the navigator bar DBNavigator1, the grid DBGrid1,
// the data source DataSource1 and the goods table Table1 with a field object per field (its
// fields and those of data/goods_table_definition.h are one list, which the window's tests
// hold them to). The window has a pointer to each of these components that its own code uses,
// set by the loader: the controls, the data source, the table and the three field objects of
// the calculation; the others are found by name (Table1->findField("Naziv")), so that a new
// field is a change of the definition only. The window's own code is the value calculation
// Izracunaj_vrednost and what a window does while its definition is read:
// - it gives every table it loads the storage engine and the password prompt;
// - loaded(), which runs before any of its components completes loading, scales the window
//   to the screen's pixel density (density_scaling.h) and puts the controls in tab order;
// - its own scroll bars (window_scroll_bars.h) appear while the controls do not fit;
// - on its first activation the first control in tab order that is a tab stop (the grid)
//   takes the keyboard focus;
// - once it is first shown, a failure that a table kept from its first reads at the open
//   (TTable::takeFailureAfterLoading) is shown in the error box, and the loop goes on.
// The controls keep their places when the window is resized: nothing aligns or anchors them
// to the right or bottom edge.
//
// Geometry: Left and Top place the window's frame on the screen, Width and Height are its
// outer size (frame included). The frame's size is known only once the window system has
// framed the window; until then the client area gets the outer size, and once the frame is
// known the client area is made smaller so that the outer size is as stored (once, before the
// user can resize it).
//
// Construction fails with the error of whatever failed: a fault in the definition
// (EReadError) or the table's open (EDBEngineError, EDatabaseError). The components made so
// far are destroyed first; nothing of the window remains visible. Its component pointers are
// set while the definition is read and emptied when the components are destroyed
// (DestroyLoadedComponents, which the application's clean-up runs in shutdown order).
#pragma once

#include "data/data_source.h"
#include "data/float_field.h"
#include "data/table.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/form_loader_values.h"
#include "ui/label.h"

#include <QColor>
#include <QSize>
#include <QWidget>

#include <memory>

namespace velkaro {

namespace storage {
class Engine;
}
class PasswordDialogPrompt;
class WindowScrollBars;

class TForm1 : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Left READ left WRITE setLeft)
    Q_PROPERTY(int Top READ top WRITE setTop)
    Q_PROPERTY(int Width READ outerWidth WRITE setOuterWidth)
    Q_PROPERTY(int Height READ outerHeight WRITE setOuterHeight)
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)
    Q_PROPERTY(QColor Color READ color WRITE setColor)
    Q_PROPERTY(velkaro::StoredFont Font READ storedFont WRITE setStoredFont)
    Q_PROPERTY(int PixelsPerInch READ pixelsPerInch WRITE setPixelsPerInch)
    Q_PROPERTY(int TextHeight READ textHeight WRITE setTextHeight)
    Q_PROPERTY(bool AutoScroll READ autoScroll WRITE setAutoScroll)
    Q_PROPERTY(velkaro::TLabel* Label1 MEMBER Label1)
    Q_PROPERTY(velkaro::TDBNavigator* DBNavigator1 MEMBER DBNavigator1)
    Q_PROPERTY(velkaro::TDBGrid* DBGrid1 MEMBER DBGrid1)
    Q_PROPERTY(velkaro::TDataSource* DataSource1 MEMBER DataSource1)
    Q_PROPERTY(velkaro::TTable* Table1 MEMBER Table1)
    Q_PROPERTY(velkaro::TFloatField* Table1Kolicina MEMBER Table1Kolicina)
    Q_PROPERTY(velkaro::TFloatField* Table1Cena MEMBER Table1Cena)
    Q_PROPERTY(velkaro::TFloatField* Table1Vrednost MEMBER Table1Vrednost)

public:
    // Reads the definition and opens the goods table. `engine` outlives the window.
    explicit TForm1(storage::Engine& engine, QWidget* parent = nullptr);
    ~TForm1() override;

    TLabel* Label1 = nullptr;
    TDBNavigator* DBNavigator1 = nullptr;
    TDBGrid* DBGrid1 = nullptr;
    TDataSource* DataSource1 = nullptr;
    TTable* Table1 = nullptr;
    TFloatField* Table1Kolicina = nullptr;
    TFloatField* Table1Cena = nullptr;
    TFloatField* Table1Vrednost = nullptr;

    // ---- settings, as the definition stores them ----
    int left() const { return pos().x(); }
    void setLeft(int value) { move(value, pos().y()); }
    int top() const { return pos().y(); }
    void setTop(int value) { move(pos().x(), value); }
    int outerWidth() const;
    void setOuterWidth(int value);
    int outerHeight() const;
    void setOuterHeight(int value);
    QColor color() const;
    void setColor(const QColor& color);
    StoredFont storedFont() const;
    void setStoredFont(const StoredFont& font);
    // The density the window is laid out for; after scaling, the screen's.
    int pixelsPerInch() const { return pixelsPerInch_; }
    void setPixelsPerInch(int value) { pixelsPerInch_ = value; }
    // The height of "0" in the window's font at that density; after scaling, as measured.
    int textHeight() const { return textHeight_; }
    void setTextHeight(int value) { textHeight_ = value; }
    bool autoScroll() const;
    void setAutoScroll(bool value);
    WindowScrollBars& scrollBars() const { return *scrollBars_; }

    // ---- loading protocol of the window definition ----
    Q_INVOKABLE void beginLoading() {}
    Q_INVOKABLE void loaded();
    // The scaling step of loaded() for a screen of `screenPixelsPerInch`.
    void scaleToDensity(int screenPixelsPerInch);

public slots:
    // The value of a goods record: Kolicina times Cena, multiplied in extended precision and
    // rounded once to a double (GoodsValue of data/value_calculation.h). A product beyond the
    // double's range raises EOverflow and leaves Vrednost null.
    void Izracunaj_vrednost(velkaro::TTable* DataSet);

protected:
    bool event(QEvent* event) override;

private:
    void applyTabOrder();
    void applyOuterSize();
    void focusFirstTabStop();
    void reportFailuresAfterLoading();

    storage::Engine& engine_;
    std::unique_ptr<PasswordDialogPrompt> passwordPrompt_;
    WindowScrollBars* scrollBars_ = nullptr;
    QSize outerSize_;
    bool outerSizeFitted_ = false;
    bool activatedOnce_ = false;
    bool shownOnce_ = false;
    int pixelsPerInch_ = 96;
    int textHeight_ = 0;
    int charset_ = 1;
};

// The program's main window while it exists (set and cleared by the application object).
extern TForm1* Form1;

} // namespace velkaro
