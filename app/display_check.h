// The display the program's window needs. Started without a display it can reach, Qt ends the
// process with an abort after several lines that end in advice to reinstall the application;
// the program says instead, in one line on standard error, that there is no display and how to
// run it (on a desktop, or under a virtual X server), and ends with exit code 1, as after any
// failure during start-up.
//
// Two checks, both before the window exists:
//   - before the application object is made: a platform that needs a display (X11 or Wayland,
//     which is what Qt takes when QT_QPA_PLATFORM and -platform name none) with neither
//     DISPLAY nor WAYLAND_DISPLAY set;
//   - while the application object connects: Qt's messages are held, and when its start fails
//     because the X server named by DISPLAY cannot be reached, the one line replaces them.
//     Any other failure is reported by Qt as usual; on success the held messages are passed on.
#pragma once

#include <QString>

namespace velkaro {

// What decides whether a display is there: the platform Qt is asked for (QT_QPA_PLATFORM or
// the -platform argument, empty when none), DISPLAY and WAYLAND_DISPLAY.
struct DisplayEnvironment {
    QString platform;
    QString display;
    QString waylandDisplay;
};

// The environment of this process, with `argv`'s -platform argument taking precedence.
DisplayEnvironment CurrentDisplayEnvironment(int argc, char** argv);

// The line for a start with `environment` that has no display to show a window on, empty when
// a display is named or the platform needs none. `program` is the program file's name.
QString MissingDisplayText(const QString& program, const DisplayEnvironment& environment);

// The line for a display that is named but cannot be reached (or, with `display` empty, for
// a platform that needs DISPLAY while it is not set).
QString UnreachableDisplayText(const QString& program, const QString& display);

// Runs the first check and starts holding Qt's messages (the second check). Call before the
// QApplication is constructed; EndDisplayConnection once it is.
void BeginDisplayConnection(int argc, char** argv);
void EndDisplayConnection();

} // namespace velkaro
