// Field text through the field objects of an open goods table: display and edit text of the
// six fields, set text with its refusals (exact messages, classes, the value and the table's
// state left as they were), edit texts handed back, the number format settings changing while
// the table is open, and text fields counting characters in the table's code page.
#include "data/float_text.h"
#include "data/number_format_settings.h"
#include "data/number_format_watcher.h"
#include "goods_fixture.h"
#include "support/refusal.h"

#include <QCoreApplication>
#include <QEvent>

#include <cstdlib>
#include <optional>

namespace velkaro::test {
namespace {

// Sets the process-wide number format settings for a scope and restores them afterwards.
struct SettingsScope {
    SettingsScope(QChar decimal, QString thousands) : saved(FormatSettings())
    {
        FormatSettings() = NumberFormatSettings{decimal, std::move(thousands)};
    }
    ~SettingsScope() { FormatSettings() = saved; }
    NumberFormatSettings saved;
};

// Sets the locale variables for a scope (LC_ALL to `all`, the others unset) and restores them.
class LocaleVariablesScope {
public:
    explicit LocaleVariablesScope(const char* all)
    {
        for (const char* name : Names) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        setenv("LC_ALL", all, 1);
    }
    ~LocaleVariablesScope()
    {
        for (std::size_t i = 0; i < std::size(Names); ++i) {
            if (saved_[i])
                setenv(Names[i], saved_[i]->c_str(), 1);
            else
                unsetenv(Names[i]);
        }
    }

private:
    static constexpr const char* Names[] = {"LC_ALL", "LC_NUMERIC", "LANG"};
    std::vector<std::optional<std::string>> saved_;
};

std::string Text(const QString& text) { return text.toStdString(); }

// Goods tables whose field objects are made with "." and "," in force; every test leaves the
// settings as it found them.
class FieldTextTest : public GoodsTableTest {
protected:
    SettingsScope settings_{QLatin1Char('.'), QStringLiteral(",")};
};

TEST_F(FieldTextTest, DisplayAndEditTextOfTheSixFields)
{
    ViewedGoodsTable& g = open({{-32767, "Čaj zeleni  ", "kg ", 1234.5, 0.5},
                              {0, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                              {12, "", "l", -0.001, 1234567.891}},
                             3);
    struct Row {
        const char* sifra;
        const char* naziv;
        const char* jedMere;
        const char* kolicina;
        const char* cena;
        const char* vrednost;
    };
    const Row expected[] = {
        {"-32767", "Čaj zeleni  ", "kg ", "1,234.50", ".50", "617.25"}, // trailing blanks kept
        {"0", "", "", "", "", ".00"},                                   // nulls; the value of nulls is 0
        {"12", "", "l", ".00", "1,234,567.89", "-1,234.57"},            // no sign on a zero
    };
    for (int place = 0; place < 3; ++place) {
        HeldRecordScope scope(g.table, place);
        const Row& row = expected[place];
        const std::pair<TField*, const char*> cells[] = {{&g.sifra, row.sifra},       {&g.naziv, row.naziv},
                                                         {&g.jedMere, row.jedMere}, {&g.kolicina, row.kolicina},
                                                         {&g.cena, row.cena},       {&g.vrednost, row.vrednost}};
        for (const auto& [field, text] : cells) {
            const std::string where = "record " + std::to_string(place) + " " + Text(field->fieldName());
            EXPECT_EQ(Text(field->displayText()), text) << where;
            EXPECT_EQ(Text(field->editText()), text) << where;
        }
    }
    // Formatted anew at every call with the settings of the moment.
    FormatSettings() = NumberFormatSettings{QLatin1Char(','), QString()};
    EXPECT_EQ(Text(g.kolicina.displayText()), "1234,50");
    EXPECT_EQ(Text(g.vrednost.editText()), "617,25");
}

struct RefusalCase {
    const char* name;
    const char* field;
    const char* text;
    const char* outcome;
};

TEST_F(FieldTextTest, RefusedTextChangesNothingInEditAndInsertState)
{
    const RefusalCase cases[] = {
        {"thousands separator", "Kolicina", "1,234.50",
         "EDatabaseError: '1,234.50' is not a valid floating point value for field 'Kolicina'"},
        {"spaces kept in the message", "Cena", " 1 2 ",
         "EDatabaseError: ' 1 2 ' is not a valid floating point value for field 'Cena'"},
        {"exponent alone", "Cena", "E5", "EDatabaseError: 'E5' is not a valid floating point value for field 'Cena'"},
        {"sign alone", "Kolicina", "-", "EDatabaseError: '-' is not a valid floating point value for field 'Kolicina'"},
        {"exponent too long", "Kolicina", "1E5000",
         "EDatabaseError: '1E5000' is not a valid floating point value for field 'Kolicina'"},
        {"beyond the double", "Kolicina", "1E400", "EOverflow: Floating point overflow"},
        {"beyond the double, negative", "Cena", "-2e308", "EOverflow: Floating point overflow"},
        {"small integer range", "Sifra", "40000",
         "EDatabaseError: 40000 is not a valid value for field 'Sifra'. The allowed range is -32768 to 32767"},
        {"below the range", "Sifra", "-32769",
         "EDatabaseError: -32769 is not a valid value for field 'Sifra'. The allowed range is -32768 to 32767"},
        {"hexadecimal beyond the range", "Sifra", "$10000",
         "EDatabaseError: 65536 is not a valid value for field 'Sifra'. The allowed range is -32768 to 32767"},
        {"beyond 32 bits", "Sifra", "2147483648",
         "EDatabaseError: '2147483648' is not a valid integer value for field 'Sifra'"},
        {"trailing space", "Sifra", "42 ", "EDatabaseError: '42 ' is not a valid integer value for field 'Sifra'"},
        {"decimal point", "Sifra", "1.0", "EDatabaseError: '1.0' is not a valid integer value for field 'Sifra'"},
        {"percent sign in the text", "Sifra", "%1%2",
         "EDatabaseError: '%1%2' is not a valid integer value for field 'Sifra'"},
    };
    ViewedGoodsTable& g = open({{1, "Prvi", "kg", 1234.5, 2.0}});
    for (const bool inserting : {false, true}) {
        if (inserting) {
            g.table.insert();
            g.sifra.setText(QStringLiteral("5"));
            g.kolicina.setText(QStringLiteral("3"));
            g.cena.setText(QStringLiteral("4"));
        } else {
            g.table.edit();
        }
        const TDataSetState state = g.table.state();
        const bool modified = g.table.modified();
        for (const RefusalCase& c : cases) {
            TField& field = *g.table.findField(QLatin1String(c.field));
            const std::string name = std::string(inserting ? "insert: " : "edit: ") + c.name;
            const QString before = field.displayText();
            const QString value = g.vrednost.displayText();
            EXPECT_EQ(RefusalOf([&] { field.setText(QString::fromUtf8(c.text)); }), c.outcome) << name;
            EXPECT_EQ(field.displayText(), before) << name;
            EXPECT_EQ(g.vrednost.displayText(), value) << name;
            EXPECT_EQ(g.table.state(), state) << name;
            EXPECT_EQ(g.table.modified(), modified) << name;
        }
        g.table.cancel();
    }
    EXPECT_EQ(StoredCodes(folder_.path()), std::vector<int>{1});
}

TEST_F(FieldTextTest, EditTextHandedBack)
{
    ViewedGoodsTable& g = open({{1, "Prvi", "kg", 1234.5, 1.234}});
    g.table.edit();
    // 1,234.50 holds the thousands separator, which reading refuses; without it the text is read.
    EXPECT_EQ(Text(g.kolicina.editText()), "1,234.50");
    EXPECT_EQ(RefusalOf([&] { g.kolicina.setText(g.kolicina.editText()); }),
              "EDatabaseError: '1,234.50' is not a valid floating point value for field 'Kolicina'");
    EXPECT_EQ(RefusalOf([&] { g.kolicina.setText(QStringLiteral("1234.50")); }), NotRefused);
    EXPECT_EQ(g.kolicina.asFloat(), 1234.5);
    // More than two decimals: the edit text shows two, and handing it back keeps two.
    EXPECT_EQ(Text(g.cena.editText()), "1.23");
    g.cena.setText(g.cena.editText());
    EXPECT_EQ(g.cena.asFloat(), 1.23);
    EXPECT_EQ(Text(g.vrednost.displayText()), "1,518.43"); // 1234.5 * 1.23 is held just below 1518.435
    // Below 1000 the edit text reads back unchanged.
    for (const double value : {0.5, 12.5, -999.99}) {
        g.kolicina.setAsFloat(value);
        g.kolicina.setText(g.kolicina.editText());
        EXPECT_EQ(g.kolicina.asFloat(), value) << Text(g.kolicina.editText());
    }
    g.sifra.setText(g.sifra.editText());
    EXPECT_EQ(g.sifra.asInteger(), 1);
    // Empty text: null for the numbers, an empty text for the strings.
    for (TField* field : std::initializer_list<TField*>{&g.sifra, &g.kolicina, &g.cena}) {
        field->setText(QString());
        EXPECT_TRUE(field->isNull()) << Text(field->fieldName());
    }
    g.naziv.setText(QString());
    EXPECT_EQ(Text(g.naziv.displayText()), "");
    EXPECT_EQ(Text(g.vrednost.displayText()), ".00");
}

TEST_F(FieldTextTest, ALocaleChangeAppliesAtOnceButNotToTheAdmittedCharacters)
{
    QCoreApplication* application = QCoreApplication::instance();
    ASSERT_NE(application, nullptr);
    LocaleVariablesScope english("en_US.UTF-8");
    LoadNumberFormatSettings(); // as at start-up, before the field objects are made
    ViewedGoodsTable& g = open({{1, "Prvi", "kg", 1234.5, 2.0}});
    NumberFormatWatcher* watcher = NumberFormatWatcher::install(*application);
    g.table.edit();
    EXPECT_EQ(Text(g.kolicina.displayText()), "1,234.50");
    EXPECT_TRUE(g.kolicina.acceptsCharacter(U'.'));
    EXPECT_FALSE(g.kolicina.acceptsCharacter(U','));

    // The user picks German regional settings; the desktop announces the change.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(application, &change);
    EXPECT_EQ(Text(g.kolicina.displayText()), "1.234,50");
    EXPECT_EQ(Text(g.vrednost.displayText()), "2.469,00");
    EXPECT_EQ(RefusalOf([&] { g.cena.setText(QStringLiteral("12.5")); }),
              "EDatabaseError: '12.5' is not a valid floating point value for field 'Cena'");
    EXPECT_EQ(RefusalOf([&] { g.cena.setText(QStringLiteral("12,5")); }), NotRefused);
    EXPECT_EQ(g.cena.asFloat(), 12.5);
    EXPECT_EQ(Text(g.vrednost.displayText()), "15.431,25");
    // The float editors keep the separator of their creation: "." typed, "," refused ...
    EXPECT_TRUE(g.kolicina.acceptsCharacter(U'.'));
    EXPECT_FALSE(g.cena.acceptsCharacter(U','));
    // ... while a float field made now takes the new one.
    TFloatField madeNow;
    EXPECT_TRUE(madeNow.acceptsCharacter(U','));
    EXPECT_FALSE(madeNow.acceptsCharacter(U'.'));
    delete watcher;

    // Replaced directly: an empty thousands separator groups with nothing.
    FormatSettings() = NumberFormatSettings{QLatin1Char('.'), QString()};
    EXPECT_EQ(Text(g.kolicina.displayText()), "1234.50");
    EXPECT_EQ(RefusalOf([&] { g.kolicina.setText(QStringLiteral("1234.5")); }), NotRefused);
}

TEST_F(FieldTextTest, ASeparatorBeyondLatin1IsAdmittedByTheFloatEditors)
{
    ViewedGoodsTable& g = open({{1, "Prvi", "kg", 2.5, 2.0}});
    const QChar arabic(0x066B); // the Arabic decimal separator
    SettingsScope scope(arabic, QString());
    TFloatField madeNow;
    EXPECT_TRUE(madeNow.acceptsCharacter(arabic.unicode()));
    EXPECT_FALSE(madeNow.acceptsCharacter(U'.'));
    EXPECT_TRUE(madeNow.acceptsCharacter(U'7'));
    g.table.edit();
    g.kolicina.setText(QStringLiteral("12") + arabic + QStringLiteral("5"));
    EXPECT_EQ(g.kolicina.displayText(), QStringLiteral("12") + arabic + QStringLiteral("50"));
}

TEST_F(FieldTextTest, TextFieldsCountCharactersOfTheCodePage)
{
    ViewedGoodsTable& g = open({{1, "Prvi", "kg", 1.0, 2.0}});
    g.table.edit();
    // 31 characters, five of them two bytes in UTF-8: the first 30 are kept.
    const QString thirtyOne = QStringLiteral("čćđšž") + QString(25, QLatin1Char('a')) + QStringLiteral("Ž");
    ASSERT_EQ(thirtyOne.size(), 31);
    g.naziv.setText(thirtyOne);
    EXPECT_EQ(g.naziv.displayText(), thirtyOne.left(30));
    g.jedMere.setText(QStringLiteral("ABCD"));
    EXPECT_EQ(Text(g.jedMere.displayText()), "ABC");

    // A character outside code page 1250 is refused while typing and becomes "?" otherwise.
    for (const char32_t outside : {U'ж', U'λ', U'中'})
        EXPECT_FALSE(g.naziv.acceptsCharacter(outside)) << static_cast<unsigned>(outside);
    for (const char32_t inside : {U'€', U'č', U'Đ', U'a', U' '})
        EXPECT_TRUE(g.jedMere.acceptsCharacter(inside)) << static_cast<unsigned>(inside);
    g.jedMere.setText(QStringLiteral("žλx"));
    EXPECT_EQ(Text(g.jedMere.displayText()), "ž?x");

    // A letter written as base letter and combining caron is the one letter of the code page.
    g.naziv.setText(QStringLiteral("Sac\u030Cma") + QString(30, QLatin1Char('x')));
    EXPECT_EQ(g.naziv.displayText(), QStringLiteral("Sačma") + QString(25, QLatin1Char('x')));

    g.table.post();
    const GoodsRecord stored = StoredGoods(folder_.path()).at(0);
    EXPECT_EQ(stored.naziv, std::optional<std::string>("Sačma" + std::string(25, 'x')));
    EXPECT_EQ(stored.jedMere, std::optional<std::string>("ž?x"));
    EXPECT_EQ(Text(g.naziv.displayText()), "Sačma" + std::string(25, 'x'));
}

} // namespace
} // namespace velkaro::test
