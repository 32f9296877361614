// The grid keeps its cell editor always shown when the program starts in a Korean locale, and
// only then. The locale is the one the process starts with, so each case runs in a child
// process of this test program with its own LANG and LC_ALL.
#include "ui/db_grid.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace velkaro::test {
namespace {

// Runs in the child process only (see below).
TEST(GridStartLocaleTest, DISABLED_NewGridFollowsTheStartLocale)
{
    const char* expected = std::getenv("VELKARO_EXPECT_ALWAYS_SHOW_EDITOR");
    ASSERT_NE(expected, nullptr);
    TDBGrid grid(nullptr);
    EXPECT_EQ(grid.hasOption(TDBGrid::dgAlwaysShowEditor), std::strcmp(expected, "1") == 0);
    // Everything else stays at the defaults.
    EXPECT_EQ(grid.options() & ~TDBGrid::TDBGridOptions(TDBGrid::dgAlwaysShowEditor), TDBGrid::defaultOptions());
}

struct LocaleCase {
    const char* locale;
    bool alwaysShowEditor;
};

class GridStartLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(GridStartLocale, AlwaysShowEditorOnlyInKorean)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("LANG", GetParam().locale);
    environment.insert("LC_ALL", GetParam().locale);
    environment.insert("VELKARO_EXPECT_ALWAYS_SHOW_EDITOR", GetParam().alwaysShowEditor ? "1" : "0");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=GridStartLocaleTest.DISABLED_NewGridFollowsTheStartLocale",
                 "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, GridStartLocale,
                         ::testing::Values(LocaleCase{"ko_KR.UTF-8", true}, LocaleCase{"en_US.UTF-8", false},
                                           LocaleCase{"sr_RS.UTF-8@latin", false}),
                         [](const auto& info) {
                             std::string name = info.param.locale;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
} // namespace velkaro::test
