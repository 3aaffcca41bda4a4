// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"
#include "app/MeritController.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <xcb/xcb.h>

// Sets up a frameless tool window of fixed size that stays on top and takes no focus, and writes
// the X11 properties that put it on every workspace and keep it out of the taskbar. The properties
// are stored on the native window, so event() writes them again whenever that window's id changes.
// Moves of the visible window are passed on to the controller.
MainWindow::MainWindow(MeritController* controller)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint
                           | Qt::WindowDoesNotAcceptFocus),
      m_controller(controller)
{
    setObjectName(QStringLiteral("ZorbelMeritMainWindow"));
    setWindowTitle(QStringLiteral("Zorbel Merit"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(120, 125);
}

bool WindowPositionIsReadable() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

namespace {
// Waits for the server's answer, one round trip for each name. The 0 asks the server to create a
// missing atom; a failed request gives XCB_ATOM_NONE. The reply is allocated by xcb and has to be
// freed here.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_cookie_t ck = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, ck, nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}
} // namespace

void MainWindow::applyDesktopHints()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* c = x11->connection();
    const xcb_window_t w = xcb_window_t(winId());
    // On every workspace.
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    // Out of the taskbar and the pager, sticky, above. Qt merges its own states into these.
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER"),
                                 atom(c, "_NET_WM_STATE_STICKY"), atom(c, "_NET_WM_STATE_ABOVE")};
    // Replaces the whole list, so the count of 4 has to match the array above.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 4, states);
    xcb_flush(c);
}

bool MainWindow::event(QEvent* e)
{
    if (e->type() == QEvent::WinIdChange)
        applyDesktopHints();
    return QWidget::event(e);
}

void MainWindow::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    // Moves made while the window is hidden are not reported.
    if (m_controller && isVisible())
        m_controller->windowMoved();
}
