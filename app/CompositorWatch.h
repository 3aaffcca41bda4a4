// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QAbstractNativeEventFilter>
#include <functional>
#include <xcb/xcb.h>

// Follows whether a compositing manager runs on a screen: one does while some client owns the
// selection _NET_WM_CM_S<screen>. XFixes reports every change of owner, including a manager that
// exits or crashes, so nothing is polled.
class CompositorWatch : public QAbstractNativeEventFilter {
public:
    // window: one of this client's windows on the screen; its root names the screen.
    CompositorWatch(xcb_connection_t* connection, xcb_window_t window);
    ~CompositorWatch() override;

    bool active() const { return m_active; }
    // Called with the new state whenever it changes.
    std::function<void(bool active)> changed;

    // Asks the compositing manager to paint the screen around the window again, within margin
    // pixels of its rectangle. xcompmgr -c, when it sees a window manager's frame for an ARGB
    // window resized before it is mapped, paints the frame's rectangular shadow around it once;
    // the window's own repaints never cover that ring again, so the shadow would stay on the
    // screen (after the window is hidden too) until some other window happened to repaint it.
    // Clearing the root window's ring with exposures makes the manager repaint it from its
    // current state. Only of use while a manager runs: without one the root shows nothing there
    // that is not already right.
    void repaintAround(xcb_window_t window, int margin);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    xcb_connection_t* m_c;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_selection = XCB_NONE;
    uint8_t m_notifyType = 0; // XFixes selection notify event code, 0 without XFixes
    bool m_active = false;
};
