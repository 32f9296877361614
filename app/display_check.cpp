/*
 * Ends a start that has no display with one line on standard error, and otherwise holds back Qt's
 * messages until the connection is settled. BeginDisplayConnection either exits or installs
 * HoldMessage, which collects into heldMessages; a fatal message there decides between the one
 * line and Qt's own report. EndDisplayConnection restores the earlier handler and replays what was
 * held. The two calls must enclose the construction of the application object, and a non-null
 * heldMessages marks the time between them.
 */
#include "app/display_check.h"

#include <QFileInfo>
#include <QMessageLogContext>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace velkaro {

namespace {

QString Environment(const char* name)
{
    return QString::fromLocal8Bit(qgetenv(name));
}

// The platforms that show windows on a display server.
bool NeedsDisplay(const QString& platform)
{
    if (platform.isEmpty())
        return true;
    // A list of alternatives, each a name with options after a colon: "xcb;wayland", "xcb:x=1".
    for (const QString& entry : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        // One alternative that needs no display settles the whole list: "xcb;offscreen" gives
        // false, "xcb;wayland-egl" gives true.
        if (name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland")))
            return false;
    }
    return true;
}

[[noreturn]] void EndWith(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    // _Exit runs no destructors or exit handlers and need not flush streams, so the line is
    // flushed first.
    std::fflush(stderr);
    std::_Exit(1);
}

// Qt's messages while the application object connects to the display.
struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
std::vector<HeldMessage>* heldMessages = nullptr;
QString programName;
QString namedDisplay;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Copied, because the context's pointers need not outlive this call; a null category becomes
    // empty.
    const std::string category = context.category ? context.category : "";
    if (type == QtFatalMsg) {
        for (const HeldMessage& held : *heldMessages) {
            if (held.category == "qt.qpa.xcb" && held.text.contains(QLatin1String("could not connect to display")))
                EndWith(UnreachableDisplayText(programName, namedDisplay));
        }
        // Another failure: Qt says what it is, as it would have without us.
        EndDisplayConnection();
        // Comes after the replay, so the order of messages is kept; once this handler returns, Qt
        // aborts.
        qt_message_output(type, context, text);
        return;
    }
    heldMessages->push_back({type, category, text});
}

} // namespace

DisplayEnvironment CurrentDisplayEnvironment(int argc, char** argv)
{
    DisplayEnvironment environment{Environment("QT_QPA_PLATFORM"), Environment("DISPLAY"),
                                   Environment("WAYLAND_DISPLAY")};
    // Stops one short of the end, so a trailing -platform without a value is ignored; the last of
    // several wins.
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-platform" || argument == "--platform")
            environment.platform = QString::fromLocal8Bit(argv[i + 1]);
    }
    return environment;
}

QString MissingDisplayText(const QString& program, const DisplayEnvironment& environment)
{
    if (!NeedsDisplay(environment.platform) || !environment.display.isEmpty() ||
        !environment.waylandDisplay.isEmpty())
        return {};
    return UnreachableDisplayText(program, {});
}

QString UnreachableDisplayText(const QString& program, const QString& display)
{
    const QString what = display.isEmpty()
                             ? QStringLiteral("no display to show the window on (DISPLAY is not set)")
                             : QStringLiteral("cannot connect to the display \"%1\"").arg(display);
    return QStringLiteral("%1: %2; run it in a desktop session, or under a virtual X server: xvfb-run -a %1")
        .arg(program, what);
}

void BeginDisplayConnection(int argc, char** argv)
{
    programName = QFileInfo(QString::fromLocal8Bit(argc > 0 && argv[0] ? argv[0] : "velkaro")).fileName();
    const DisplayEnvironment environment = CurrentDisplayEnvironment(argc, argv);
    if (const QString line = MissingDisplayText(programName, environment); !line.isEmpty())
        EndWith(line);
    // A second call while holding must not install again: previousHandler would then become
    // HoldMessage itself.
    if (!NeedsDisplay(environment.platform) || heldMessages)
        return;
    namedDisplay = environment.display;
    heldMessages = new std::vector<HeldMessage>;
    previousHandler = qInstallMessageHandler(HoldMessage);
}

void EndDisplayConnection()
{
    if (!heldMessages)
        return;
    // Handler and pointer are reset before the replay, so that the messages reach the earlier
    // handler and are not appended to the list being walked.
    qInstallMessageHandler(previousHandler);
    std::vector<HeldMessage>* held = heldMessages;
    heldMessages = nullptr;
    for (const HeldMessage& message : *held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
        qt_message_output(message.type, context, message.text);
    }
    delete held;
}

} // namespace velkaro
