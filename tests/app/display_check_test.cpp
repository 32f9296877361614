// Starting without a display: one line on standard error says so and how to run the program,
// and it ends with exit code 1 instead of Qt's abort. The rule for when a display is missing,
// and the real program started with no display named and with one that cannot be reached.
#include "app/display_check.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace velkaro {
namespace {

// Each row's first three fields go, in this order, into the environment handed to
// MissingDisplayText; the fourth is the expected verdict.
struct DisplayCase {
    const char* platform;
    const char* display;
    const char* wayland;
    bool missing;
};

TEST(DisplayCheckTest, ADisplayIsMissingOnlyForAPlatformThatNeedsOneWithNoneNamed)
{
    // The rows cover a platform name with options after a colon and lists split by semicolons.
    // "wayland;xcb" with nothing named counts as missing, while "xcb;offscreen" does not, because
    // one entry that needs no display is enough.
    const DisplayCase cases[] = {
        {"", "", "", true},
        {"xcb", "", "", true},
        {"xcb:nograb", "", "", true},
        {"wayland;xcb", "", "", true},
        {"", ":0", "", false},
        {"", "", "wayland-0", false},
        {"xcb", "localhost:10.0", "", false},
        {"offscreen", "", "", false},
        {"minimal", "", "", false},
        {"xcb;offscreen", "", "", false},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "platform '" << c.platform << "' DISPLAY '" << c.display << "' WAYLAND_DISPLAY '"
                                        << c.wayland << "'");
        // The text doubles as the verdict: an empty line means that no display is missing, so the
        // check below only compares emptiness with the expected flag.
        const QString line = MissingDisplayText(QStringLiteral("velkaro"), {c.platform, c.display, c.wayland});
        EXPECT_EQ(!line.isEmpty(), c.missing) << line.toStdString();
    }
}

TEST(DisplayCheckTest, TheLineSaysWhatIsMissingAndHowToRunTheProgram)
{
    // The empty braces leave all three settings empty. The program name must appear twice in the
    // result, at the start and in the suggested command.
    const QString missing = MissingDisplayText(QStringLiteral("Lager"), {});
    EXPECT_EQ(missing, "Lager: no display to show the window on (DISPLAY is not set); run it in a desktop session, "
                       "or under a virtual X server: xvfb-run -a Lager");
    EXPECT_EQ(UnreachableDisplayText(QStringLiteral("velkaro"), QStringLiteral(":7")),
              "velkaro: cannot connect to the display \":7\"; run it in a desktop session, or under a virtual X "
              "server: xvfb-run -a velkaro");
}

TEST(DisplayCheckTest, ThePlatformArgumentTakesPrecedence)
{
    const QByteArray before = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Writable arrays are used because argv holds plain char pointers, which string literals
    // cannot initialise in C++.
    char program[] = "velkaro", option[] = "-platform", value[] = "offscreen";
    char* argv[] = {program, option, value, nullptr};
    EXPECT_EQ(CurrentDisplayEnvironment(3, argv).platform, "offscreen");
    // With a count of 1 the option lies beyond the arguments, although the array still holds it,
    // so the value from the environment must win.
    EXPECT_EQ(CurrentDisplayEnvironment(1, argv).platform, "xcb");
    qputenv("QT_QPA_PLATFORM", before);
}

// A display name whose X server socket does not exist here.
QString UnusedDisplay()
{
    // Counts upward until no socket file has the number; if X7391 exists and X7392 does not, the
    // result is ":7392".
    int number = 7391;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    return QStringLiteral(":%1").arg(number);
}

struct Start {
    // Has meaning only when status is NormalExit; after a crash QProcess gives no valid exit code.
    int exitCode;
    QProcess::ExitStatus status;
    QString errors;
    QString output;
};

Start StartProgramWith(const QString& display)
{
    QTemporaryDir folder;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child starts from a copy of this process's environment, so these three must go first: an
    // inherited offscreen platform or a real desktop's display would otherwise decide the outcome.
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("DISPLAY");
    // An empty name leaves DISPLAY unset rather than set to an empty string.
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(folder.path());
    program.start(QStringLiteral(VELKARO_PROGRAM), {});
    // A value-returning function cannot use gtest's ASSERT macros, so a timeout is recorded here
    // and the result is still returned.
    EXPECT_TRUE(program.waitForFinished(60000));
    return {program.exitCode(), program.exitStatus(), QString::fromLocal8Bit(program.readAllStandardError()),
            QString::fromLocal8Bit(program.readAllStandardOutput())};
}

TEST(DisplayCheckTest, TheProgramWithoutADisplayPrintsOneLineAndEndsWithExitCode1)
{
    // Looked up once, so that the child's DISPLAY and the expected text name the same number.
    const QString unreachable = UnusedDisplay();
    const struct {
        QString display;
        QString says;
    } starts[] = {
        {QString(), QStringLiteral("velkaro: no display to show the window on (DISPLAY is not set); ")},
        {unreachable, QStringLiteral("velkaro: cannot connect to the display \"%1\"; ").arg(unreachable)},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.display.toStdString());
        const Start result = StartProgramWith(start.display);
        EXPECT_EQ(result.status, QProcess::NormalExit) << "not Qt's abort";
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.errors.startsWith(start.says)) << result.errors.toStdString();
        EXPECT_TRUE(result.errors.endsWith(QStringLiteral("xvfb-run -a velkaro\n"))) << result.errors.toStdString();
        // Together with the ending checked above, a single newline means that the whole output is
        // one line; the wording in between is left open.
        EXPECT_EQ(result.errors.count(QLatin1Char('\n')), 1) << result.errors.toStdString();
        EXPECT_TRUE(result.output.isEmpty()) << result.output.toStdString();
    }
}

} // namespace
} // namespace velkaro
