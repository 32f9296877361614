#include "app/taskbar_entry.h"

#include <QGuiApplication>
#include <QString>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>

namespace velkaro {

namespace {

// ICCCM's WM_ICON_NAME, type STRING (Latin-1), for the window managers that read only that;
// a title that Latin-1 cannot hold is left to _NET_WM_ICON_NAME, which is UTF-8.
void SetIcccmIconName(const QWidget& window, const QString& title)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !window.internalWinId())
        return;
    for (const QChar c : title)
        if (c.unicode() > 0xff)
            return;
    const QByteArray latin1 = title.toLatin1();
    xcb_connection_t* connection = x11->connection();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.internalWinId()),
                        XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(latin1.size()),
                        latin1.constData());
    xcb_flush(connection);
}

} // namespace

void SetTaskbarEntryTitle(QWidget& window, const QString& title)
{
    // Qt gives the native window this text as its _NET_WM_ICON_NAME, now and whenever it
    // makes the native window.
    window.setWindowIconText(title);
    SetIcccmIconName(window, title);
}

} // namespace velkaro
