// The field objects of the goods table: values, limits, text in and out, the characters the
// cell editor may take, and their display settings.
#include "data/number_format_settings.h"
#include "goods_fixture.h"
#include "support/refusal.h"

#include <QVariant>

namespace velkaro::test {
namespace {

// Keeps the process-wide number format settings of a test from leaking into the next one.
struct FormatSettingsScope {
    // `saved` is initialized before the body runs, so it holds the settings that were in force
    // before this scope replaces them.
    FormatSettingsScope(QChar decimal, QString thousands) : saved(FormatSettings())
    {
        FormatSettings() = NumberFormatSettings{decimal, std::move(thousands)};
    }
    // Scopes can be nested, since they end in reverse order: leaving an inner comma scope brings
    // back the point of the outer one.
    ~FormatSettingsScope() { FormatSettings() = saved; }
    NumberFormatSettings saved;
};

// Each test starts on the first record already in the edit state, so it can write to fields at
// once. A test about the browse state has to cancel first.
class FieldTest : public GoodsTableTest {
protected:
    void SetUp() override
    {
        open({{1, "Prvi", "kg", 1234.5, 2.0}, {2, "Drugi", "kom", 0.5, 3.0}}, 2);
        goods_->table.edit();
    }
};

// Text is refused in two ways. If it is not a 32-bit integer, it is called invalid and quoted; if
// it is one but lies outside the small integer range, the message gives the number and the range.
// So 40000 gets the range message, while 2147483648, one above the 32-bit maximum, gets the other.
TEST_F(FieldTest, SifraTakesTheSmallIntegerRangeOnly)
{
    ViewedGoodsTable& g = *goods_;
    g.sifra.setAsInteger(32767);
    EXPECT_EQ(g.sifra.asInteger(), 32767);
    const std::string range =
        "EDatabaseError: 32768 is not a valid value for field 'Sifra'. The allowed range is -32768 to 32767";
    EXPECT_EQ(RefusalOf([&] { g.sifra.setAsInteger(32768); }), range);
    EXPECT_EQ(RefusalOf([&] { g.sifra.setText(QStringLiteral("32768")); }), range);
    EXPECT_EQ(RefusalOf([&] { g.sifra.setText(QStringLiteral("40000")); }),
              "EDatabaseError: 40000 is not a valid value for field 'Sifra'. The allowed range is -32768 to 32767");
    EXPECT_EQ(RefusalOf([&] { g.sifra.setText(QStringLiteral("2147483648")); }),
              "EDatabaseError: '2147483648' is not a valid integer value for field 'Sifra'");
    // Integer text is not trimmed, unlike float text, where " 12.5 " is read as 12.5.
    EXPECT_EQ(RefusalOf([&] { g.sifra.setText(QStringLiteral("42 ")); }),
              "EDatabaseError: '42 ' is not a valid integer value for field 'Sifra'");
    EXPECT_EQ(g.sifra.asInteger(), 32767); // every refusal left the value
    // A leading "$" marks hexadecimal: 7FF0 is 28672 + 3840 + 240 = 32752, still within the range.
    g.sifra.setText(QStringLiteral("$7FF0"));
    EXPECT_EQ(g.sifra.displayText(), QStringLiteral("32752"));
    g.sifra.setText(QStringLiteral("-12"));
    EXPECT_EQ(g.sifra.displayText(), QStringLiteral("-12"));
    EXPECT_EQ(g.sifra.editText(), QStringLiteral("-12"));
    g.sifra.setText(QString());
    EXPECT_TRUE(g.sifra.isNull());
    EXPECT_EQ(g.sifra.displayText(), QString());
    // The table file cannot hold -32768 (its pattern means blank): the engine refuses it.
    EXPECT_THROW(g.sifra.setAsInteger(-32768), EDBEngineError);
    EXPECT_TRUE(g.sifra.isNull());
}

TEST_F(FieldTest, TextFieldsAreCutToTheirSize)
{
    ViewedGoodsTable& g = *goods_;
    g.naziv.setText(QString(35, QLatin1Char('n')));
    g.jedMere.setText(QStringLiteral("ABCD"));
    EXPECT_EQ(g.naziv.asString(), QString(30, QLatin1Char('n')));
    EXPECT_EQ(g.jedMere.asString(), QStringLiteral("ABC"));
    // The three letters take six bytes in UTF-8 and all survive in a field of size 3, so the size
    // counts characters, not bytes.
    g.jedMere.setText(QStringLiteral("čćž\u0000x"));
    EXPECT_EQ(g.jedMere.asString(), QStringLiteral("čćž"));
    // Posting writes the record, so that StoredGoods can read the cut texts back from the file.
    g.table.post();
    const GoodsRecord stored = StoredGoods(folder_.path())[0];
    EXPECT_EQ(stored.naziv, std::optional<std::string>(std::string(30, 'n')));
    EXPECT_EQ(stored.jedMere, std::optional<std::string>("čćž"));
}

// Setting a text replaces a character outside the code page by a single "?", while the cell
// editor's check turns the same character away.
TEST_F(FieldTest, CharactersTheCodePageCannotHoldBecomeQuestionMarks)
{
    ViewedGoodsTable& g = *goods_;
    g.naziv.setText(QStringLiteral("Čaj 中 đ"));
    EXPECT_EQ(g.naziv.asString(), QStringLiteral("Čaj ? đ"));
    EXPECT_TRUE(g.naziv.acceptsCharacter(U'đ'));
    EXPECT_TRUE(g.naziv.acceptsCharacter(U'A'));
    EXPECT_FALSE(g.naziv.acceptsCharacter(U'中'));
    g.table.close();
    EXPECT_TRUE(g.naziv.acceptsCharacter(U'中')); // no code page to ask while closed
}

TEST_F(FieldTest, FloatTextThroughThePatternAndBack)
{
    FormatSettingsScope point(QLatin1Char('.'), QStringLiteral(","));
    ViewedGoodsTable& g = *goods_;
    EXPECT_EQ(g.kolicina.displayText(), QStringLiteral("1,234.50"));
    EXPECT_EQ(g.kolicina.editText(), QStringLiteral("1,234.50"));
    // Display and edit text carry the thousands separator, but reading refuses it, so an edit text
    // of 1000 or more cannot be handed back as it is.
    EXPECT_EQ(RefusalOf([&] { g.kolicina.setText(g.kolicina.editText()); }),
              "EDatabaseError: '1,234.50' is not a valid floating point value for field 'Kolicina'");
    EXPECT_EQ(RefusalOf([&] { g.cena.setText(QStringLiteral("E5")); }),
              "EDatabaseError: 'E5' is not a valid floating point value for field 'Cena'");
    // The text is well formed but beyond the range of a double, hence an overflow error and not
    // the "not a valid" message.
    EXPECT_EQ(RefusalOf([&] { g.kolicina.setText(QStringLiteral("1E400")); }), "EOverflow: Floating point overflow");
    EXPECT_DOUBLE_EQ(g.kolicina.asFloat(), 1234.5);
    g.kolicina.setText(QStringLiteral(" 12.5 "));
    EXPECT_DOUBLE_EQ(g.kolicina.asFloat(), 12.5);
    // The calculated field follows the change without a post: 12.5 * 2.0 = 25.
    EXPECT_DOUBLE_EQ(g.vrednost.asFloat(), 25.0);
    EXPECT_EQ(g.vrednost.displayText(), QStringLiteral("25.00"));
    g.kolicina.setText(QString());
    EXPECT_TRUE(g.kolicina.isNull());
    EXPECT_DOUBLE_EQ(g.kolicina.asFloat(), 0.0); // a null reads as 0 and as empty text
    EXPECT_EQ(g.kolicina.displayText(), QString());
    // The null quantity counts as 0 in the product, so the calculated value is 0 and not null.
    EXPECT_DOUBLE_EQ(g.vrednost.asFloat(), 0.0);
    {
        // Reading and formatting use the settings in force at the call, so a field made earlier
        // understands "1,5" here.
        FormatSettingsScope comma(QLatin1Char(','), QStringLiteral("."));
        g.cena.setText(QStringLiteral("1,5"));
        EXPECT_EQ(g.cena.displayText(), QStringLiteral("1,50"));
    }
    // The field holds a number, not text, so the return to the point leaves 1.5 as it is.
    EXPECT_DOUBLE_EQ(g.cena.asFloat(), 1.5);
}

TEST_F(FieldTest, WritesNeedTheEditOrInsertState)
{
    ViewedGoodsTable& g = *goods_;
    // Leaves the edit state entered in SetUp.
    g.table.cancel();
    EXPECT_EQ(RefusalOf([&] { g.naziv.setAsString(QStringLiteral("x")); }),
              "EDatabaseError: Table1: Dataset not in edit or insert mode");
    // The calculated field is held to the same rule, although writing to it does not change the
    // record.
    EXPECT_EQ(RefusalOf([&] { g.vrednost.setAsFloat(1); }),
              "EDatabaseError: Table1: Dataset not in edit or insert mode");
    EXPECT_EQ(RefusalOf([&] { g.kolicina.clear(); }), "EDatabaseError: Table1: Dataset not in edit or insert mode");
    EXPECT_EQ(g.naziv.asString(), QStringLiteral("Prvi"));
    g.table.edit();
    g.vrednost.setAsFloat(7); // the calculation's own field: no change of the record
    EXPECT_FALSE(g.table.modified());
    g.cena.clear();
    EXPECT_TRUE(g.cena.isNull());
    EXPECT_TRUE(g.table.modified());
}

TEST_F(FieldTest, WhatTheCellEditorAdmits)
{
    ViewedGoodsTable& g = *goods_;
    auto admitted = [](const TField& field, std::u32string_view characters) {
        std::u32string result;
        for (char32_t c : characters)
            if (field.acceptsCharacter(c))
                result += c;
        return result;
    };
    // "$" is not admitted for Sifra, so hexadecimal can be set as text but not typed. The text
    // fields take the whole sample because the code page holds all of its characters.
    const std::u32string typed = U"09+-Ee., aZ$;";
    EXPECT_EQ(admitted(g.sifra, typed), U"09+-");
    EXPECT_EQ(admitted(g.kolicina, typed), U"09+-Ee."); // the separator in force at creation
    EXPECT_EQ(admitted(g.naziv, typed), typed);
    EXPECT_EQ(admitted(g.jedMere, typed), typed);

    FormatSettingsScope comma(QLatin1Char(','), QStringLiteral("."));
    // Needs no table: the decimal separator it admits is taken from the settings at construction.
    TFloatField createdWithComma;
    EXPECT_EQ(admitted(createdWithComma, typed), U"09+-Ee,");
    EXPECT_EQ(admitted(g.cena, typed), U"09+-Ee."); // fixed when it was created
}

TEST(FieldSettings, DisplayWidthAlignmentLabelAndModifiability)
{
    TempFolder folder;
    MakeGoodsTable(folder.path(), {});
    storage::NativeEngine engine;
    ViewedGoodsTable goods(engine, folder.path());
    goods.table.open();
    struct Case {
        TField* field;
        int width;
        TField::TAlignment alignment;
        const char* label;
        int size;
        bool modifiable;
    };
    // A text field is as wide as its size, and the numeric fields have size 0. Vrednost is
    // calculated, so it cannot be modified by the user even while the table is open.
    const std::vector<Case> cases = {
        {&goods.sifra, 10, TField::taRightJustify, "Sifra", 0, true},
        {&goods.naziv, 30, TField::taLeftJustify, "Naziv", 30, true},
        {&goods.jedMere, 3, TField::taLeftJustify, "Jed_mere", 3, true},
        {&goods.kolicina, 10, TField::taRightJustify, "Kolicina", 0, true},
        {&goods.cena, 10, TField::taRightJustify, "Cena", 0, true},
        {&goods.vrednost, 10, TField::taRightJustify, "Vrednost", 0, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.field->fieldName().toStdString();
        EXPECT_EQ(c.field->displayWidth(), c.width) << name;
        EXPECT_EQ(c.field->alignment(), c.alignment) << name;
        EXPECT_EQ(c.field->displayLabel().toStdString(), c.label) << name;
        EXPECT_EQ(c.field->size(), c.size) << name;
        EXPECT_EQ(c.field->canModify(), c.modifiable) << name;
    }
    goods.naziv.setReadOnly(true);
    EXPECT_FALSE(goods.naziv.canModify());
    // Closing the table withdraws modifiability from a field that was never made read-only.
    goods.table.close();
    EXPECT_FALSE(goods.sifra.canModify());
    engine.stop();
}

TEST(FieldSettings, PropertiesAreReachableByName)
{
    // The window definition sets properties by name on objects made by class name.
    TTable table;
    // newInstance finds the constructor by its argument types and returns null if none matches, so
    // the argument must be named as QObject*, not TTable*.
    auto* field = qobject_cast<TField*>(TFloatField::staticMetaObject.newInstance(Q_ARG(QObject*, &table)));
    ASSERT_NE(field, nullptr);
    // setProperty returns true just for a declared property that accepts the value; a misspelt
    // name would become a dynamic property and return false.
    EXPECT_TRUE(field->setProperty("FieldName", QStringLiteral("Vrednost")));
    EXPECT_TRUE(field->setProperty("FieldKind", QStringLiteral("fkCalculated")));
    EXPECT_TRUE(field->setProperty("DisplayFormat", QStringLiteral("###,###,###.00")));
    // Setting DataSet is what enters the field in the table's list, checked below.
    EXPECT_TRUE(field->setProperty("DataSet", QVariant::fromValue(&table)));
    EXPECT_EQ(field->fieldKind(), TField::fkCalculated);
    EXPECT_EQ(table.fields(), std::vector<TField*>{field});
    EXPECT_TRUE(table.setProperty("TableName", QStringLiteral("Robe.db")));
    EXPECT_TRUE(table.setProperty("AutoCalcFields", false));
    EXPECT_FALSE(table.autoCalcFields());
    // Must come before Active is set: while loading, the table takes the value but puts off
    // opening, so properties set later can still take part.
    table.beginLoading();
    EXPECT_TRUE(table.setProperty("Active", true));
    EXPECT_FALSE(table.active()); // opens only when loading completes
}

} // namespace
} // namespace velkaro::test
