// The main window as its definition builds it: the components, their settings and links, the
// layout in numbers from the real font metrics, tab order and the first focus, controls that
// keep their places, and the window's own scroll bars.
#include "form1_fixture.h"

#include "data/goods_table.h"
#include "data/goods_table_definition.h"
#include "data/table_definitions.h"
#include "resources/program_resources.h"
#include "ui/density_scaling.h"
#include "ui/form_definition.h"
#include "ui/form_loader.h"
#include "ui/navigator_button.h"
#include "ui/window_scroll_bars.h"

#include <QApplication>
#include <QFontInfo>
#include <QScrollBar>

namespace velkaro::test {
namespace {

QVariantMap Item(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap map;
    for (const auto& [key, value] : values)
        map.insert(QLatin1String(key), value);
    return map;
}

TEST_F(Form1Test, TheDefinitionBuildsEveryComponentWithItsSettingsAndLinks)
{
    TForm1& w = build(NumberedGoods(3));

    QStringList names;
    for (QObject* component : LoadedComponents(&w))
        names << component->objectName() + ":" + component->metaObject()->className();
    EXPECT_EQ(names, (QStringList{"Label1:velkaro::TLabel", "DBNavigator1:velkaro::TDBNavigator",
                                  "DBGrid1:velkaro::TDBGrid", "DataSource1:velkaro::TDataSource",
                                  "Table1:velkaro::TTable", "Table1Sifra:velkaro::TSmallintField",
                                  "Table1Naziv:velkaro::TStringField", "Table1Jed_mere:velkaro::TStringField",
                                  "Table1Kolicina:velkaro::TFloatField", "Table1Cena:velkaro::TFloatField",
                                  "Table1Vrednost:velkaro::TFloatField"}));
    // The window's pointers are the components of those names, all owned by the window.
    const std::pair<QObject*, const char*> published[] = {
        {w.Label1, "Label1"}, {w.DBNavigator1, "DBNavigator1"}, {w.DBGrid1, "DBGrid1"},
        {w.DataSource1, "DataSource1"}, {w.Table1, "Table1"}, {w.Table1Kolicina, "Table1Kolicina"},
        {w.Table1Cena, "Table1Cena"}, {w.Table1Vrednost, "Table1Vrednost"}};
    for (const auto& [pointer, name] : published) {
        ASSERT_NE(pointer, nullptr) << name;
        EXPECT_EQ(pointer->objectName(), QLatin1String(name));
        EXPECT_EQ(pointer->parent(), &w) << name;
    }

    // The window.
    EXPECT_EQ(w.objectName(), "Form1");
    EXPECT_EQ(w.windowTitle(), "Velkaro");
    EXPECT_EQ(w.pos(), QPoint(280, 176));
    EXPECT_EQ(w.outerWidth(), 625);
    EXPECT_EQ(w.outerHeight(), 388);
    EXPECT_EQ(w.size(), QSize(625, 388)) << "not framed yet: the client area has the outer size";
    EXPECT_EQ(w.color(), *ColorFromName(QStringLiteral("clBtnFace"), QApplication::palette()));
    EXPECT_EQ(w.storedFont().color, *ColorFromName(QStringLiteral("clWindowText"), QApplication::palette()));
    EXPECT_EQ(w.font().family(), "MS Sans Serif");
    EXPECT_EQ(w.font().pixelSize(), 11);
    EXPECT_FALSE(w.font().bold());
    // The bitmap face where fonts-wine is installed, else the system's match for the name.
    EXPECT_EQ(QFontInfo(w.font()).family(), SansSerifBitmapFacePresent() ? "MS Sans Serif" : "DejaVu Sans");
    EXPECT_EQ(w.pixelsPerInch(), 96);
    EXPECT_EQ(w.textHeight(), 13);
    EXPECT_TRUE(w.autoScroll());
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowSystemMenuHint));

    // The heading.
    EXPECT_EQ(w.Label1->caption(), "POPIS ROBE U MAGACINU");
    EXPECT_FALSE(w.Label1->parentFont());
    EXPECT_TRUE(w.Label1->font().bold());
    EXPECT_EQ(w.Label1->font().pixelSize(), 16);
    EXPECT_EQ(w.Label1->storedFont().color, QColor(Qt::red));
    EXPECT_TRUE(w.Label1->autoSize());
    EXPECT_FALSE(w.Label1->wordWrap());
    EXPECT_EQ(w.Label1->color(), w.color()) << "opaque, on the window colour";

    // The views and their links.
    EXPECT_EQ(w.DBNavigator1->dataSource(), w.DataSource1);
    EXPECT_EQ(w.DBGrid1->dataSource(), w.DataSource1);
    EXPECT_EQ(w.DataSource1->dataSet(), w.Table1);
    EXPECT_TRUE(w.DataSource1->autoEdit());
    EXPECT_TRUE(w.DataSource1->enabled());
    EXPECT_EQ(w.DBNavigator1->tabOrder(), 0);
    EXPECT_FALSE(w.DBNavigator1->tabStop());
    EXPECT_EQ(w.DBGrid1->tabOrder(), 1);
    EXPECT_TRUE(w.DBGrid1->tabStop());
    EXPECT_EQ(w.DBGrid1->options(), TDBGrid::defaultOptions());
    EXPECT_TRUE(w.DBGrid1->parentFont());
    EXPECT_EQ(w.DBGrid1->font(), w.font());
    EXPECT_EQ(w.DBGrid1->titleFont(), w.font());
    EXPECT_EQ(w.DBGrid1->color(), *ColorFromName(QStringLiteral("clWindow"), QApplication::palette()));
    ASSERT_EQ(w.DBGrid1->columnCount(), 6);
    const char* columns[] = {"Sifra", "Naziv", "Jed_mere", "Kolicina", "Cena", "Vrednost"};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(w.DBGrid1->column(c)->fieldName(), QLatin1String(columns[c]));
        EXPECT_EQ(w.DBGrid1->column(c)->titleText(), QLatin1String(columns[c]));
    }

    // The goods table, opened while the window was built, with its fields in order.
    TTable& t = *w.Table1;
    EXPECT_EQ(t.tableName(), "Robe.db");
    EXPECT_TRUE(t.databaseName().isEmpty());
    EXPECT_EQ(t.state(), dsBrowse);
    EXPECT_TRUE(t.storeDefs());
    EXPECT_TRUE(t.canModify());
    EXPECT_EQ(t.engine(), &engine_);
    QStringList fieldNames;
    for (TField* field : t.fields()) {
        fieldNames << field->fieldName();
        EXPECT_EQ(field->dataSet(), &t);
    }
    EXPECT_EQ(fieldNames, (QStringList{"Sifra", "Naziv", "Jed_mere", "Kolicina", "Cena", "Vrednost"}));
    EXPECT_EQ(t.findField(QStringLiteral("Kolicina")), w.Table1Kolicina);
    EXPECT_EQ(t.findField(QStringLiteral("Cena")), w.Table1Cena);
    EXPECT_EQ(t.findField(QStringLiteral("Vrednost")), w.Table1Vrednost);
    EXPECT_EQ(t.findField(QStringLiteral("Naziv"))->size(), 30);
    EXPECT_EQ(t.findField(QStringLiteral("Jed_mere"))->size(), 3);
    for (TFloatField* f : {w.Table1Kolicina, w.Table1Cena, w.Table1Vrednost})
        EXPECT_EQ(f->displayFormat(), "###,###,###.00") << f->fieldName().toStdString();
    EXPECT_EQ(w.Table1Vrednost->fieldKind(), TField::fkCalculated);
    for (TField* f : {t.findField(QStringLiteral("Sifra")), static_cast<TField*>(w.Table1Cena)})
        EXPECT_EQ(f->fieldKind(), TField::fkData);
    // The calculation is bound: the first record's value is its Kolicina times Cena.
    EXPECT_EQ(t.findField(QStringLiteral("Sifra"))->asInteger(), 1);
    EXPECT_EQ(w.Table1Vrednost->asFloat(), w.Table1Kolicina->asFloat() * w.Table1Cena->asFloat());
    EXPECT_FALSE(w.Table1Vrednost->isNull());

    // Destroying the components empties every pointer.
    DestroyLoadedComponents(&w);
    for (QObject* pointer : {static_cast<QObject*>(w.Label1), static_cast<QObject*>(w.DBGrid1),
                             static_cast<QObject*>(w.Table1), static_cast<QObject*>(w.Table1Vrednost)})
        EXPECT_EQ(pointer, nullptr);
}

// A stored list item as one line: "Name=Naziv DataType=ftString Size=30".
QString ItemText(const DefinitionItem& item)
{
    QStringList texts;
    for (const DefinitionProperty& property : item.properties) {
        const DefinitionValue& v = property.value;
        texts << property.name + QLatin1Char('=')
                     + (v.kind == DefinitionValue::Kind::Integer ? QString::number(v.integer)
                        : v.kind == DefinitionValue::Kind::Set   ? v.set.join(QLatin1Char(','))
                                                                 : v.text);
    }
    return texts.join(QLatin1Char(' '));
}

// Lines as one text, for a readable failure.
std::string Lines(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n')).toStdString();
}

// What tells one field object from another: "Table1Naziv TStringField Naziv size 30 data ".
QStringList FieldObjectTexts(const std::vector<TField*>& fields)
{
    QStringList texts;
    for (const TField* field : fields) {
        const auto* number = qobject_cast<const TFloatField*>(field);
        texts << QStringLiteral("%1 %2 %3 size %4 %5 %6")
                     .arg(field->objectName(), QLatin1String(field->metaObject()->className()), field->fieldName())
                     .arg(field->size())
                     .arg(field->isCalculated() ? QStringLiteral("calculated") : QStringLiteral("data"),
                          number ? number->displayFormat() : QString());
    }
    return texts;
}

// The window's definition and the goods table's (data/goods_table_definition.h) are one list
// of fields: the window's stored field definitions and key, its field objects (which must be
// those that data/goods_table.h makes from the goods fields for the tool) and the grid's
// columns follow the goods fields and the calculated field, in order.
TEST_F(Form1Test, ItsFieldsAreThoseOfTheGoodsTableDefinition)
{
    const DefinitionObject form = ReadFormDefinition(QString::fromUtf8(resources::ResourceData("TFORM1")), "TFORM1");
    const auto table = std::find_if(form.children.begin(), form.children.end(),
                                    [](const DefinitionObject& child) { return child.name == "Table1"; });
    ASSERT_NE(table, form.children.end());
    QStringList storedFields, storedIndexes;
    for (const DefinitionProperty& property : table->properties) {
        for (const DefinitionItem& item : property.value.items)
            (property.name == "FieldDefs" ? storedFields : storedIndexes) << ItemText(item);
    }
    QStringList goodsFields;
    for (const GoodsField& field : GoodsFileFields) {
        goodsFields << QStringLiteral("Name=%1 DataType=%2").arg(QLatin1String(field.name), DataTypeName(field.type))
                           + (field.size > 0 ? QStringLiteral(" Size=%1").arg(field.size) : QString());
    }
    EXPECT_EQ(Lines(storedFields), Lines(goodsFields));
    EXPECT_EQ(Lines(storedIndexes), "Name=Table1Index1 Fields=" + std::string(GoodsFileFields[0].name)
                                        + " Options=ixPrimary,ixUnique");

    TForm1& w = build(NumberedGoods(2));
    const velkaro::GoodsTable goods(engine_, QString::fromStdString(folder_.path()));
    EXPECT_EQ(Lines(FieldObjectTexts(w.Table1->fields())), Lines(FieldObjectTexts(goods.columns())));
    QStringList columns, goodsColumns;
    for (int c = 0; c < w.DBGrid1->columnCount(); ++c)
        columns << w.DBGrid1->column(c)->fieldName();
    for (const TField* field : goods.columns())
        goodsColumns << field->fieldName();
    EXPECT_EQ(Lines(columns), Lines(goodsColumns));
    EXPECT_EQ(goodsColumns.size(), std::ssize(GoodsFileFields) + 1);
}

TEST_F(Form1Test, OpeningReplacesTheStoredFieldDefinitionsByTheFilesOwn)
{
    // A file with one field more than the window expects still opens.
    storage::TableDefinition definition = GoodsTableDefinition();
    definition.fields.push_back({"Opis", storage::FieldType::Alpha, 12});
    CreateTableFile(folder_.file("Robe.db"), definition);
    form_ = std::make_unique<TForm1>(engine_);
    const QVariantList defs = form_->Table1->fieldDefs();
    ASSERT_EQ(defs.size(), 6);
    EXPECT_EQ(defs[1].toMap(), (Item({{"Name", QStringLiteral("Naziv")}, {"DataType", QStringLiteral("ftString")}, {"Size", qlonglong(30)}})));
    EXPECT_EQ(defs[3].toMap(), (Item({{"Name", QStringLiteral("Kolicina")}, {"DataType", QStringLiteral("ftFloat")}})));
    EXPECT_EQ(defs[5].toMap(), (Item({{"Name", QStringLiteral("Opis")}, {"DataType", QStringLiteral("ftString")}, {"Size", qlonglong(12)}})));
    const QVariantList indexes = form_->Table1->indexDefs();
    ASSERT_EQ(indexes.size(), 1);
    EXPECT_EQ(indexes[0].toMap().value("Fields"), "Sifra");
    EXPECT_EQ(indexes[0].toMap().value("Options").toStringList(), (QStringList{"ixPrimary", "ixUnique"}));
}

TEST(Form1DefinitionTest, FaultyTableDefinitionsAreReportedWithTheirPlace)
{
    struct Case {
        const char* name;
        const char* body;
        const char* message;
    };
    const Case cases[] = {
        {"unknown data type", "FieldDefs = <\n item\n Name = 'A'\n DataType = ftText\n end>",
         "Table1.FieldDefs: FieldDefs item 1: ftText is not a data type"},
        {"unknown key", "FieldDefs = <\n item\n Name = 'A'\n Width = 3\n end>", "unknown property Width"},
        {"nameless field", "FieldDefs = <\n item\n DataType = ftFloat\n end>", "FieldDefs item 1: the item has no Name"},
        {"negative size", "FieldDefs = <\n item\n Name = 'A'\n Size = -1\n end>", "Size must be a whole number"},
        {"unknown option", "IndexDefs = <\n item\n Name = 'I'\n Options = [ixPrimary, ixFast]\n end>",
         "IndexDefs item 1: ixFast is not one of ixPrimary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget root;
        const QString text = QStringLiteral("object Form1: QWidget\n object Table1: TTable\n") + QLatin1String(c.body)
                             + QStringLiteral("\n end\nend");
        try {
            LoadForm(&root, ReadFormDefinition(text, QStringLiteral("TEST")));
            ADD_FAILURE() << "loaded";
        } catch (const EReadError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.message().toStdString();
        }
        EXPECT_TRUE(LoadedComponents(&root).empty());
    }
    // A field object written outside a table is refused by its own rule.
    QWidget root;
    try {
        LoadForm(&root, ReadFormDefinition(QStringLiteral("object Form1: QWidget\n object DataSource1: TDataSource\n"
                                                          "  object Table1Sifra: TSmallintField\n  end\n end\nend"),
                                           QStringLiteral("TEST")));
        ADD_FAILURE() << "loaded";
    } catch (const EReadError& e) {
        EXPECT_TRUE(e.message().contains("can only be placed inside a table")) << e.message().toStdString();
    }
}

TEST_F(Form1Test, LayoutInNumbersFromTheFontMetrics)
{
    TForm1& w = buildAndShow(NumberedGoods(40));
    TDBGrid& grid = *w.DBGrid1;

    // Nothing is scaled at 96 pixels per inch: the controls are where the definition puts them.
    EXPECT_EQ(ScreenPixelsPerInch(w), 96);
    EXPECT_EQ(grid.geometry(), QRect(16, 72, 561, 225));
    EXPECT_EQ(w.DBNavigator1->geometry(), QRect(168, 304, 250, 25));
    for (int i = 0; i < NavigatorButtonCount; ++i)
        EXPECT_EQ(w.DBNavigator1->button(NavigatorButtons[i])->geometry(), QRect(25 * i, 0, 25, 25)) << i;

    // The heading takes the size of its caption in its own font, as one line.
    EXPECT_EQ(w.Label1->geometry(), QRect(QPoint(160, 16), CaptionSize(*w.Label1)));

    // Columns: digit width x display width + 4, or the title + 4 when that is wider.
    const int displayWidths[] = {10, 30, 3, 10, 10, 10};
    for (int c = 0; c < 6; ++c) {
        const QString title = grid.column(c)->titleText();
        EXPECT_EQ(grid.columnWidth(c), ColumnWidthByRule(grid.font(), grid.titleFont(), displayWidths[c], title))
            << title.toStdString();
    }
    const QFontMetrics cells(grid.font());
    EXPECT_EQ(grid.columnWidth(2), QFontMetrics(grid.titleFont()).horizontalAdvance(QStringLiteral("Jed_mere")) + 4);
    EXPECT_GT(grid.columnWidth(2), cells.horizontalAdvance(QLatin1Char('0')) * 3 + 4);
    EXPECT_EQ(grid.cellRect(-1, -1).width(), 11);

    // Rows: "Wg" + 3 + the line for data rows, "Wg" + 4 for the titles; whole rows only.
    EXPECT_EQ(grid.rowHeight(), cells.height() + 3 + 1);
    EXPECT_EQ(grid.titleRowHeight(), QFontMetrics(grid.titleFont()).height() + 4);
    const int client = grid.viewport()->height();
    const int pitch = grid.rowHeight() + 1;
    const int rows = (client - (grid.titleRowHeight() + 1) + 1) / pitch;
    EXPECT_EQ(grid.visibleRowCount(), rows);
    EXPECT_EQ(w.Table1->bufferCount(), rows);
    EXPECT_GE(rows, 8);

    // Framed, the window keeps its outer size; its client area is smaller by the frame.
    EXPECT_EQ(w.frameGeometry(), QRect(280, 176, 625, 388));
    EXPECT_EQ(w.outerWidth(), 625);
    EXPECT_EQ(w.outerHeight(), 388);
    EXPECT_EQ(w.size(), QSize(625, 388) - (w.frameGeometry().size() - w.size()));

    // Every control fits: the window shows no scroll bar of its own.
    EXPECT_FALSE(w.scrollBars().horizontalBar()->isVisible());
    EXPECT_FALSE(w.scrollBars().verticalBar()->isVisible());
}

TEST_F(Form1Test, TheGridHasTheFocusWhenTheWindowShowsAndTheNavigatorNeverTakesIt)
{
    TForm1& w = buildAndShow(NumberedGoods(3));
    EXPECT_TRUE(w.DBGrid1->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), w.DBGrid1);
    EXPECT_EQ(w.DBGrid1->selectedIndex(), 0);
    EXPECT_EQ(w.Table1->findField(QStringLiteral("Sifra"))->asInteger(), 1);
    // Tab order: the navigator (0) comes before the grid (1), but it is no tab stop.
    EXPECT_EQ(w.DBNavigator1->focusPolicy(), Qt::NoFocus);
    QWidget* next = w.DBNavigator1->nextInFocusChain();
    while (next && next != w.DBGrid1 && next != w.DBNavigator1)
        next = next->nextInFocusChain();
    EXPECT_EQ(next, w.DBGrid1);
    QTest::mouseClick(w.DBNavigator1->button(nbLast), Qt::LeftButton);
    EXPECT_EQ(w.Table1->findField(QStringLiteral("Sifra"))->asInteger(), 3);
    EXPECT_TRUE(w.DBGrid1->hasFocus());
}

TEST_F(Form1Test, ControlsKeepTheirPlacesAndTheWindowScrollsWhenTheyDoNotFit)
{
    TForm1& w = buildAndShow(NumberedGoods(5));
    const std::vector<QWidget*> controls = {w.Label1, w.DBNavigator1, w.DBGrid1};
    std::vector<QRect> places;
    for (QWidget* control : controls)
        places.push_back(control->geometry());
    auto expectPlaces = [&](QPoint scrolled, const char* when) {
        for (std::size_t i = 0; i < controls.size(); ++i)
            EXPECT_EQ(controls[i]->geometry(), places[i].translated(-scrolled)) << when << " " << i;
    };
    QScrollBar& horizontal = *w.scrollBars().horizontalBar();
    QScrollBar& vertical = *w.scrollBars().verticalBar();

    w.resize(1000, 700);
    expectPlaces({}, "larger");
    EXPECT_FALSE(horizontal.isVisible());
    EXPECT_FALSE(vertical.isVisible());

    // The grid's right edge (577) and the navigator's bottom edge (329) no longer fit.
    w.resize(400, 250);
    EXPECT_EQ(w.scrollBars().neededSize(), QSize(577, 329));
    ASSERT_TRUE(horizontal.isVisible());
    ASSERT_TRUE(vertical.isVisible());
    expectPlaces({}, "smaller");
    EXPECT_EQ(horizontal.maximum(), 577 - (400 - vertical.width()));
    EXPECT_EQ(vertical.maximum(), 329 - (250 - horizontal.height()));
    EXPECT_EQ(horizontal.geometry().bottom(), w.height() - 1);
    EXPECT_EQ(vertical.geometry().right(), w.width() - 1);
    EXPECT_EQ(horizontal.focusPolicy(), Qt::NoFocus);
    // Where the bars meet, a plain square covers the controls.
    QWidget& corner = *w.scrollBars().corner();
    EXPECT_TRUE(corner.isVisible());
    EXPECT_EQ(corner.geometry(), QRect(horizontal.width(), vertical.height(), vertical.width(), horizontal.height()));
    EXPECT_EQ(corner.geometry().bottomRight(), QPoint(w.width() - 1, w.height() - 1));

    // Scrolling moves the controls; the bars stay at the edges.
    horizontal.setValue(horizontal.maximum());
    vertical.setValue(30);
    expectPlaces({horizontal.maximum(), 30}, "scrolled");
    // The needed size is measured from the unscrolled places.
    EXPECT_EQ(w.scrollBars().neededSize(), QSize(577, 329));

    // Only too narrow: one bar; growing back hides it and the controls return.
    w.resize(400, 600);
    EXPECT_FALSE(vertical.isVisible());
    EXPECT_FALSE(corner.isVisible());
    EXPECT_TRUE(horizontal.isVisible());
    expectPlaces({horizontal.value(), 0}, "narrow");
    w.resize(625, 388);
    EXPECT_FALSE(horizontal.isVisible());
    expectPlaces({}, "back");
    EXPECT_TRUE(w.DBGrid1->hasFocus());

    // Without AutoScroll the window never scrolls.
    w.setAutoScroll(false);
    w.resize(300, 200);
    EXPECT_FALSE(horizontal.isVisible());
    EXPECT_FALSE(vertical.isVisible());
    expectPlaces({}, "AutoScroll off");
}

} // namespace
} // namespace velkaro::test
