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
// The application's notify stays the catch-all for whatever a control does not guard.
#pragma once

#include <exception>
#include <utility>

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

} // namespace velkaro
