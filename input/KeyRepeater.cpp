// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/KeyRepeater.h"

#include <algorithm>

// Works out repeats by arithmetic on times the caller passes in: press() sets the first due time
// and takeDue() moves it on.
KeyRepeatSettings KeyRepeatSettings::defaults()
{
    KeyRepeatSettings s;
    s.perKey.set();
    return s;
}

void KeyRepeater::setSettings(const KeyRepeatSettings& settings)
{
    m_settings = settings;
    m_settings.delayMs = std::max(m_settings.delayMs, 1);
    // At least 1, as takeDue() divides by it.
    m_settings.intervalMs = std::max(m_settings.intervalMs, 1);
    if (!m_settings.enabled)
        releaseAll();
}

void KeyRepeater::press(uint32_t key, bool counts, int64_t nowMs)
{
    if (!m_settings.enabled || (key < m_settings.perKey.size() && !m_settings.perKey.test(key)))
        return;
    m_key = key;
    m_counts = counts;
    m_nextDue = nowMs + m_settings.delayMs;
}

void KeyRepeater::release(uint32_t key)
{
    if (m_key == int64_t(key))
        m_key = -1;
}

void KeyRepeater::releaseAll()
{
    m_key = -1;
}

int KeyRepeater::takeDue(int64_t nowMs)
{
    if (m_key < 0 || nowMs < m_nextDue)
        return 0;
    const int64_t interval = m_settings.intervalMs;
    // Pressed at 0 with delay 660 and interval 40, a call at 750 gives 90 / 40 + 1 = 3, and the
    // next is due at 780.
    int64_t due = (nowMs - m_nextDue) / interval + 1;
    m_nextDue += due * interval;
    due = std::min<int64_t>(due, 1000 / interval + 1);
    return m_counts ? int(due) : 0;
}
