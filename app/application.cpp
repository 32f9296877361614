#include "app/application.h"

#include "app/application_title.h"
#include "app/display_check.h"
#include "app/failure_text.h"
#include "app/run_time_preparation.h"
#include "app/taskbar_entry.h"
#include "data/errors.h"
#include "data/number_format_settings.h"
#include "data/number_format_watcher.h"
#include "data/storage/stop_request.h"
#include "resources/program_resources.h"
#include "ui/font_faces.h"
#include "ui/form_loader.h"
#include "ui/message_box.h"

#include <QCloseEvent>
#include <QSocketNotifier>
#include <QToolTip>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velkaro {

namespace {

// The write end of the pipe through which the session's end (SIGTERM, SIGHUP) reaches the
// event loop; a signal handler can only write to a descriptor.
int sessionEndWriteEnd = -1;

void OnSessionEndSignal(int)
{
    // A call of the storage engine that waits (for a table lock, or in a system call that
    // this signal interrupts) gives up, so that the program gets back to its loop and ends.
    storage::RequestStop();
    const char byte = 1;
    if (sessionEndWriteEnd >= 0) {
        [[maybe_unused]] const auto written = ::write(sessionEndWriteEnd, &byte, 1);
    }
}

// A failure that nothing catches (one that leaves a destructor, for instance) still gets the
// fatal error box, and the program ends with exit code 1.
[[noreturn]] void LastResort()
{
    if (const std::exception_ptr failure = std::current_exception(); failure && QCoreApplication::instance())
        TApplication::showFatalException(failure);
    std::_Exit(1);
}

} // namespace

int& TApplication::prepareRunTime(int& argc, char** argv)
{
    PrepareFloatingPoint();
    std::set_terminate(LastResort);
    LoadNumberFormatSettings();
    DisableQtDensityScaling();
    // Without a display to show the window on, one line says so and the program ends here.
    BeginDisplayConnection(argc, argv);
    return argc;
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(prepareRunTime(argc, argv), argv), startRequest_(RecordedStartRequest())
{
    EndDisplayConnection();
    // Before any font is matched: "MS Sans Serif" is then the bitmap face where it is installed.
    RegisterInstalledFontFaces();
    title_ = ApplicationTitleFromPath(applicationFilePath());
    // The taskbar entry: the desktop groups the window under the application's name and takes
    // the icon from the desktop entry velkaro.desktop.
    setApplicationName(title_);
    setDesktopFileName(QStringLiteral("velkaro"));
    setWindowIcon(resources::ProgramIcon());
    // Only the main window's close ends the loop; closing a message box never does.
    setQuitOnLastWindowClosed(false);
    NumberFormatWatcher::install(*this);
#ifndef QT_NO_SESSIONMANAGER
    // Asked whether the session may end: granted, without asking the user, nothing saved.
    connect(this, &QGuiApplication::commitDataRequest, this, [](QSessionManager&) {});
#endif
    installSessionEndHandling();
}

TApplication::~TApplication()
{
    destroyMainWindow();
    if (sessionEndNotifier_) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        ::close(sessionEndWriteEnd);
        sessionEndWriteEnd = -1;
        ::close(int(sessionEndNotifier_->socket()));
    }
}

TApplication* TApplication::instance()
{
    return qobject_cast<TApplication*>(QCoreApplication::instance());
}

void TApplication::installSessionEndHandling()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return; // the session's end then stops the program as the system's default does
    sessionEndWriteEnd = ends[1];
    sessionEndNotifier_ = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(sessionEndNotifier_, &QSocketNotifier::activated, this, [this, readEnd = ends[0]] {
        char bytes[16];
        while (::read(readEnd, bytes, sizeof bytes) > 0) {
        }
        // The session ends: the terminate flag is set, nothing is asked and nothing saved.
        terminate();
    });
    struct sigaction action {};
    action.sa_handler = OnSessionEndSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a system call that the signal interrupts answers EINTR, which ends a
    // blocked call of the storage engine (Qt's own calls try again by themselves).
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

int TApplication::execute(const MainWindowFactory& createWindow)
{
    terminated_ = false;
    try {
        createMainWindow(createWindow);
        run();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        destroyMainWindow();
        showFatalException(failure);
        finalize();
        return 1;
    }
    cleanUp();
    finalize();
    return 0;
}

void TApplication::createMainWindow(const MainWindowFactory& createWindow)
{
    if (mainWindow_)
        return;
    QWidget* window = createWindow(*this);
    if (!window)
        throw Exception(QStringLiteral("The main window could not be created"));
    mainWindow_ = window;
    window->installEventFilter(this);
    // The taskbar entry goes under the application title, not under the window's caption.
    SetTaskbarEntryTitle(*window, title_);
}

void TApplication::run()
{
    if (!mainWindow_)
        return;
    ApplyStartRequest(*mainWindow_, startRequest_);
    if (!terminated_)
        exec();
}

void TApplication::terminate()
{
    terminated_ = true;
    // exit() rather than quit(): quit() would first try to close every window.
    exit(0);
}

void TApplication::handleException(std::exception_ptr failure)
{
    const FailureDescription description = DescribeFailure(failure);
    if (description.silent)
        return;
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    ShowErrorBox(title_, ErrorBoxText(description.message));
}

void TApplication::showFatalException(std::exception_ptr failure)
{
    const FailureDescription d = DescribeFailure(failure);
    ShowFatalErrorBox(FatalErrorText(d.className, d.moduleName, d.offset, d.message));
}

void TApplication::addFinalization(std::function<void()> step)
{
    finalization_.push_back(std::move(step));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleException(std::current_exception());
        return false;
    }
}

bool TApplication::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mainWindow_ && event->type() == QEvent::WinIdChange)
        SetTaskbarEntryTitle(*mainWindow_, title_); // its native window is new
    if (watched == mainWindow_ && event->type() == QEvent::Close) {
        // The close is always granted and asks nothing; the window stays as it is until the
        // clean-up destroys it, and the loop ends.
        event->ignore();
        terminate();
        return true;
    }
    return QApplication::eventFilter(watched, event);
}

void TApplication::cleanUp()
{
    for (int i = 0; i < 100 && activePopupWidget(); ++i)
        activePopupWidget()->hide();
    QToolTip::hideText();
    destroyMainWindow();
}

void TApplication::destroyMainWindow()
{
    if (!mainWindow_)
        return;
    QWidget* window = mainWindow_.data();
    window->removeEventFilter(this);
    // The controls and components first, in shutdown order: closing the goods table this way
    // neither posts nor cancels a record being edited.
    DestroyLoadedComponents(window);
    delete window;
    if (clearReference_)
        clearReference_();
}

void TApplication::finalize()
{
    while (!finalization_.empty()) {
        const std::function<void()> step = std::move(finalization_.back());
        finalization_.pop_back();
        try {
            step();
        } catch (...) {
            showFatalException(std::current_exception());
        }
    }
}

} // namespace velkaro
