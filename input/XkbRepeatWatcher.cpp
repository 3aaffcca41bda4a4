// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/XkbRepeatWatcher.h"

#include <QSocketNotifier>
#include <cstdlib>
// The header names a structure field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

bool ReadXkbRepeatSettings(xcb_connection_t* c, KeyRepeatSettings* out)
{
    xcb_xkb_get_controls_reply_t* r =
        xcb_xkb_get_controls_reply(c, xcb_xkb_get_controls(c, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    if (!r)
        return false;
    KeyRepeatSettings s;
    s.enabled = (r->enabledControls & XCB_XKB_BOOL_CTRL_REPEAT_KEYS) != 0;
    s.delayMs = r->repeatDelay;
    s.intervalMs = r->repeatInterval;
    for (int k = 0; k < 256; ++k)
        s.perKey.set(size_t(k), (r->perKeyRepeat[k / 8] >> (k % 8)) & 1);
    std::free(r);
    *out = s;
    return true;
}

XkbRepeatWatcher::XkbRepeatWatcher(QObject* parent) : QObject(parent)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_query_extension_reply_t* ext =
        c && !xcb_connection_has_error(c) ? xcb_get_extension_data(c, &xcb_xkb_id) : nullptr;
    xcb_xkb_use_extension_reply_t* use =
        ext && ext->present ? xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr) : nullptr;
    const bool supported = use && use->supported;
    std::free(use);
    KeyRepeatSettings s;
    if (!supported || !ReadXkbRepeatSettings(c, &s)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    m_conn = c;
    m_firstEvent = ext->first_event;
    m_settings = s;
    xcb_xkb_select_events(m_conn, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_CONTROLS_NOTIFY, 0,
                          XCB_XKB_EVENT_TYPE_CONTROLS_NOTIFY, 0, 0, nullptr);
    xcb_flush(m_conn);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_conn), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XkbRepeatWatcher::drain);
}

XkbRepeatWatcher::~XkbRepeatWatcher()
{
    delete m_notifier;
    if (m_conn)
        xcb_disconnect(m_conn);
}

void XkbRepeatWatcher::drain()
{
    // A reply read while answering may leave further events queued, which the socket
    // notifier would not report: look at the queue again after each reading.
    bool reread = false;
    xcb_generic_event_t* ev = xcb_poll_for_event(m_conn);
    for (;;) {
        for (; ev; ev = xcb_poll_for_queued_event(m_conn)) {
            // Every event of the extension carries its own kind in the second byte.
            if ((ev->response_type & 0x7f) == m_firstEvent && ev->pad0 == XCB_XKB_CONTROLS_NOTIFY)
                reread = true;
            std::free(ev);
        }
        if (xcb_connection_has_error(m_conn)) {
            m_notifier->setEnabled(false);
            return;
        }
        if (!reread)
            return;
        reread = false;
        KeyRepeatSettings s;
        if (ReadXkbRepeatSettings(m_conn, &s) && !(s == m_settings)) {
            m_settings = s;
            emit changed(m_settings);
        }
        ev = xcb_poll_for_queued_event(m_conn);
    }
}

KeyRepeatTimer* MakeKeyRepeatTimerFollowingXkb(QObject* parent)
{
    auto* timer = new KeyRepeatTimer(parent);
    auto* watcher = new XkbRepeatWatcher(timer);
    timer->setSettings(watcher->settings());
    QObject::connect(watcher, &XkbRepeatWatcher::changed, timer, &KeyRepeatTimer::setSettings);
    return timer;
}
