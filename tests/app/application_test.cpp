// The application shell under the test program's own TApplication: run-time preparation, the
// event loop's failure handling, the fatal error box at start, closing, the session's end and
// the shutdown order.
#include "app/application.h"
#include "app/application_title.h"
#include "app/run_time_preparation.h"
#include "app/start_request.h"
#include "data/errors.h"
#include "ui/form_definition.h"
#include "ui/form_loader.h"
#include "ui/label.h"
#include "ui/message_box.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <cfloat>
#include <cmath>
#include <csignal>
#include <functional>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one, for failed comparisons to show readable text.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace velkaro {
namespace {

// No test may block on a real box: unless a test installs its own, every box is answered at once.
class AnswerEveryBox : public ::testing::Environment {
public:
    void SetUp() override { SetMessageResponder([](const MessageRequest& r) { return r.defaultButton; }); }
    void TearDown() override { SetMessageResponder({}); }
};
// The initialiser runs before main, so the environment is registered by the time the tests start.
// GoogleTest owns the object and deletes it.
const auto* const AnswerEveryBoxRegistration = ::testing::AddGlobalTestEnvironment(new AnswerEveryBox);

TApplication& App()
{
    TApplication* application = TApplication::instance();
    EXPECT_NE(application, nullptr);
    return *application;
}

// The values start above QEvent::User, out of the range of Qt's own event types.
enum Action { RaiseDatabaseError = QEvent::User + 1, RaiseLockError, RaiseAbort, Count, CloseWindow };

// A window whose events do what the test posts to it.
class ScriptedWindow : public QWidget {
public:
    int counted_ = 0;
    bool visibleAfterClose_ = false;
    bool closeGranted_ = true;
    QStringList* log_ = nullptr;
    std::function<void(const ScriptedWindow&)> whenDestroyed_;

    // The members still exist while this body runs, so whenDestroyed_ can read the window's
    // results at the last possible moment.
    ~ScriptedWindow() override
    {
        if (log_)
            *log_ << "window destroyed";
        if (whenDestroyed_)
            whenDestroyed_(*this);
    }

protected:
    void customEvent(QEvent* event) override
    {
        // An exception thrown here leaves through Qt's event delivery, so catching it is up to the
        // application and not to this window.
        switch (int(event->type())) {
        case RaiseDatabaseError:
            throw EDatabaseError(QStringLiteral("Invalid value for field 'Cena'"));
        case RaiseLockError:
            throw EDBEngineError(QStringLiteral("Record locked by another user"), {});
        case RaiseAbort:
            throw EAbort();
        case Count:
            ++counted_;
            break;
        case CloseWindow:
            closeGranted_ = close();
            // Read within the same event as close(), before the loop can end and the clean-up can
            // delete the window.
            visibleAfterClose_ = isVisible();
            break;
        }
    }
};

// The queue owns the posted events and delivers them in the order given. Those posted while the
// window is being created wait until the loop runs.
void Post(QObject* receiver, std::initializer_list<Action> actions)
{
    for (Action a : actions)
        QCoreApplication::postEvent(receiver, new QEvent(QEvent::Type(a)));
}

TEST(ApplicationTest, RunTimeIsPreparedBeforeAnyWindow)
{
    // Qt reads this variable while the application object is being built, so it has to be set
    // earlier than that.
    EXPECT_EQ(qgetenv("QT_ENABLE_HIGHDPI_SCALING"), "0");
    EXPECT_TRUE(FloatingPointPrepared());
    // Volatile keeps the compiler from working out the results itself; the sums and products must
    // run under the floating-point settings being tested.
    volatile long double one = 1.0L, epsilon = LDBL_EPSILON, huge = LDBL_MAX;
    // LDBL_EPSILON is the step from 1 to the next long double, 2^-63 with a 64-bit significand. If
    // results were rounded to 53 bits, the sum would fall back to 1.
    EXPECT_GT(one + epsilon, one); // the 64-bit significand of the extended format
    const long double beyond = huge * 2.0L; // no trap: the result tells the overflow
    EXPECT_TRUE(std::isinf(beyond));
    // On x86, double arithmetic may run in another unit than long double, with exception masks of
    // its own, so overflow is tried for both types.
    volatile double largest = DBL_MAX;
    EXPECT_TRUE(std::isinf(largest * 2.0));

    EXPECT_EQ(App().title(), ApplicationTitleFromPath(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(QCoreApplication::applicationName(), App().title());
    EXPECT_EQ(QGuiApplication::desktopFileName(), "velkaro");
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    // QIcon does not enlarge a pixmap, so asking for 64 x 64 reveals the real size of the image.
    EXPECT_EQ(QApplication::windowIcon().actualSize(QSize(64, 64)), QSize(32, 32));
    EXPECT_EQ(RecordedStartRequest(), ShowCommand::ShowDefault);
}

TEST(ApplicationTest, FailuresDuringTheLoopAreShownAndTheLoopGoesOn)
{
    ScopedMessageResponder boxes;
    QStringList log;
    ScriptedWindow* reference = nullptr;
    // A QPointer turns null when its object is destroyed, so it can be tested safely after execute
    // has deleted the window.
    QPointer<ScriptedWindow> window;
    App().addFinalization([&] { log << "first step"; });
    App().addFinalization([&] { log << "second step"; });
    const int exitCode = App().execute<ScriptedWindow>(reference, [&](TApplication&) {
        auto* w = new ScriptedWindow;
        w->log_ = &log;
        window = w;
        // Three events raise but only two boxes are expected, because EAbort stays silent. The
        // second box and the closing both come from events queued behind a failure, so the loop
        // has to survive all three for execute to return.
        Post(w, {RaiseDatabaseError, Count, RaiseAbort, Count, RaiseLockError, Count, CloseWindow, Count});
        return w;
    });
    EXPECT_EQ(exitCode, 0);
    // ASSERT, not EXPECT: the lines below index both entries.
    ASSERT_EQ(boxes.requests().size(), 2);
    for (const MessageRequest& box : boxes.requests()) {
        EXPECT_EQ(box.title, App().title());
        EXPECT_EQ(box.icon, MessageIcon::Error);
        EXPECT_EQ(box.buttons, QList<MessageButton>{MessageButton::Ok});
    }
    EXPECT_EQ(boxes.requests()[0].text, "Invalid value for field 'Cena'"); // ends in a quote: no full stop
    // The exception's text had no full stop; it is added on the way to the box.
    EXPECT_EQ(boxes.requests()[1].text, "Record locked by another user.");
    // The window went away at clean-up, before the finalization, newest step first.
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(reference, nullptr);
    EXPECT_EQ(log, (QStringList{"window destroyed", "second step", "first step"}));
}

TEST(ApplicationTest, CloseAsksNothingAndTheWindowStaysUntilTheCleanUp)
{
    ScopedMessageResponder boxes;
    // Starting at -1 tells a window that was never destroyed from one that counted nothing. The
    // results are copied out by whenDestroyed_, as the window is gone once execute returns.
    int counted = -1;
    bool visibleAfterClose = false;
    const int exitCode = App().execute([&](TApplication&) {
        auto* w = new ScriptedWindow;
        Post(w, {Count, CloseWindow});
        w->whenDestroyed_ = [&](const ScriptedWindow& window) {
            counted = window.counted_;
            visibleAfterClose = window.visibleAfterClose_;
        };
        return w;
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(boxes.requests().isEmpty());
    EXPECT_EQ(counted, 1);
    // Closing the main window ends the loop but does not hide the window.
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_EQ(App().mainWindow(), nullptr);
}

TEST(ApplicationTest, AFailureAtStartShowsTheFatalErrorBoxAndGivesExitCode1)
{
    ScopedMessageResponder boxes;
    bool finalized = false;
    App().addFinalization([&] { finalized = true; });
    // The return type is spelled out because a body that only throws would be deduced as void.
    const int exitCode = App().execute([](TApplication&) -> QWidget* {
        throw EDBEngineError(QStringLiteral("Table does not exist.\r\nFile: Robe.db"), {});
    });
    EXPECT_EQ(exitCode, 1);
    // Finalization steps run even when no window was ever created.
    EXPECT_TRUE(finalized);
    EXPECT_EQ(App().mainWindow(), nullptr);
    ASSERT_EQ(boxes.requests().size(), 1);
    const MessageRequest& box = boxes.requests().front();
    EXPECT_EQ(box.title, "Application Error");
    EXPECT_EQ(box.icon, MessageIcon::Error);
    EXPECT_TRUE(box.owner.isNull());
    // Escaped because a file name may hold characters with a meaning in a pattern, such as a dot.
    const QString module = QRegularExpression::escape(QCoreApplication::applicationFilePath().section('/', -1));
    // The eight hexadecimal digits can differ between builds and runs, so only their form is
    // checked. The heading ends in a bare line feed, the message keeps its own CR LF, and the
    // closing full stop is an addition to the thrown text.
    const QRegularExpression pattern("^Exception EDBEngineError in module " + module
                                     + " at [0-9A-F]{8}\\.\nTable does not exist\\.\r\nFile: Robe\\.db\\.$");
    EXPECT_TRUE(pattern.match(box.text).hasMatch()) << box.text.toStdString();
}

TEST(ApplicationTest, TheSessionsEndStopsTheLoopWithoutAsking)
{
    ScopedMessageResponder boxes;
    bool shown = false;
    const int exitCode = App().execute([&](TApplication&) {
        auto* w = new QWidget;
        // The zero timer fires only once the loop runs, after the factory has returned; hence w is
        // captured by value, while shown outlives the loop and is captured by reference.
        QTimer::singleShot(0, w, [&, w] {
            shown = w->isVisible();
            // By default SIGTERM kills the process, so execute can return 0 only if the
            // application handles the signal.
            std::raise(SIGTERM);
        });
        return w;
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(boxes.requests().isEmpty());
}

// Q_OBJECT gives the class a meta-object of its own; without it className() would answer QWidget.
// Being declared in a .cpp file, it needs the moc output included at the end.
class TTestWindow : public QWidget {
    Q_OBJECT
};

TEST(ApplicationTest, CleanUpDestroysTheWindowsComponentsInShutdownOrder)
{
    QStringList destroyed;
    const int exitCode = App().execute([&](TApplication&) {
        auto* w = new TTestWindow;
        LoadForm(w, ReadFormDefinition(QStringLiteral("object Window1: TTestWindow\n"
                                                      "  object Label1: TLabel\n  end\n"
                                                      "  object Label2: TLabel\n  end\nend"),
                                       QStringLiteral("TEST")));
        // The name is copied when connecting, so the handler need not touch an object that is
        // already being destroyed.
        for (QObject* component : LoadedComponents(w))
            QObject::connect(component, &QObject::destroyed, [&, name = component->objectName()] { destroyed << name; });
        QTimer::singleShot(0, w, &QWidget::close);
        return w;
    });
    EXPECT_EQ(exitCode, 0);
    // The reverse of the order in which the definition lists the labels.
    EXPECT_EQ(destroyed, (QStringList{"Label2", "Label1"}));
}

TEST(StartRequestTest, MaximizedAndMinimizedRequestsAreHonouredAnythingElseIsNormal)
{
    struct Case {
        ShowCommand request;
        Qt::WindowState state;
    };
    const Case cases[] = {
        {ShowCommand::ShowMaximized, Qt::WindowMaximized},
        {ShowCommand::ShowMinimizedNoActivate, Qt::WindowMinimized},
        {ShowCommand::ShowDefault, Qt::WindowNoState},
        {ShowCommand(1), Qt::WindowNoState},
    };
    for (const Case& c : cases) {
        // All cases share the same checks, so the trace tells which request failed.
        SCOPED_TRACE(int(c.request));
        // A fresh window for each case keeps one case's state from leaking into the next.
        QWidget window;
        ApplyStartRequest(window, c.request);
        EXPECT_EQ(window.windowState(), c.state);
        if (c.state == Qt::WindowMinimized) {
            window.showNormal(); // restoring shows the window in normal state
            EXPECT_EQ(window.windowState(), Qt::WindowNoState);
            EXPECT_TRUE(window.isVisible());
        }
    }
}

} // namespace
} // namespace velkaro

#include "application_test.moc"
