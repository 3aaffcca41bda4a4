// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Free of Qt: the app's repeat timer and the privileged input helper make repeats by the
// same rules.
#include <bitset>
#include <cstdint>

// The keyboard's auto-repeat as the X server's keyboard extension describes it. Keys are X
// key codes (an evdev code plus 8); the input helper, which sees keys no X server can name,
// uses the same numbering past 255.
struct KeyRepeatSettings {
    bool enabled = true;
    int delayMs = 660;
    int intervalMs = 40;
    std::bitset<256> perKey; // keys that repeat; every key past 255 does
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
    void press(uint32_t key, bool counts, int64_t nowMs);
    void release(uint32_t key);
    void releaseAll();
    // The counted repeats due by nowMs, consumed. After a long stall (a blocked event loop,
    // a suspend) at most one second's worth is made up.
    int takeDue(int64_t nowMs);
    // When the next repeat is due; -1 when no key repeats.
    int64_t nextDueMs() const { return m_key < 0 ? -1 : m_nextDue; }
    int64_t repeatingKey() const { return m_key; }

private:
    KeyRepeatSettings m_settings = KeyRepeatSettings::defaults();
    int64_t m_key = -1;
    bool m_counts = false;
    int64_t m_nextDue = 0;
};
