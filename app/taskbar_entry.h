// The taskbar entry of the program: it carries the application title (the program file's
// name, "Lager" for a program file LAGER), never the main window's caption.
//
// On X11 a window manager and the task bars name a window's entry from its names: the
// caption (_NET_WM_NAME, WM_NAME) and the icon name (_NET_WM_ICON_NAME, and ICCCM's older
// WM_ICON_NAME), which is the name for the window as an entry or an icon. The program keeps
// the caption "Velkaro" and gives the main window the application title as its icon name in
// both forms; WM_CLASS already carries the title as the class (Qt takes it from the
// application's name).
#pragma once

class QString;
class QWidget;

namespace velkaro {

// Gives `window` (a top-level window) `title` as the name of its taskbar entry. Call it again
// once the window has its native window (and whenever that is made anew): the older X11 name
// is set on the native window itself.
void SetTaskbarEntryTitle(QWidget& window, const QString& title);

} // namespace velkaro
