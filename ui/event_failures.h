// Failures inside a control's own event handling.
//
// Qt's GUI and widget libraries are built without exception support: an exception that
// unwinds from an event handler (or from a slot a widget's signal called) through Qt's event
// delivery runs none of the clean-up of the Qt frames it passes, so what Qt allocated for
// that delivery stays allocated and its delivery state (mouse grab, button-down widget) can
// stay half set, before the application's notify catches it. A control therefore stops a
// failure at its own handler and reports it from there:
//
//     void TDBGrid::keyPressEvent(QKeyEvent* event)
//     {
//         GuardEvent([&] { handleKey(event); });
//     }
//
// The report is the application's own (EventFailureHandler, which TApplication implements):
// the error box with the application title, nothing for a silent abort, the loop going on.
// Without such an application object (a test's plain QApplication) the failure's message is
// shown in the error box titled with the application's name, a silent abort showing nothing.
// Either way a mouse grab in progress is released before the box shows. The application's
// notify stays the catch-all for whatever a control does not guard.
//
// The box runs an event loop of its own while it is open, and the mouse release that would
// end a press never reaches a window the box blocks. A control whose press repeats (a held
// button, a scroll bar's arrow) therefore ends that press when its action fails, before the
// report: GuardEvent's second form runs such a step first, so one failed action shows one
// box and nothing repeats behind it.
#pragma once

#include <exception>
#include <utility>

class QWidget;

namespace velkaro {

// What the application object offers for a failure that a control stopped.
class EventFailureHandler {
public:
    virtual void handleEventFailure(std::exception_ptr failure) = 0;

protected:
    ~EventFailureHandler() = default;
};

// Reports `failure` (not null) as told above; never throws.
void ReportEventFailure(std::exception_ptr failure) noexcept;

// Runs `work`; a failure is reported and stops there. True when `work` finished.
template <class Work>
bool GuardEvent(Work&& work) noexcept
{
    try {
        std::forward<Work>(work)();
        return true;
    } catch (...) {
        ReportEventFailure(std::current_exception());
        return false;
    }
}

// The same, running `beforeReport` (which must not throw) between the failure and its
// report: the place to end a press that would otherwise go on behind the error box.
template <class Work, class Step>
bool GuardEvent(Work&& work, Step&& beforeReport) noexcept
{
    try {
        std::forward<Work>(work)();
        return true;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        std::forward<Step>(beforeReport)();
        ReportEventFailure(failure);
        return false;
    }
}

// Ends a press that `widget` is tracking (a scroll bar's arrow or page area with its repeat)
// as a release of the mouse buttons would, without that release's action.
void EndMousePress(QWidget& widget) noexcept;

} // namespace velkaro
