// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "input/KeyRepeat.h"

#include <QObject>
#include <xcb/xcb.h>

class QSocketNotifier;

// The repeat delay, rate, on/off switch and per-key repeat mask of the core keyboard, read
// through the X keyboard extension. False when the server does not answer.
bool ReadXkbRepeatSettings(xcb_connection_t* c, KeyRepeatSettings* out);

// Follows the keyboard's repeat settings on a connection of its own to $DISPLAY: read at
// start and again whenever they change (xset r rate, desktop keyboard settings; Xwayland
// mirrors the compositor's). Without an X server it keeps the defaults.
class XkbRepeatWatcher : public QObject {
    Q_OBJECT
public:
    explicit XkbRepeatWatcher(QObject* parent = nullptr);
    ~XkbRepeatWatcher() override;
    const KeyRepeatSettings& settings() const { return m_settings; }
    bool followsServer() const { return m_conn != nullptr; }

signals:
    void changed(const KeyRepeatSettings& settings);

private:
    void drain();
    xcb_connection_t* m_conn = nullptr;
    uint8_t m_firstEvent = 0;
    QSocketNotifier* m_notifier = nullptr;
    KeyRepeatSettings m_settings = KeyRepeatSettings::defaults();
};

// A repeat timer that follows the keyboard's repeat settings from now on; the watcher lives
// as long as the timer.
KeyRepeatTimer* MakeKeyRepeatTimerFollowingXkb(QObject* parent);
