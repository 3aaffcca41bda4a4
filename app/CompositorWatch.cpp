// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CompositorWatch.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xfixes.h>

// Tracks whether a client owns the compositing manager's selection for one screen, and can have
// the ring around a window painted again. The constructor finds the screen and its selection,
// subscribes to owner changes through XFixes, then reads the present owner. From then on
// nativeEventFilter updates m_active from those events and calls changed when it flips.
// repaintAround sends nothing while m_active is false.
CompositorWatch::CompositorWatch(xcb_connection_t* c, xcb_window_t window) : m_c(c)
{
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    if (!geometry)
        return;
    m_root = geometry->root;
    // The root's place in the server's list is the screen number: a window on the second root
    // gives _NET_WM_CM_S1.
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++screen)
        if (it.data->root == geometry->root)
            break;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // The 0 makes the server create a missing atom, so a manager that starts later can still be
    // noticed.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr), &std::free);
    if (!atom)
        return;
    m_selection = atom->atom;

    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        // Extension event codes are assigned by the server, hence base plus offset. A non-zero
        // value also tells the destructor that the filter was installed.
        m_notifyType = uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        xcb_xfixes_select_selection_input(c, window, m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        QCoreApplication::instance()->installNativeEventFilter(this);
    } else {
        qCWarning(lcScene) << "the X server has no XFixes: a compositing manager started later is not noticed";
    }
    // Read after subscribing, so that an owner change in between still arrives as an event.
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr), &std::free);
    m_active = owner && owner->owner != XCB_NONE;
}

CompositorWatch::~CompositorWatch()
{
    if (m_notifyType && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void CompositorWatch::repaintAround(xcb_window_t window, int margin)
{
    if (!m_active || m_root == XCB_NONE || margin <= 0)
        return;
    // Both requests leave before either reply is awaited, which saves a round trip.
    const auto geometryCookie = xcb_get_geometry(m_c, window);
    const auto originCookie = xcb_translate_coordinates(m_c, window, m_root, 0, 0);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(m_c, geometryCookie, nullptr), &std::free);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(m_c, originCookie, nullptr), &std::free);
    if (!geometry || !origin)
        return;
    // The four strips around the rectangle; the server clips them to the screen.
    const int x = origin->dst_x, y = origin->dst_y, w = geometry->width, h = geometry->height;
    // Positions are signed 16-bit in the protocol, so the edges are clamped before the casts; the
    // widest result, 0x7fff + 0x8000 = 65535, still fits uint16_t. Empty strips are skipped
    // because a zero size would mean "up to the window's edge".
    const auto clear = [&](int left, int top, int width, int height) {
        const int x0 = std::max(left, -0x8000), y0 = std::max(top, -0x8000);
        const int x1 = std::min(left + width, 0x7fff), y1 = std::min(top + height, 0x7fff);
        if (x1 > x0 && y1 > y0)
            xcb_clear_area(m_c, 1, m_root, int16_t(x0), int16_t(y0), uint16_t(x1 - x0), uint16_t(y1 - y0));
    };
    // For a 200 x 80 window at (100, 50) and margin 10, the top strip is 220 x 10 at (90, 40) and
    // the right one 10 x 80 at (300, 50); the corners belong to top and bottom.
    clear(x - margin, y - margin, w + 2 * margin, margin);
    clear(x - margin, y + h, w + 2 * margin, margin);
    clear(x - margin, y, margin, h);
    clear(x + w, y, margin, h);
    xcb_flush(m_c);
}

bool CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!m_notifyType || eventType != "xcb_generic_event_t")
        return false;
    const auto* ev = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off.
    if ((ev->response_type & 0x7f) != m_notifyType)
        return false;
    const auto* sn = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(ev);
    if (sn->selection != m_selection)
        return false;
    // A destroyed owner window or a closed client has another subtype and so counts as no manager.
    const bool active = sn->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && sn->owner != XCB_NONE;
    if (active != m_active) {
        // Stored before the call, so the callback already sees the new state; one manager directly
        // replacing another calls nothing.
        m_active = active;
        if (changed)
            changed(active);
    }
    return false; // Qt follows the same selection for its own purposes
}
