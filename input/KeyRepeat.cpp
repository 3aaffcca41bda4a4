// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/KeyRepeat.h"

#include <algorithm>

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
    m_settings.intervalMs = std::max(m_settings.intervalMs, 1);
    if (!m_settings.enabled)
        releaseAll();
}

void KeyRepeater::press(uint8_t key, bool counts, int64_t nowMs)
{
    if (!m_settings.enabled || !m_settings.perKey.test(key))
        return;
    m_key = key;
    m_counts = counts;
    m_nextDue = nowMs + m_settings.delayMs;
}

void KeyRepeater::release(uint8_t key)
{
    if (m_key == key)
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
    int64_t due = (nowMs - m_nextDue) / interval + 1;
    m_nextDue += due * interval;
    due = std::min<int64_t>(due, 1000 / interval + 1);
    return m_counts ? int(due) : 0;
}

KeyRepeatTimer::KeyRepeatTimer(QObject* parent) : QObject(parent)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &KeyRepeatTimer::fire);
}

void KeyRepeatTimer::setSettings(const KeyRepeatSettings& settings)
{
    m_repeater.setSettings(settings);
    schedule();
}

void KeyRepeatTimer::press(uint8_t key, bool counts)
{
    m_repeater.press(key, counts, m_clock.elapsed());
    schedule();
}

void KeyRepeatTimer::release(uint8_t key)
{
    m_repeater.release(key);
    schedule();
}

void KeyRepeatTimer::releaseAll()
{
    m_repeater.releaseAll();
    schedule();
}

void KeyRepeatTimer::fire()
{
    const int key = m_repeater.repeatingKey();
    if (key >= 0 && stillDown && !stillDown(uint8_t(key)))
        m_repeater.release(uint8_t(key));
    const int n = m_repeater.takeDue(m_clock.elapsed());
    schedule();
    for (int i = 0; i < n; ++i)
        emit repeated();
}

void KeyRepeatTimer::schedule()
{
    const int64_t due = m_repeater.nextDueMs();
    if (due < 0) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(std::max<int64_t>(0, due - m_clock.elapsed())));
}
