// TApplication: the application object, one per process. It prepares the run time, holds the
// application title and icon, creates the main window through a factory the program gives,
// runs the event loop, shows every failure that escapes the handling of one event in the error
// box, and takes the program down in a fixed order.
//
// Start-up (execute):
//   run-time preparation   in the constructor, before and while QApplication is made: Qt's
//                          density scaling off, the display check (display_check.h),
//                          floating-point control, the start request, the last-resort
//                          handler, the number format settings, the installed font faces
//                          (ui/font_faces.h), the title, the names of the taskbar entry, the
//                          icon MAINICON
//   1. createMainWindow()  the factory builds the window (which reads its definition and opens
//                          the goods table); a failure leaves no window behind
//   2. run()               applies the start request, shows the window, runs the loop until
//                          the terminate flag is set (the main window's close, the session's
//                          end, terminate())
// A failure that escapes these steps shows the fatal error box and execute() returns 1 after
// the finalization; otherwise the clean-up (popups hidden, the window's components destroyed
// in shutdown order, then the window) and the finalization run and execute() returns 0.
//
// Ownership: the application object owns the main window (not as a Qt parent) and destroys it
// at clean-up. Finalization steps (stopping the storage engine) run last, newest first.
#pragma once

#include "app/start_request.h"
#include "ui/event_failures.h"

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <vector>

class QSocketNotifier;

namespace velkaro {

class TApplication : public QApplication, public EventFailureHandler {
    Q_OBJECT

public:
    using MainWindowFactory = std::function<QWidget*(TApplication&)>;

    TApplication(int& argc, char** argv);
    ~TApplication() override;

    // The application object of this process (null when none exists).
    static TApplication* instance();

    const QString& title() const { return title_; }
    QWidget* mainWindow() const { return mainWindow_.data(); }
    bool terminated() const { return terminated_; }

    // The two start-up steps, the fatal error box, clean-up and finalization; the exit code.
    int execute(const MainWindowFactory& createWindow);
    // The same with a window class: `reference` (the program's Form1) points at the window
    // from its creation until the clean-up destroys it, and is null otherwise.
    template <class T>
    int execute(T*& reference, std::function<T*(TApplication&)> createWindow);

    // Builds the main window; only the first call has an effect.
    void createMainWindow(const MainWindowFactory& createWindow);
    void run();

    // Sets the terminate flag and asks the loop to end.
    void terminate();

    // The error box for `failure` (nothing for EAbort); used for every failure of the loop.
    void handleException(std::exception_ptr failure);
    // The fatal error box for `failure`.
    static void showFatalException(std::exception_ptr failure);

    // A failure that a control stopped at its own event handler (ui/event_failures.h): shown
    // as handleException shows it.
    void handleEventFailure(std::exception_ptr failure) override { handleException(std::move(failure)); }

    // A step of the final shutdown (after the window is gone); the last added runs first.
    void addFinalization(std::function<void()> step);

    // Every failure while one event is handled stops that event's handling, is shown in the
    // error box, and the loop goes on.
    bool notify(QObject* receiver, QEvent* event) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static int& prepareRunTime(int& argc, char** argv);
    void cleanUp();
    void finalize();
    void destroyMainWindow();
    // SIGTERM and SIGHUP set the terminate flag through the event loop; they also ask the
    // storage engine to stop waiting, so that a call blocked during start-up ends too (the
    // open then fails, and the fatal error box is answered by the session's end).
    void installSessionEndHandling();

    QString title_;
    ShowCommand startRequest_;
    QPointer<QWidget> mainWindow_;
    std::function<void()> clearReference_;
    bool terminated_ = false;
    std::vector<std::function<void()>> finalization_;
    QSocketNotifier* sessionEndNotifier_ = nullptr;
};

template <class T>
int TApplication::execute(T*& reference, std::function<T*(TApplication&)> createWindow)
{
    reference = nullptr;
    clearReference_ = [&reference] { reference = nullptr; };
    return execute([&reference, createWindow = std::move(createWindow)](TApplication& application) -> QWidget* {
        T* window = createWindow(application);
        reference = window;
        return window;
    });
}

} // namespace velkaro
