// The number format settings: the separators read from the C library's locale data of
// several generated locales and of the environment, and their reload on a locale change.
#include "data/float_text.h"
#include "data/number_format_settings.h"
#include "data/number_format_watcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace velkaro {
namespace {

// Renders each UTF-16 unit in at least four hex digits, so that blank or look-alike separators can
// be told apart in a failure message: a comma becomes "U+002C ", the narrow no-break space "U+202F
// ". An empty text becomes "(empty)".
std::string Show(const QString& text)
{
    std::string shown;
    for (const QChar c : text)
        shown += "U+" + QString::number(c.unicode(), 16).rightJustified(4, QLatin1Char('0')).toUpper().toStdString() + " ";
    return shown.empty() ? "(empty)" : shown;
}

// Keeps the locale variables and the process-wide settings as they were before each test.
class LocaleEnvironmentTest : public ::testing::Test {
protected:
    // Leaves the three variables unset, so that a test sees only what it sets itself and not the
    // locale of the machine.
    void SetUp() override
    {
        for (const char* name : Variables) {
            const char* value = std::getenv(name);
            // getenv's pointer may not survive a later setenv or unsetenv, hence the copy into a
            // string. The optional keeps a variable that was unset apart from one set to an empty
            // text.
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        savedSettings_ = FormatSettings();
    }

    // GoogleTest runs this after a failed assertion too, so a test that stops early leaves no
    // locale behind for the next one.
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(Variables); ++i) {
            if (saved_[i])
                setenv(Variables[i], saved_[i]->c_str(), 1);
            else
                unsetenv(Variables[i]);
        }
        // Put back from the copy rather than read again, since the settings need not match the
        // restored environment.
        FormatSettings() = savedSettings_;
    }

    static constexpr const char* Variables[] = {"LC_ALL", "LC_NUMERIC", "LANG"};

private:
    std::vector<std::optional<std::string>> saved_;
    NumberFormatSettings savedSettings_;
};

TEST(NumberFormatSettingsTest, ReadsTheSymbolsOfEachLocale)
{
    struct LocaleCase {
        const char* locale;
        QChar decimal;
        QString thousands;
    };
    // The named locales must be generated on the machine: an absent de_DE would give the defaults,
    // and its row would fail. The defaults group with a comma but the C locale with nothing, so
    // the last two rows also tell the fallback from the C locale.
    const std::vector<LocaleCase> cases = {
        {"en_US.UTF-8", QLatin1Char('.'), QStringLiteral(",")},
        {"de_DE.UTF-8", QLatin1Char(','), QStringLiteral(".")},
        // Serbian Latin groups with nothing: the empty symbol is kept.
        {"sr_RS.UTF-8@latin", QLatin1Char(','), QString()},
        // The narrow no-break space: three bytes, one character.
        {"fr_FR.UTF-8", QLatin1Char(','), QString(QChar(0x202F))},
        {"C", QLatin1Char('.'), QString()},
        {"POSIX", QLatin1Char('.'), QString()},
        {"C.UTF-8", QLatin1Char('.'), QString()},
        // Unavailable: the defaults.
        {"xx_YY.UTF-8", QLatin1Char('.'), QStringLiteral(",")},
        {"sr_RS@latin", QLatin1Char('.'), QStringLiteral(",")},
    };
    for (const LocaleCase& c : cases) {
        const NumberFormatSettings settings = ReadNumberFormatSettings(c.locale);
        EXPECT_EQ(settings.decimalSeparator, c.decimal) << "locale " << c.locale << ": " << Show(settings.decimalSeparator);
        EXPECT_EQ(settings.thousandsSeparator, c.thousands) << "locale " << c.locale << ": " << Show(settings.thousandsSeparator);
    }
}

TEST(NumberFormatSettingsTest, DefaultsAreThePointAndTheComma)
{
    const NumberFormatSettings settings;
    EXPECT_EQ(settings.decimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(settings.thousandsSeparator, QStringLiteral(","));
}

// Each step sets a stronger variable while the weaker ones stay set, so a changed separator shows
// the precedence: the point from LANG, the comma from LC_NUMERIC, the narrow space from LC_ALL.
TEST_F(LocaleEnvironmentTest, TakesLcNumericOfTheEnvironmentInItsOrder)
{
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(ReadNumberFormatSettings().decimalSeparator, QLatin1Char('.'));

    setenv("LC_NUMERIC", "de_DE.UTF-8", 1);
    EXPECT_EQ(ReadNumberFormatSettings().decimalSeparator, QLatin1Char(','));
    // A null and an empty name both mean the environment, as no argument does.
    EXPECT_EQ(ReadNumberFormatSettings(nullptr).thousandsSeparator, QStringLiteral("."));
    EXPECT_EQ(ReadNumberFormatSettings("").thousandsSeparator, QStringLiteral("."));

    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    EXPECT_EQ(ReadNumberFormatSettings().thousandsSeparator, QString(QChar(0x202F)));

    // A name given explicitly wins over the environment.
    EXPECT_EQ(ReadNumberFormatSettings("en_US.UTF-8").decimalSeparator, QLatin1Char('.'));

    // An unavailable LC_ALL ends the search: LC_NUMERIC still names de_DE here, yet the result is
    // the defaults and not the German comma.
    setenv("LC_ALL", "xx_YY.UTF-8", 1);
    const NumberFormatSettings unavailable = ReadNumberFormatSettings();
    EXPECT_EQ(unavailable.decimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(unavailable.thousandsSeparator, QStringLiteral(","));

    unsetenv("LC_ALL");
    unsetenv("LC_NUMERIC");
    unsetenv("LANG");
    const NumberFormatSettings plain = ReadNumberFormatSettings();
    EXPECT_EQ(plain.decimalSeparator, QLatin1Char('.'));
    EXPECT_TRUE(plain.thousandsSeparator.isEmpty()); // the C locale groups with nothing
}

TEST_F(LocaleEnvironmentTest, LoadReplacesBothSeparators)
{
    // Neither separator occurs in the locale loaded next, so one left over would show.
    FormatSettings() = NumberFormatSettings{QLatin1Char(';'), QStringLiteral("'")};
    setenv("LC_ALL", "sr_RS.UTF-8@latin", 1);
    LoadNumberFormatSettings();
    EXPECT_EQ(FormatSettings().decimalSeparator, QLatin1Char(','));
    EXPECT_TRUE(FormatSettings().thousandsSeparator.isEmpty());
    EXPECT_EQ(FormatFloat(1234567.891, DisplayPattern, FormatSettings()).toStdString(), "1234567,89");
}

using NumberFormatWatcherTest = LocaleEnvironmentTest;

TEST_F(NumberFormatWatcherTest, ALocaleChangeOfTheApplicationReplacesTheSeparatorsAtOnce)
{
    QCoreApplication* application = QCoreApplication::instance();
    ASSERT_NE(application, nullptr);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    LoadNumberFormatSettings();
    NumberFormatWatcher* watcher = NumberFormatWatcher::install(*application);
    int reloads = 0;
    // The lambda refers to the local count, so the watcher has to be deleted before the test
    // returns.
    QObject::connect(watcher, &NumberFormatWatcher::reloaded, [&reloads] { ++reloads; });

    EXPECT_EQ(FormatFloat(1234.5, DisplayPattern, FormatSettings()).toStdString(), "1,234.50");
    double value = 0;
    EXPECT_EQ(ReadDecimalNumber(QStringLiteral("12.5"), FormatSettings(), value), NumberReadResult::Ok);

    // The user switches to German regional settings; the desktop announces it.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // sendEvent takes no ownership and returns only after the filters have run, so the event can
    // live on the stack and be sent again below, and the count can be checked at once.
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(application, &change);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(FormatFloat(1234.5, DisplayPattern, FormatSettings()).toStdString(), "1.234,50");
    EXPECT_EQ(FloatToGeneral(0.5, FormatSettings()).toStdString(), "0,5");
    value = 0;
    EXPECT_EQ(ReadDecimalNumber(QStringLiteral("12,5"), FormatSettings(), value), NumberReadResult::Ok);
    EXPECT_EQ(value, 12.5);
    // The point now groups thousands, and the reader accepts no grouping, so the text that was
    // read before the change is refused.
    EXPECT_EQ(ReadDecimalNumber(QStringLiteral("12.5"), FormatSettings(), value), NumberReadResult::Invalid);

    // Qt posts the announcement to the application object; it arrives through the loop.
    setenv("LC_ALL", "fr_FR.UTF-8", 1);
    // postEvent takes ownership and deletes the event after delivery, so it must come from the
    // heap.
    QCoreApplication::postEvent(application, new QEvent(QEvent::LocaleChange));
    EXPECT_EQ(FormatSettings().thousandsSeparator, QStringLiteral("."));
    QCoreApplication::sendPostedEvents(application, QEvent::LocaleChange);
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(FormatFloat(1234.5, DisplayPattern, FormatSettings()).toStdString(), "1\u202F234,50");

    delete watcher;
    // The settings still hold the French comma; a reload would turn it into the point of en_US.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    QCoreApplication::sendEvent(application, &change);
    EXPECT_EQ(FormatSettings().decimalSeparator, QLatin1Char(',')) << "a removed watcher still reloaded";
}

TEST_F(NumberFormatWatcherTest, IgnoresOtherObjectsAndOtherEvents)
{
    QCoreApplication* application = QCoreApplication::instance();
    ASSERT_NE(application, nullptr);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    LoadNumberFormatSettings();
    NumberFormatWatcher* watcher = NumberFormatWatcher::install(*application);
    // The environment is now German while the settings are still English, so a reload on a wrong
    // event would turn the point into a comma.
    setenv("LC_ALL", "de_DE.UTF-8", 1);

    // A filter on the application sees every object's events: a single object's own locale
    // change is not the desktop's.
    QObject other;
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&other, &change);
    QEvent language(QEvent::LanguageChange);
    QCoreApplication::sendEvent(application, &language);
    EXPECT_EQ(FormatSettings().decimalSeparator, QLatin1Char('.'));

    // The right event on the right object does reload, which shows that the point above stayed
    // because the events were ignored and not because the watcher was idle.
    QCoreApplication::sendEvent(application, &change);
    EXPECT_EQ(FormatSettings().decimalSeparator, QLatin1Char(','));
    delete watcher;
}

} // namespace
} // namespace velkaro
