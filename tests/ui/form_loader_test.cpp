// The window definition: reading its text into a tree, and loading it into components.
// The real TLabel takes part; small stand-ins defined here take the places of the window,
// grid, navigator, data source, table and field classes, logging what the loader does to them.
#include "ui/form_definition.h"
#include "ui/form_loader.h"
#include "ui/form_loader_values.h"
#include "ui/label.h"

#include "resources/program_resources.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMetaMethod>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <ostream>

// Lives in the global namespace because QString does: GoogleTest finds PrintTo by
// argument-dependent lookup, so inside velkaro it would be passed over. With it, a failed
// comparison of strings or string lists shows quoted text.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace velkaro {
namespace loader_test {

// One log shared by all the classes below, created on first use. Their destructors write to it
// too, so components still alive when a fixture's form_ goes add entries after the test body has
// ended; SetUp() clears it for that reason.
QStringList& Log()
{
    static QStringList log;
    return log;
}

// TTable keeps a list of TField pointers, while TField::setParentComponent() needs the whole of
// TTable, so one of the two has to be announced first.
class TField;

// Table that opens nothing but records what it is told. Its properties carry the names used in a
// definition, and beginLoading(), loaded() and bindOnCalcFields() are invokable by name through
// the meta-object. Between beginLoading() and loaded() it postpones activation, which lets the
// tests check when the loader completes it.
class TTable : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active READ active WRITE setActive)
    Q_PROPERTY(bool StoreDefs MEMBER storeDefs_)
    Q_PROPERTY(QString TableName MEMBER tableName_)
    Q_PROPERTY(QVariantList FieldDefs MEMBER fieldDefs_)
    Q_PROPERTY(QVariantList IndexDefs MEMBER indexDefs_)

public:
    explicit TTable(QObject* parent) : QObject(parent) {}
    // objectName() is still valid here, because the QObject base is destroyed only after this body
    // has run.
    ~TTable() override { Log() << "destroy " + objectName(); }

    bool active() const { return open_; }
    // While loading, the value is only remembered and open_ stays false; loaded() acts on it
    // later. Outside loading it takes effect at once. So Active = True read between beginLoading()
    // and loaded() gives activeWhenLoaded_ = true and open_ = false, whatever properties come
    // after it.
    void setActive(bool value)
    {
        if (loading_)
            activeWhenLoaded_ = value;
        else
            open_ = value;
    }
    Q_INVOKABLE void beginLoading()
    {
        loading_ = true;
        Log() << "begin " + objectName();
    }
    // Logs before it opens, so a successful run leaves "loaded Table1" and then "open Table1".
    // loading_ is cleared first, so a later setActive() works directly even if the opening throws.
    Q_INVOKABLE void loaded()
    {
        Log() << "loaded " + objectName();
        loading_ = false;
        if (activeWhenLoaded_) {
            // The failure leaves open_ false and writes no "open" entry. The exception passes out
            // through the loader's call of loaded(), which is the path the failed-completion test
            // follows.
            if (failOpen_)
                throw EDBEngineError(QStringLiteral("Table does not exist."), {});
            open_ = true;
            Log() << "open " + objectName();
        }
    }
    // Finds the handler by its full signature, not just by its name. For "notSuitable" it looks up
    // notSuitable(velkaro::loader_test::TTable*), gets -1 because that slot takes an int, and
    // returns false without touching an earlier binding. The parameter type must be spelled with
    // its namespaces, exactly as the slot declares it, because the lookup compares text.
    Q_INVOKABLE bool bindOnCalcFields(QObject* receiver, const QByteArray& method)
    {
        const int index = receiver->metaObject()->indexOfMethod(method + "(velkaro::loader_test::TTable*)");
        if (index < 0)
            return false;
        calcReceiver_ = receiver;
        calcMethod_ = receiver->metaObject()->method(index);
        return true;
    }
    // Needs a successful bindOnCalcFields() first. The direct connection runs the handler before
    // this call returns, so its effect can be checked on the next line, and the type given to
    // Q_ARG has to match the slot's parameter type by name.
    void calculate() { calcMethod_.invoke(calcReceiver_, Qt::DirectConnection, Q_ARG(velkaro::loader_test::TTable*, this)); }

    // Static because the loader creates the table itself: a test has no instance to prepare before
    // the opening takes place. As it outlives each test, the fixture resets it on both sides.
    static inline bool failOpen_ = false;
    bool loading_ = false;
    // Activation asked for during loading, carried over to loaded().
    bool activeWhenLoaded_ = false;
    bool open_ = false;
    bool storeDefs_ = false;
    QString tableName_;
    QVariantList fieldDefs_, indexDefs_;
    // Filled by TField::setParentComponent() in the order the fields are attached. The list does
    // not own them; their QObject parent is the window.
    QList<TField*> fields_;
    QObject* calcReceiver_ = nullptr;
    QMetaMethod calcMethod_;
};

// Serves for all three field class names that StandIns() registers. A field has two relations: its
// QObject parent, which owns it, and the table it belongs to, which arrives separately through
// setParentComponent().
class TField : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FieldName MEMBER fieldName_)
    Q_PROPERTY(int Size MEMBER size_)
    Q_PROPERTY(QString DisplayFormat MEMBER displayFormat_)
    Q_PROPERTY(TFieldKind FieldKind MEMBER kind_)

public:
    enum TFieldKind { fkData, fkCalculated };
    // Puts the names of the enum into the meta-object, so that text such as fkCalculated can be
    // turned into its value.
    Q_ENUM(TFieldKind)

    explicit TField(QObject* parent) : QObject(parent) {}
    ~TField() override { Log() << "destroy " + objectName(); }
    // Accepts only a TTable. For any other parent the cast gives null and the exception leaves
    // before anything is stored; the "refused parent" case expects the loader to put this text
    // behind its own "Field1 cannot be placed inside DataSource1: ".
    Q_INVOKABLE void setParentComponent(QObject* parent)
    {
        table_ = qobject_cast<TTable*>(parent);
        if (!table_)
            throw EDatabaseError(QStringLiteral("a field belongs in a table"));
        table_->fields_ << this;
    }
    Q_INVOKABLE void loaded() { Log() << "loaded " + objectName(); }

    QString fieldName_, displayFormat_;
    int size_ = 0;
    TFieldKind kind_ = fkData;
    TTable* table_ = nullptr;
};

// In the main window's definition the data source stands before its table, so DataSet names a
// component that does not exist yet when the property is read. The link can only be made once the
// table has been created.
class TDataSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(velkaro::loader_test::TTable* DataSet MEMBER dataSet_)

public:
    explicit TDataSource(QObject* parent) : QObject(parent) {}
    ~TDataSource() override { Log() << "destroy " + objectName(); }
    Q_INVOKABLE void loaded() { Log() << "loaded " + objectName(); }
    TTable* dataSet_ = nullptr;
};

// Common part of the visual classes: maps the definition's Left, Top, Width and Height onto the
// widget's geometry. It has no beginLoading(), which is why controls appear in the log with
// "loaded" only.
class TControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Left READ x WRITE setLeft)
    Q_PROPERTY(int Top READ y WRITE setTop)
    Q_PROPERTY(int Width READ width WRITE setWidth)
    Q_PROPERTY(int Height READ height WRITE setHeight)
    Q_PROPERTY(int TabOrder MEMBER tabOrder_)
    Q_PROPERTY(velkaro::loader_test::TDataSource* DataSource MEMBER dataSource_)

public:
    explicit TControl(QWidget* parent) : QWidget(parent) {}
    ~TControl() override { Log() << "destroy " + objectName(); }
    // Each of the four setters changes one coordinate and keeps the current value of its partner,
    // so the properties may come in any order. From (0, 0), Left = 168 moves to (168, 0) and Top =
    // 304 then to (168, 304).
    void setLeft(int v) { move(v, y()); }
    void setTop(int v) { move(x(), v); }
    void setWidth(int v) { resize(v, height()); }
    void setHeight(int v) { resize(width(), v); }
    Q_INVOKABLE void loaded() { Log() << "loaded " + objectName(); }

    // Starts at -1 so that an explicit TabOrder = 0, as DBNavigator1 has, can be told from one
    // that was not set.
    int tabOrder_ = -1;
    TDataSource* dataSource_ = nullptr;
};

// Adds no behaviour. Its own Q_OBJECT gives it a separate meta-object, by which findChild() and
// qobject_cast can tell a navigator from a grid.
class TDBNavigator : public TControl {
    Q_OBJECT

public:
    using TControl::TControl;
};

class TDBGrid : public TControl {
    Q_OBJECT
    Q_PROPERTY(QVariantList Columns MEMBER columns_)

public:
    using TControl::TControl;
    // Holds one QVariantMap for each item of the Columns list, keyed by property name.
    QVariantList columns_;
};

// Every kind of value the loader converts.
class TProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(short Short MEMBER shortValue_)
    Q_PROPERTY(int Count MEMBER count_)
    Q_PROPERTY(qulonglong Big MEMBER big_)
    Q_PROPERTY(double Ratio MEMBER ratio_)
    Q_PROPERTY(bool Flag MEMBER flag_)
    Q_PROPERTY(QString Name MEMBER name_)
    Q_PROPERTY(QColor Shade MEMBER shade_)
    Q_PROPERTY(Kind Kind MEMBER kind_)
    Q_PROPERTY(OptionSet Options READ optionSet WRITE setOptionSet)
    Q_PROPERTY(QStringList Names MEMBER names_)
    Q_PROPERTY(QVariantList Items MEMBER items_)
    Q_PROPERTY(QVariant Anything MEMBER anything_)
    Q_PROPERTY(velkaro::loader_test::TProbe* Partner MEMBER partner_)
    Q_PROPERTY(velkaro::StoredFont Font MEMBER font_)
    Q_PROPERTY(int Fixed READ fixed)

public:
    enum Kind { kFirst, kSecond, kThird };
    // The registered names serve both ways: to convert kThird, and to list the choices when a name
    // is unknown, as in "one of kFirst, kSecond, kThird expected".
    Q_ENUM(Kind)
    enum Option { ixPrimary = 1, ixUnique = 2, ixDescending = 4 };
    // The options are separate bits, so a set is the OR of its names: [ixPrimary, ixDescending]
    // becomes 1 | 4 = 5.
    Q_DECLARE_FLAGS(OptionSet, Option)
    Q_FLAG(OptionSet)

    explicit TProbe(QObject* parent) : QObject(parent) {}
    // The property has a reader but no writer, which makes it the example of one that exists and
    // yet cannot be set.
    int fixed() const { return 7; }
    OptionSet optionSet() const { return options_; }
    void setOptionSet(OptionSet value) { options_ = value; }

    // The narrow type is here for the range check: -32768 must be accepted and 32768 refused
    // instead of wrapping round to -32768.
    short shortValue_ = 0;
    int count_ = 0;
    // Takes $FFFFFFFF, which is 4294967295 and too large for an int. Being unsigned, it also has
    // to refuse -1.
    qulonglong big_ = 0;
    double ratio_ = 0;
    bool flag_ = false;
    QString name_;
    QColor shade_;
    Kind kind_ = kFirst;
    OptionSet options_;
    QStringList names_;
    QVariantList items_;
    QVariant anything_;
    TProbe* partner_ = nullptr;
    StoredFont font_;
};

// The window that definitions are loaded into. It offers the properties a definition may set on
// the root, the handler an event may name, and a property called DBGrid1 that the loader fills
// with the component of that name. Its log entries show where the window itself stands in the
// order of loading.
class TForm1 : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Left READ x WRITE setLeft)
    Q_PROPERTY(int Top READ y WRITE setTop)
    Q_PROPERTY(int Width READ width WRITE setWidth)
    Q_PROPERTY(int Height READ height WRITE setHeight)
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)
    Q_PROPERTY(QColor Color MEMBER color_)
    Q_PROPERTY(velkaro::StoredFont Font MEMBER font_)
    Q_PROPERTY(int PixelsPerInch MEMBER pixelsPerInch_)
    Q_PROPERTY(int TextHeight MEMBER textHeight_)
    Q_PROPERTY(velkaro::loader_test::TDBGrid* DBGrid1 MEMBER DBGrid1)

public:
    TForm1() = default;
    void setLeft(int v) { move(v, y()); }
    void setTop(int v) { move(x(), v); }
    void setWidth(int v) { resize(v, height()); }
    void setHeight(int v) { resize(width(), v); }
    Q_INVOKABLE void beginLoading() { Log() << "begin " + objectName(); }
    Q_INVOKABLE void loaded() { Log() << "loaded " + objectName(); }

    // Named components that still exist (the loader's own bookkeeping has no name).
    QStringList componentNames() const
    {
        QStringList names;
        // findChildren() descends through all levels, so a component left behind inside another
        // one is reported as well.
        for (QObject* child : findChildren<QObject*>())
            if (!child->objectName().isEmpty())
                names << child->objectName();
        return names;
    }

    QColor color_;
    StoredFont font_;
    int pixelsPerInch_ = 0, textHeight_ = 0;
    // Set by the loader through the property of the same name. It must be null again once the grid
    // has gone, whether through an orderly shutdown or a failed load.
    TDBGrid* DBGrid1 = nullptr;
    int calculations_ = 0;

public slots:
    // The parameter type is written in full because TTable::bindOnCalcFields() searches for that
    // exact text; with a bare TTable* the lookup would not match.
    void Izracunaj_vrednost(velkaro::loader_test::TTable*) { ++calculations_; }
    // Exists by name but with the wrong parameter, to separate "does not suit OnCalcFields" from
    // "has no method".
    void notSuitable(int) {}
};

// A window whose class differs from the one a definition names. It needs Q_OBJECT, or its
// meta-object would report QWidget.
class TOtherForm : public QWidget {
    Q_OBJECT
};

// Builds a fresh registry for each call. The label's entry is taken over from the standard
// registry, so the real TLabel is created, while the other names lead to the classes above.
FormClassRegistry StandIns()
{
    FormClassRegistry registry;
    registry.add(QStringLiteral("TLabel"), *FormClassRegistry::standard().find(QStringLiteral("TLabel")));
    registry.add<TDBNavigator>(QStringLiteral("TDBNavigator"));
    registry.add<TDBGrid>(QStringLiteral("TDBGrid"));
    registry.add<TDataSource>(QStringLiteral("TDataSource"));
    registry.add<TTable>(QStringLiteral("TTable"));
    // The three field classes differ only in name here, so one TField stands behind them all.
    for (const char* name : {"TSmallintField", "TStringField", "TFloatField"})
        registry.add<TField>(QString::fromLatin1(name));
    registry.add<TProbe>(QStringLiteral("TProbe"));
    return registry;
}

void Load(QWidget& root, const QString& text, const FormClassRegistry& registry = StandIns())
{
    LoadForm(&root, ReadFormDefinition(text, QStringLiteral("TEST")), registry);
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST(FormDefinitionReaderTest, ReadsEveryKindOfValueAndNesting)
{
    const DefinitionObject root = ReadFormDefinition(QStringLiteral(R"(// a comment line
OBJECT Form1: TForm1
  Left = 280            // a comment after a value
  Offset = -11
  Mask = $00FF10
  Ratio = 2.5
  Caption = 'It''s '#67'o'#10 +
    'ntinued'
  Style = []
  Options = [ixPrimary, ixUnique]
  Font.Name = 'MS Sans Serif'
  Active = True
  Columns = <
    item
      FieldName = 'Sifra'
    end
    Item
    End>
  object Label1: TLabel
    object Inner: TThing
    end
  end
  Later = clRed
End
)"),
                                                      QStringLiteral("SAMPLE"));
    EXPECT_EQ(root.name, "Form1");
    EXPECT_EQ(root.className, "TForm1");
    EXPECT_EQ(root.line, 2);
    ASSERT_EQ(root.properties.size(), 11u);
    using Kind = DefinitionValue::Kind;
    const auto& p = root.properties;
    EXPECT_EQ(p[0].name, "Left");
    EXPECT_EQ(p[0].value.kind, Kind::Integer);
    EXPECT_EQ(p[0].value.integer, 280);
    EXPECT_EQ(p[0].line, 3);
    EXPECT_EQ(p[1].value.integer, -11);
    // A leading $ marks a hexadecimal number: $00FF10 is 65296.
    EXPECT_EQ(p[2].value.integer, 0x00FF10);
    EXPECT_EQ(p[3].value.kind, Kind::Number);
    EXPECT_DOUBLE_EQ(p[3].value.number, 2.5);
    EXPECT_EQ(p[4].value.kind, Kind::String);
    // Pieces written side by side or joined by + become one string. Two quotes inside a string
    // give one, #67 is the letter C and #10 a line break, so the parts "It's ", "C", "o", line
    // break and "ntinued" run together.
    EXPECT_EQ(p[4].value.text, "It's Co\nntinued");
    EXPECT_EQ(p[5].value.kind, Kind::Set);
    // Empty brackets still make a Set, with no names in it, and not a missing value.
    EXPECT_TRUE(p[5].value.set.isEmpty());
    EXPECT_EQ(p[6].value.set, (QStringList{"ixPrimary", "ixUnique"}));
    // A dotted name stays one property name in the tree; splitting it into Font and Name is left
    // to the loader.
    EXPECT_EQ(p[7].name, "Font.Name");
    // The reader has no kind for booleans. True is an identifier like any other until the loader
    // meets the type of the property.
    EXPECT_EQ(p[8].value.kind, Kind::Identifier);
    EXPECT_EQ(p[8].value.text, "True");
    ASSERT_EQ(p[9].value.kind, Kind::List);
    ASSERT_EQ(p[9].value.items.size(), 2u);
    EXPECT_EQ(p[9].value.items[0].properties.at(0).value.text, "Sifra");
    EXPECT_EQ(p[9].value.items[0].line, 14);
    // An item without properties counts as an item, so positions in the list are kept.
    EXPECT_TRUE(p[9].value.items[1].properties.empty());
    EXPECT_EQ(p[10].name, "Later"); // after a nested component
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].name, "Label1");
    EXPECT_EQ(root.children[0].line, 19);
    ASSERT_EQ(root.children[0].children.size(), 1u);
    EXPECT_EQ(root.children[0].children[0].className, "TThing");
}

TEST(FormDefinitionReaderTest, MalformedTextNamesTheLineAndTheFault)
{
    struct Case {
        const char* name;
        const char* text;
        int line;
        const char* fragment;
    };
    const Case cases[] = {
        {"empty", "", 1, "expected 'object' at the start"},
        {"no object", "Left = 1", 1, "expected 'object' at the start"},
        {"no colon", "object Form1 TForm1\nend", 1, "expected ':' after the component name Form1"},
        {"no class", "object Form1: 5\nend", 1, "expected a class name after 'Form1:', found '5'"},
        {"dotted class", "object Form1: T.Form\nend", 1, "expected a class name"},
        {"missing end", "object Form1: TForm1\n  Left = 1\n", 3, "Form1 (line 1) is not closed"},
        {"missing equals", "object Form1: TForm1\n  Left 1\nend", 2, "expected '=' after the property name Left"},
        {"missing value", "object Form1: TForm1\n  Left =\nend", 3, "expected a value for Left"},
        {"open string", "object Form1: TForm1\n  Caption = 'Velkaro\nend", 2, "the string is not closed"},
        {"bad char code", "object Form1: TForm1\n  Caption = #\nend", 2, "is not a character code"},
        {"plus without string", "object Form1: TForm1\n  Caption = 'a' + 1\nend", 2, "a string must follow '+'"},
        {"bad number", "object Form1: TForm1\n  Left = 12ab\nend", 2, "'12a' is not a number"},
        {"huge number", "object Form1: TForm1\n  Left = 99999999999999999999\nend", 2, "too large"},
        {"set without comma", "object Form1: TForm1\n  Style = [fsBold fsItalic]\nend", 2, "expected ',' or ']'"},
        {"set of strings", "object Form1: TForm1\n  Style = ['a']\nend", 2, "expected a name in the set of Style"},
        {"list without item", "object Form1: TForm1\n  Columns = <\n    Left = 1>\nend", 3, "expected 'item' or '>'"},
        {"open item", "object Form1: TForm1\n  Columns = <\n    item\n", 4, "the item of Columns (line 3) is not closed"},
        {"stray character", "object Form1: TForm1\n  Left = 1;\nend", 2, "unexpected character ';'"},
        {"text after end", "object Form1: TForm1\nend\nobject Form2: TForm1\nend", 3, "after the end of the definition"},
        {"child without name", "object Form1: TForm1\n  object : TLabel\n  end\nend", 2, "expected a component name after 'object'"},
    };
    for (const Case& c : cases) {
        // Adds the name of the case to each failure message, as all cases share the same lines of
        // code.
        SCOPED_TRACE(c.name);
        try {
            ReadFormDefinition(QString::fromUtf8(c.text), QStringLiteral("SAMPLE"));
            // Reached only if nothing was thrown. It records the failure without leaving the
            // function, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const EParserError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("SAMPLE, line %1: ").arg(c.line))) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.fragment))) << e.what();
        }
    }
}

TEST(FormDefinitionReaderTest, TheMainWindowDefinitionHoldsItsComponentsInOrder)
{
    // Reads the definition built into the program, so a change to the window's components there
    // has to be matched in the lists below.
    const DefinitionObject form = ReadFormDefinition(QString::fromUtf8(resources::ResourceData("TFORM1")), "TFORM1");
    EXPECT_EQ(form.name, "Form1");
    EXPECT_EQ(form.className, "TForm1");
    QStringList components;
    for (const auto& child : form.children)
        components << child.name + ":" + child.className;
    EXPECT_EQ(components, (QStringList{"Label1:TLabel", "DBNavigator1:TDBNavigator", "DBGrid1:TDBGrid",
                                       "DataSource1:TDataSource", "Table1:TTable"}));
    QStringList fields;
    // The last child is Table1, as the list above requires. The fields are nested in it and
    // therefore do not appear among the window's own children.
    for (const auto& field : form.children.back().children)
        fields << field.name + ":" + field.className;
    EXPECT_EQ(fields, (QStringList{"Table1Sifra:TSmallintField", "Table1Naziv:TStringField",
                                   "Table1Jed_mere:TStringField", "Table1Kolicina:TFloatField",
                                   "Table1Cena:TFloatField", "Table1Vrednost:TFloatField"}));
}

// ---------------------------------------------------------------------------------------------
// Loading

class FormLoaderTest : public ::testing::Test {
protected:
    // The log and failOpen_ outlive a test, so both are put back to a known state before each one.
    void SetUp() override
    {
        Log().clear();
        TTable::failOpen_ = false;
    }
    // Keeps a forced failure from reaching tests that do not use this fixture.
    void TearDown() override { TTable::failOpen_ = false; }

    // Searches all levels under the window and matches both class and object name. The result is
    // null if either differs, so a component of the wrong class is not found.
    template <class T>
    T* find(const char* name)
    {
        return form_.findChild<T*>(QString::fromLatin1(name));
    }

    // Built anew for each test and destroyed after TearDown(), together with whatever components
    // are still its children.
    TForm1 form_;
};

// Checks the complete path from the built-in text to a working window. In the expected log, the
// window completes first and the components follow in definition order, except that the fields
// complete before the table that contains them. Table1 therefore opens last, when its fields are
// ready. Label1 is missing from the log because the real TLabel does not write to it.
TEST_F(FormLoaderTest, MainWindowDefinitionCreatesLinksAndCompletesComponentsInOrder)
{
    LoadFormResource(&form_, QStringLiteral("TFORM1"), StandIns());

    QStringList created;
    for (QObject* component : LoadedComponents(&form_))
        created << component->objectName();
    // Creation follows the definition from top to bottom, with the fields after the table that
    // contains them. The window itself is not in the list.
    EXPECT_EQ(created, (QStringList{"Label1", "DBNavigator1", "DBGrid1", "DataSource1", "Table1", "Table1Sifra",
                                    "Table1Naziv", "Table1Jed_mere", "Table1Kolicina", "Table1Cena", "Table1Vrednost"}));
    // Active = True only took effect when the table completed loading, after everything else.
    EXPECT_EQ(Log(), (QStringList{"begin Form1", "begin Table1", "loaded Form1", "loaded DBNavigator1", "loaded DBGrid1",
                                  "loaded DataSource1", "loaded Table1Sifra", "loaded Table1Naziv",
                                  "loaded Table1Jed_mere", "loaded Table1Kolicina", "loaded Table1Cena",
                                  "loaded Table1Vrednost", "loaded Table1", "open Table1"}));

    EXPECT_EQ(form_.objectName(), "Form1");
    EXPECT_EQ(form_.geometry().topLeft(), QPoint(280, 176));
    EXPECT_EQ(form_.size(), QSize(625, 388));
    EXPECT_EQ(form_.windowTitle(), "Velkaro");
    // Compared with the application's palette instead of a fixed colour, so the check holds under
    // any desktop theme.
    EXPECT_EQ(form_.color_, QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(form_.font_.font.family(), "MS Sans Serif");
    EXPECT_EQ(form_.font_.font.pixelSize(), 11);
    EXPECT_FALSE(form_.font_.font.bold());
    EXPECT_EQ(form_.font_.color, QApplication::palette().color(QPalette::WindowText));
    EXPECT_EQ(form_.pixelsPerInch_, 96);
    EXPECT_EQ(form_.textHeight_, 13);

    auto* label = find<TLabel>("Label1");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->parent(), &form_);
    EXPECT_EQ(label->caption(), "POPIS ROBE U MAGACINU");
    EXPECT_EQ(label->pos(), QPoint(160, 16));
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->font().pixelSize(), 16);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_FALSE(label->parentFont());
    // The expected size is computed from the label's actual font, so it does not depend on which
    // fonts are installed.
    const QFontMetrics metrics(label->font());
    EXPECT_EQ(label->size(),
              QSize(metrics.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextExpandTabs, label->caption()).width(),
                    metrics.height()));
    // A lower bound that catches a measurement which came out far too small on both sides of the
    // comparison above.
    EXPECT_GT(label->width(), 100);

    auto* navigator = find<TDBNavigator>("DBNavigator1");
    auto* grid = find<TDBGrid>("DBGrid1");
    auto* source = find<TDataSource>("DataSource1");
    auto* table = find<TTable>("Table1");
    // Stops the test here if one is missing, before the pointers are used.
    ASSERT_TRUE(navigator && grid && source && table);
    EXPECT_EQ(navigator->geometry(), QRect(168, 304, 250, 25));
    EXPECT_EQ(navigator->tabOrder_, 0);
    // The navigator and the grid stand before the data source in the definition, so these links
    // point forward and show that references are resolved after creation.
    EXPECT_EQ(navigator->dataSource_, source);
    EXPECT_EQ(grid->geometry(), QRect(16, 72, 561, 225));
    EXPECT_EQ(grid->tabOrder_, 1);
    EXPECT_EQ(grid->dataSource_, source);
    // The window's own property was filled because its name equals that of the component.
    EXPECT_EQ(form_.DBGrid1, grid);
    QStringList columns;
    for (const QVariant& column : grid->columns_) {
        columns << column.toMap().value("FieldName").toString();
        EXPECT_EQ(column.toMap().value("Visible"), QVariant(true));
    }
    EXPECT_EQ(columns, (QStringList{"Sifra", "Naziv", "Jed_mere", "Kolicina", "Cena", "Vrednost"}));
    EXPECT_EQ(source->dataSet_, table);
    EXPECT_EQ(source->parent(), &form_);
    EXPECT_EQ(table->parent(), &form_);

    EXPECT_TRUE(table->open_);
    EXPECT_TRUE(table->storeDefs_);
    EXPECT_EQ(table->tableName_, "Robe.db");
    ASSERT_EQ(table->fieldDefs_.size(), 5);
    const QVariantMap naziv = table->fieldDefs_[1].toMap();
    EXPECT_EQ(naziv.value("Name"), QVariant("Naziv"));
    // Inside list items there is no property type to convert to, so an identifier such as ftString
    // stays as text.
    EXPECT_EQ(naziv.value("DataType"), QVariant("ftString"));
    EXPECT_EQ(naziv.value("Size"), QVariant(qlonglong(30)));
    EXPECT_EQ(table->fieldDefs_[0].toMap().value("DataType"), QVariant("ftSmallint"));
    EXPECT_EQ(table->fieldDefs_[2].toMap().value("Size"), QVariant(qlonglong(3)));
    EXPECT_EQ(table->fieldDefs_[4].toMap().value("DataType"), QVariant("ftFloat"));
    ASSERT_EQ(table->indexDefs_.size(), 1);
    const QVariantMap index = table->indexDefs_[0].toMap();
    EXPECT_EQ(index.value("Name"), QVariant("Table1Index1"));
    EXPECT_EQ(index.value("Fields"), QVariant("Sifra"));
    // A set inside an item arrives as a list of its names.
    EXPECT_EQ(index.value("Options").toStringList(), (QStringList{"ixPrimary", "ixUnique"}));

    ASSERT_EQ(table->fields_.size(), 6);
    QStringList fieldNames;
    for (TField* field : table->fields_) {
        fieldNames << field->fieldName_;
        // Although the definition nests the fields in the table, the window owns them; the table
        // only keeps pointers.
        EXPECT_EQ(field->parent(), &form_);
    }
    EXPECT_EQ(fieldNames, (QStringList{"Sifra", "Naziv", "Jed_mere", "Kolicina", "Cena", "Vrednost"}));
    EXPECT_EQ(table->fields_[1]->size_, 30);
    EXPECT_EQ(table->fields_[2]->size_, 3);
    // Positions 3, 4 and 5 are Kolicina, Cena and Vrednost.
    for (int i : {3, 4, 5})
        EXPECT_EQ(table->fields_[i]->displayFormat_, "###,###,###.00");
    EXPECT_EQ(table->fields_[4]->kind_, TField::fkData);
    EXPECT_EQ(table->fields_[5]->kind_, TField::fkCalculated);

    // Goes through the handler bound during loading. A count of exactly 1 shows that OnCalcFields
    // reached the slot of this window.
    table->calculate();
    EXPECT_EQ(form_.calculations_, 1);
}

// The expected order is not simply creation reversed. The controls go first, latest first, so the
// grid goes before the navigator; the non-visual components follow, also latest first: the fields
// from Vrednost back to Sifra, then the table, then the data source. No control is thus left
// holding a link to a data source that has already gone.
TEST_F(FormLoaderTest, DestroysComponentsInShutdownOrder)
{
    LoadFormResource(&form_, QStringLiteral("TFORM1"), StandIns());
    // The real label does not log its destruction. A QPointer turns null by itself when its object
    // is destroyed and so shows it instead.
    QPointer<QObject> label = find<TLabel>("Label1");
    // Drops the entries made while loading, so that only the destruction is compared.
    Log().clear();
    DestroyLoadedComponents(&form_);
    EXPECT_EQ(Log(), (QStringList{"destroy DBGrid1", "destroy DBNavigator1", "destroy Table1Vrednost",
                                  "destroy Table1Cena", "destroy Table1Kolicina", "destroy Table1Jed_mere",
                                  "destroy Table1Naziv", "destroy Table1Sifra", "destroy Table1", "destroy DataSource1"}));
    EXPECT_TRUE(label.isNull());
    // The window's property must be cleared along with the grid, or it would point to a destroyed
    // object.
    EXPECT_EQ(form_.DBGrid1, nullptr);
    EXPECT_TRUE(form_.componentNames().isEmpty());
    EXPECT_TRUE(LoadedComponents(&form_).empty());
    DestroyLoadedComponents(&form_); // a second time does nothing
}

// By the time the table fails to open, all components have been created and linked, so this covers
// the undoing of a finished construction.
TEST_F(FormLoaderTest, AFailedCompletionLeavesWithItsOwnErrorAndNothingBuilt)
{
    TTable::failOpen_ = true;
    try {
        LoadFormResource(&form_, QStringLiteral("TFORM1"), StandIns());
        // The error must arrive under its own type and with its text unchanged, without the source
        // name and line that faults in the definition receive. Callers can then tell a missing
        // table from a bad definition.
        ADD_FAILURE() << "no error";
    } catch (const EDBEngineError& e) {
        EXPECT_EQ(e.message(), "Table does not exist.");
    }
    EXPECT_TRUE(form_.componentNames().isEmpty());
    EXPECT_EQ(form_.DBGrid1, nullptr);
}

// Probe1 and Probe2 together cover the property types the loader converts. Partner in Probe1 names
// Probe2 before it has been created, so the test also covers a link that points forward.
TEST_F(FormLoaderTest, ConvertsEveryKindOfValue)
{
    Load(form_, QStringLiteral(R"(object Form1: TForm1
  object Probe1: TProbe
    Short = -32768
    Count = 2147483647
    Big = $FFFFFFFF
    Ratio = 2.25
    Flag = True
    Name = 'Naziv'
    Shade = $0000FF
    Kind = kThird
    Options = [ixPrimary, ixDescending]
    Names = [a, b]
    Items = <
      item
        A = 1
        B = 'x'
        C = fkData
        D = False
        E = [p]
        F = 1.5
      end>
    Anything = 'text'
    Partner = Probe2
    Font.Name = 'DejaVu Sans'
    Font.Height = -16
    Font.Style = [fsBold, fsItalic]
    Font.Color = clHighlight
    Font.Charset = EASTEUROPE_CHARSET
  end
  object Probe2: TProbe
    Shade = clWindow
    Ratio = 3
    Font.Size = 12
    Font.Pitch = fpFixed
    Font.Style = [fsUnderline, fsStrikeOut]
  end
end)"));
    auto* probe = find<TProbe>("Probe1");
    auto* other = find<TProbe>("Probe2");
    ASSERT_TRUE(probe && other);
    // This value and the next are the exact limits of their types and must pass; the first value
    // beyond the short range is among the faults further down.
    EXPECT_EQ(probe->shortValue_, -32768);
    EXPECT_EQ(probe->count_, 2147483647);
    EXPECT_EQ(probe->big_, 0xFFFFFFFFull);
    EXPECT_DOUBLE_EQ(probe->ratio_, 2.25);
    EXPECT_TRUE(probe->flag_);
    EXPECT_EQ(probe->name_, "Naziv");
    EXPECT_EQ(probe->shade_, QColor(255, 0, 0)); // $00BBGGRR
    EXPECT_EQ(probe->kind_, TProbe::kThird);
    EXPECT_EQ(probe->options_, TProbe::OptionSet(TProbe::ixPrimary | TProbe::ixDescending));
    EXPECT_EQ(probe->names_, (QStringList{"a", "b"}));
    ASSERT_EQ(probe->items_.size(), 1);
    const QVariantMap item = probe->items_[0].toMap();
    // Values in items take the type their spelling suggests: a whole number becomes a qlonglong,
    // True and False a bool, other identifiers text, and a set a list of names.
    EXPECT_EQ(item.value("A"), QVariant(qlonglong(1)));
    EXPECT_EQ(item.value("B"), QVariant("x"));
    EXPECT_EQ(item.value("C"), QVariant("fkData"));
    EXPECT_EQ(item.value("D"), QVariant(false));
    EXPECT_EQ(item.value("E"), QVariant(QStringList{"p"}));
    EXPECT_EQ(item.value("F"), QVariant(1.5));
    EXPECT_EQ(probe->anything_, QVariant("text"));
    EXPECT_EQ(probe->partner_, other);
    EXPECT_EQ(probe->font_.font.family(), "DejaVu Sans");
    // Font.Height = -16 gives a font 16 pixels high, while Font.Size below counts in points.
    EXPECT_EQ(probe->font_.font.pixelSize(), 16);
    EXPECT_TRUE(probe->font_.font.bold());
    EXPECT_TRUE(probe->font_.font.italic());
    EXPECT_EQ(probe->font_.color, QApplication::palette().color(QPalette::Highlight));
    // The charset is kept as its number; EASTEUROPE_CHARSET stands for 238.
    EXPECT_EQ(probe->font_.charset, 238);
    EXPECT_EQ(other->shade_, QApplication::palette().color(QPalette::Base));
    // Written as 3 without a fraction: a whole number is accepted where a double is expected.
    EXPECT_DOUBLE_EQ(other->ratio_, 3.0);
    EXPECT_EQ(other->font_.font.pointSize(), 12);
    EXPECT_TRUE(other->font_.font.fixedPitch());
    EXPECT_TRUE(other->font_.font.underline());
    EXPECT_TRUE(other->font_.font.strikeOut());
    // Font.Style replaces the whole set, so a style that is not listed stays off.
    EXPECT_FALSE(other->font_.font.bold());
}

// Each case checks three things: the line of the fault, a message that names the component and the
// property, and a window left without components. The faults range from unknown classes, found at
// once, to links and handlers that can only be judged against other objects.
TEST_F(FormLoaderTest, FaultsNameTheLineComponentAndPropertyAndLeaveNothingBehind)
{
    struct Case {
        const char* name;
        const char* body; // written inside Form1 from line 2 on
        // Counts the line that opens Form1 as 1, so the first line of the body is 2.
        int line;
        const char* fragment;
    };
    const Case cases[] = {
        {"unknown class", "  object Thing1: TThing\n  end\n", 2, "class TThing not found (component Thing1)"},
        {"unknown property", "  object Probe1: TProbe\n    Nope = 1\n  end\n", 3, "Probe1.Nope: TProbe has no property Nope"},
        {"unknown dotted property", "  object Probe1: TProbe\n    Name.Part = 'x'\n  end\n", 3, "TProbe has no property Name.Part"},
        {"unknown font part", "  object Probe1: TProbe\n    Font.Weight = 3\n  end\n", 3, "Probe1.Font.Weight: a font has no property Weight"},
        {"font as a whole", "  object Probe1: TProbe\n    Font = 'x'\n  end\n", 3, "a font is set through its parts"},
        {"read-only property", "  object Probe1: TProbe\n    Fixed = 1\n  end\n", 3, "the property Fixed of TProbe cannot be set"},
        {"integer from string", "  object Probe1: TProbe\n    Count = 'x'\n  end\n", 3, "Probe1.Count: an integer expected, found the string 'x'"},
        {"short out of range", "  object Probe1: TProbe\n    Short = 32768\n  end\n", 3, "32768 is out of range (-32768 to 32767)"},
        {"negative unsigned", "  object Probe1: TProbe\n    Big = -1\n  end\n", 3, "-1 is out of range"},
        {"number from identifier", "  object Probe1: TProbe\n    Ratio = High\n  end\n", 3, "a number expected, found High"},
        {"boolean", "  object Probe1: TProbe\n    Flag = Yes\n  end\n", 3, "True or False expected, found Yes"},
        {"string from integer", "  object Probe1: TProbe\n    Name = 5\n  end\n", 3, "a string expected, found 5"},
        {"unknown colour", "  object Probe1: TProbe\n    Shade = clNope\n  end\n", 3, "a colour name or $00BBGGRR expected"},
        {"unknown enum name", "  object Probe1: TProbe\n    Kind = kFourth\n  end\n", 3, "one of kFirst, kSecond, kThird expected, found kFourth"},
        {"unknown flag", "  object Probe1: TProbe\n    Options = [ixPrimary, ixNope]\n  end\n", 3, "ixNope is not one of [ixPrimary, ixUnique, ixDescending]"},
        {"flags from identifier", "  object Probe1: TProbe\n    Options = ixPrimary\n  end\n", 3, "a set of [ixPrimary, ixUnique, ixDescending] expected"},
        {"names from string", "  object Probe1: TProbe\n    Names = 'a'\n  end\n", 3, "a set of names expected"},
        {"list from set", "  object Probe1: TProbe\n    Items = [a]\n  end\n", 3, "a list of items expected"},
        {"zero font height", "  object Probe1: TProbe\n    Font.Height = 0\n  end\n", 3, "a non-zero pixel height expected"},
        {"unknown charset", "  object Probe1: TProbe\n    Font.Charset = KLINGON_CHARSET\n  end\n", 3, "a character set"},
        {"unresolved link", "  object Probe1: TProbe\n    Partner = Nobody\n  end\n", 3, "Probe1.Partner: there is no component named Nobody"},
        {"link of another class", "  object Probe1: TProbe\n    Partner = Form1\n  end\n", 3, "Form1 is a TForm1, not a TProbe"},
        {"link as string", "  object Probe1: TProbe\n    Partner = 'Probe1'\n  end\n", 3, "a component name expected, found a string"},
        {"duplicate name", "  object Probe1: TProbe\n  end\n  object Probe1: TProbe\n  end\n", 4, "a component named Probe1 exists already (line 2)"},
        {"missing handler", "  object Table1: TTable\n    OnCalcFields = Izracunaj\n  end\n", 3, "Table1.OnCalcFields: TForm1 has no method Izracunaj"},
        {"unsuitable handler", "  object Table1: TTable\n    OnCalcFields = notSuitable\n  end\n", 3, "the method notSuitable of TForm1 does not suit OnCalcFields"},
        {"handler as string", "  object Table1: TTable\n    OnCalcFields = 'Izracunaj_vrednost'\n  end\n", 3, "a method name expected"},
        {"event without binder", "  object Probe1: TProbe\n    OnClick = Izracunaj_vrednost\n  end\n", 3, "TProbe has no property OnClick"},
        {"control in a non-visual", "  object DataSource1: TDataSource\n    object Label1: TLabel\n    end\n  end\n", 3, "the control Label1 cannot be placed inside the non-visual DataSource1"},
        {"non-visual in a non-visual", "  object Table1: TTable\n    object DataSource1: TDataSource\n    end\n  end\n", 3, "DataSource1 (TDataSource) cannot be placed inside Table1"},
        {"refused parent", "  object DataSource1: TDataSource\n    object Field1: TFloatField\n    end\n  end\n", 3, "Field1 cannot be placed inside DataSource1: a field belongs in a table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a window of its own, so components left by one case cannot disturb the
        // next.
        TForm1 root;
        // A correct grid follows the faulty component. Where a fault shows only after everything
        // has been created, as with a link to a name that does not exist, the grid must be removed
        // as well.
        const QString text = QStringLiteral("object Form1: TForm1\n") + QString::fromUtf8(c.body)
                             + QStringLiteral("  object Grid9: TDBGrid\n  end\nend\n");
        try {
            Load(root, text);
            ADD_FAILURE() << "no error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("TEST, line %1: ").arg(c.line))) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.fragment))) << e.what();
        }
        // Prints the names of the components left behind, which tells at once what was not cleaned
        // up.
        EXPECT_TRUE(root.componentNames().isEmpty()) << root.componentNames().join(',').toStdString();
    }
}

// The class is checked before anything is built. The message uses the bare class names, although
// the meta-object of a class inside namespaces carries the qualified one.
TEST_F(FormLoaderTest, TheWindowMustBeOfTheDefinitionsClass)
{
    TOtherForm other;
    try {
        Load(other, QStringLiteral("object Form1: TForm1\nend"));
        ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.message(), "TEST, line 1: the definition describes a TForm1, but the window is a TOtherForm");
    }
}

// Passes the standard registry in place of the default one. TProbe is registered only by
// StandIns(), so the same text that loads elsewhere must fail here; this shows that the loader
// relies on the registry it is given.
TEST_F(FormLoaderTest, TheStandardRegistryKnowsTheLabel)
{
    EXPECT_TRUE(FormClassRegistry::standard().classNames().contains("TLabel"));
    TForm1 root;
    try {
        Load(root, QStringLiteral("object Form1: TForm1\n  object Probe1: TProbe\n  end\nend"), FormClassRegistry::standard());
        ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
        EXPECT_TRUE(e.message().contains("class TProbe not found")) << e.what();
    }
}

// The heading follows its caption and font once loaded; not while loading.
TEST_F(FormLoaderTest, LabelSizesItselfToItsCaption)
{
    // Label1 gives a width of 500 and a height of 90 that must not survive, since it sizes itself
    // when loading completes. Label2 switches AutoSize off and has to keep its 50 by 30.
    Load(form_, QStringLiteral(R"(object Form1: TForm1
  object Label1: TLabel
    Left = 10
    Top = 20
    Width = 500
    Height = 90
    Caption = 'A'#9'B'
    Font.Height = -20
  end
  object Label2: TLabel
    Width = 50
    Height = 30
    AutoSize = False
    Caption = 'Wide caption'
    Alignment = taRightJustify
  end
end)"));
    auto* label = find<TLabel>("Label1");
    ASSERT_TRUE(label);
    // Repeats the measurement independently of the label. TextExpandTabs matters because the
    // caption contains a tab (#9).
    const auto measured = [](const TLabel& l) {
        const QFontMetrics m(l.font());
        return QSize(m.boundingRect(QRect(), Qt::TextSingleLine | Qt::TextExpandTabs, l.caption()).width(), m.height());
    };
    EXPECT_EQ(label->pos(), QPoint(10, 20));
    EXPECT_EQ(label->size(), measured(*label));
    // Being wider than "AB" shows that the tab was given room and not dropped.
    EXPECT_GT(label->width(), QFontMetrics(label->font()).horizontalAdvance("AB"));
    // After loading, a new caption changes the size at once, without a further call.
    label->setCaption("A much longer caption");
    EXPECT_EQ(label->size(), measured(*label));
    // Works on a copy, so the label changes only when the font is handed back through
    // setStoredFont().
    StoredFont bigger = label->storedFont();
    bigger.font.setPixelSize(30);
    label->setStoredFont(bigger);
    EXPECT_EQ(label->size(), measured(*label));
    // Growing has moved neither the left nor the top edge.
    EXPECT_EQ(label->pos(), QPoint(10, 20));

    auto* fixed = find<TLabel>("Label2");
    EXPECT_EQ(fixed->size(), QSize(50, 30));
    EXPECT_TRUE(fixed->alignment() & Qt::AlignRight);
    // No font was given in the definition, so the label goes on using its parent's.
    EXPECT_TRUE(fixed->parentFont());
}

// Colours and font of a label follow its parent until it has its own, and again afterwards.
TEST_F(FormLoaderTest, LabelColoursAndFontFollowTheParentUnlessItsOwn)
{
    // The window gets unusual colours and a font size of its own before loading. A label that fell
    // back to the application's defaults, and not to its parent, would then be noticed.
    QPalette formPalette = form_.palette();
    formPalette.setColor(QPalette::Window, QColor(10, 20, 30));
    formPalette.setColor(QPalette::WindowText, QColor(40, 50, 60));
    form_.setPalette(formPalette);
    QFont formFont = form_.QWidget::font();
    formFont.setPixelSize(13);
    form_.setFont(formFont);
    Load(form_, QStringLiteral(R"(object Form1: TForm1
  object Label1: TLabel
    Caption = 'Heading'
    Color = clYellow
    Font.Color = clRed
    Font.Height = -20
  end
end)"));
    auto* label = find<TLabel>("Label1");
    ASSERT_TRUE(label);
    // A label with a colour of its own must paint its background, or the yellow would not show.
    EXPECT_TRUE(label->autoFillBackground()); // opaque
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(Qt::yellow));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(label->font().pixelSize(), 20);
    // Setting Color in the definition was enough to end the following of the parent; ParentColor
    // was not mentioned.
    EXPECT_FALSE(label->parentColor());
    // Switching back must bring in the parent's present values: the background (10, 20, 30), the
    // text colour (40, 50, 60) and the 13-pixel font in place of yellow, red and 20 pixels.
    label->setParentColor(true);
    label->setParentFont(true);
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(10, 20, 30));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(40, 50, 60));
    EXPECT_EQ(label->font().pixelSize(), 13);
    // The label also measures itself again when it takes over the parent's font, so its height
    // shrinks with it.
    EXPECT_EQ(label->height(), QFontMetrics(label->font()).height());
}

} // namespace loader_test
} // namespace velkaro

#include "form_loader_test.moc"
