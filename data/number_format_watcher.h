// Keeps the number format settings in step with the desktop: installed as an event filter on
// the application object, it reloads FormatSettings() as a whole when the application receives
// QEvent::LocaleChange, which Qt posts to the application object when the desktop announces a
// new locale. Every number shown or read afterwards uses the new separators; views that want
// to redraw at once can follow reloaded().
#pragma once

#include <QObject>

class QCoreApplication;

namespace velkaro {

class NumberFormatWatcher : public QObject {
    Q_OBJECT

public:
    explicit NumberFormatWatcher(QObject* parent = nullptr);

    // Installs a watcher owned by `application` on it and returns it.
    static NumberFormatWatcher* install(QCoreApplication& application);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The settings have just been reloaded.
    void reloaded();
};

} // namespace velkaro
