#include "data/number_format_watcher.h"

#include "data/number_format_settings.h"

#include <QCoreApplication>
#include <QEvent>

namespace velkaro {

NumberFormatWatcher::NumberFormatWatcher(QObject* parent) : QObject(parent) {}

NumberFormatWatcher* NumberFormatWatcher::install(QCoreApplication& application)
{
    auto* watcher = new NumberFormatWatcher(&application);
    application.installEventFilter(watcher);
    return watcher;
}

bool NumberFormatWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of every object; only the
    // application's own LocaleChange is the desktop's announcement (a widget gets one when
    // its own locale property changes).
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance()) {
        LoadNumberFormatSettings();
        emit reloaded();
    }
    return false; // the event goes on to the application as before
}

} // namespace velkaro
