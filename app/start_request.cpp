#include "app/start_request.h"

#include <QWidget>

namespace velkaro {

ShowCommand RecordedStartRequest()
{
    // Neither the X11 nor the Wayland launch protocols carry a show command.
    return ShowCommand::ShowDefault;
}

void ApplyStartRequest(QWidget& window, ShowCommand request)
{
    switch (request) {
    case ShowCommand::ShowMaximized:
        window.showMaximized();
        break;
    case ShowCommand::ShowMinimizedNoActivate:
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        window.showMinimized();
        window.setAttribute(Qt::WA_ShowWithoutActivating, false);
        break;
    default:
        window.showNormal();
        break;
    }
}

} // namespace velkaro
