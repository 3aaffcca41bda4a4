// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/KeyRepeat.h"

#include <algorithm>

// Turns key presses into timed repeated() signals. Each change goes to m_repeater, which keeps the
// rules, and then schedule() sets the single-shot timer to the next due time or stops it. fire()
// takes what is due and arms the timer again. All times are milliseconds of m_clock.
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
    const int64_t key = m_repeater.repeatingKey();
    if (key >= 0 && stillDown && !stillDown(uint8_t(key)))
        m_repeater.release(uint8_t(key));
    const int n = m_repeater.takeDue(m_clock.elapsed());
    // Armed before the signals go out, so a slot that releases a key has the last word on the
    // timer.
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
