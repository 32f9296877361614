#include "ui/event_failures.h"

#include "data/errors.h"
#include "ui/message_box.h"

#include <QCoreApplication>

namespace velkaro {

void ReportEventFailure(std::exception_ptr failure) noexcept
{
    try {
        if (auto* handler = dynamic_cast<EventFailureHandler*>(QCoreApplication::instance())) {
            handler->handleEventFailure(failure);
            return;
        }
        QString message;
        try {
            std::rethrow_exception(failure);
        } catch (const EAbort&) {
            return;
        } catch (const Exception& e) {
            message = e.message();
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        } catch (...) {
        }
        ShowErrorBox(QCoreApplication::applicationName(), message);
    } catch (...) {
        // Reporting failed as well (no memory for the box): the event's handling has stopped
        // either way, and nothing may leave towards Qt.
    }
}

} // namespace velkaro
