// The start request: how the launcher asks the program's window to appear. The desktops this
// program runs on pass no such request, so the program starts with the default (normal state);
// the values keep the meaning they have where launchers do pass one.
#pragma once

class QWidget;

namespace velkaro {

enum class ShowCommand : int {
    ShowMaximized = 3,
    ShowMinimizedNoActivate = 7,
    ShowDefault = 10,
};

// The request of this start: what the launcher passed, ShowDefault when it passed none.
ShowCommand RecordedStartRequest();

// Shows `window` as `request` says: maximized, minimized (only the taskbar entry; restoring
// shows the window in normal state) or in normal state for every other value.
void ApplyStartRequest(QWidget& window, ShowCommand request);

} // namespace velkaro
