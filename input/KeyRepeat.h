// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <bitset>
#include <cstdint>
#include <functional>

// The keyboard's auto-repeat as the X server's keyboard extension describes it. Keys are X
// key codes (an evdev code plus 8).
struct KeyRepeatSettings {
    bool enabled = true;
    int delayMs = 660;
    int intervalMs = 40;
    std::bitset<256> perKey; // keys that repeat
    // The X server's own defaults, every key repeating: for a device source without X.
    static KeyRepeatSettings defaults();
    bool operator==(const KeyRepeatSettings&) const = default;
};

// Which repeats the server would deliver for the presses and releases it is told about.
// Like the server, only the last pressed repeating key repeats, from one delay after its
// press, then once per interval, until that key is released; a later key that does not
// repeat leaves it going, and releasing another key does not resume an earlier one.
class KeyRepeater {
public:
    void setSettings(const KeyRepeatSettings& settings);
    const KeyRepeatSettings& settings() const { return m_settings; }
    // counts: whether the key's repeats count (modifiers repeat without counting).
    void press(uint8_t key, bool counts, int64_t nowMs);
    void release(uint8_t key);
    void releaseAll();
    // The counted repeats due by nowMs, consumed. After a long stall (a blocked event loop,
    // a suspend) at most one second's worth is made up.
    int takeDue(int64_t nowMs);
    // When the next repeat is due; -1 when no key repeats.
    int64_t nextDueMs() const { return m_key < 0 ? -1 : m_nextDue; }
    int repeatingKey() const { return m_key; }

private:
    KeyRepeatSettings m_settings = KeyRepeatSettings::defaults();
    int m_key = -1;
    bool m_counts = false;
    int64_t m_nextDue = 0;
};

// KeyRepeater driven by a timer that runs only while a repeating key is held.
class KeyRepeatTimer : public QObject {
    Q_OBJECT
public:
    explicit KeyRepeatTimer(QObject* parent = nullptr);
    void setSettings(const KeyRepeatSettings& settings);
    const KeyRepeatSettings& settings() const { return m_repeater.settings(); }
    void press(uint8_t key, bool counts);
    void release(uint8_t key);
    void releaseAll();
    bool isRunning() const { return m_timer.isActive(); }
    // Asked before each repeat: is this key still down? A release that never arrived
    // (a lost connection, a grab) must not leave a key repeating for ever.
    std::function<bool(uint8_t key)> stillDown;

signals:
    void repeated();

private:
    void fire();
    void schedule();
    KeyRepeater m_repeater;
    QTimer m_timer;
    QElapsedTimer m_clock;
};
