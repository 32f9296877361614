#include "ui/event_failures.h"

#include "data/errors.h"
#include "ui/message_box.h"

#include <QAbstractSlider>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace velkaro {

void EndMousePress(QWidget& widget) noexcept
{
    try {
        // A held thumb is let go by its owner; its release would be a command of its own.
        if (auto* slider = qobject_cast<QAbstractSlider*>(&widget); slider && slider->isSliderDown())
            return;
        // A release of the buttons, over no part of the widget: the widget forgets what it
        // pressed and stops repeating it, and no action is due at such a release.
        const QPointF outside(-1, -1);
        QMouseEvent release(QEvent::MouseButtonRelease, outside, widget.mapToGlobal(outside), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &release);
    } catch (...) {
    }
}

void ReportEventFailure(std::exception_ptr failure) noexcept
{
    try {
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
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
