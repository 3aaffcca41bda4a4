// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/HoverFade.h"

#include <algorithm>

HoverFade::HoverFade(const Clock& clock, PointerSource pointer, WindowRect windowRect, QObject* parent)
    : QObject(parent), m_clock(clock), m_pointer(std::move(pointer)), m_windowRect(std::move(windowRect))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &HoverFade::tick);
}

void HoverFade::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (!enabled)
        moveTo(State::Solid);
}

double HoverFade::opacity() const
{
    const double target = m_state == State::Faded ? kFadedOpacity : 1.0;
    const double length = m_state == State::Faded ? kFadeOutSeconds : kFadeInSeconds;
    const double t = (m_clock.monotonic() - m_fadeStart) / length;
    if (t >= 1)
        return target;
    return m_from + (target - m_from) * std::max(t, 0.0);
}

bool HoverFade::fading() const
{
    const double length = m_state == State::Faded ? kFadeOutSeconds : kFadeInSeconds;
    return m_clock.monotonic() - m_fadeStart < length
        && m_from != (m_state == State::Faded ? kFadedOpacity : 1.0);
}

void HoverFade::report()
{
    m_reported = opacity();
    emit changed();
}

void HoverFade::moveTo(State state)
{
    if (state == m_state)
        return;
    const bool wasFaded = m_state == State::Faded;
    m_from = opacity();
    m_fadeStart = m_clock.monotonic();
    m_state = state;
    // Held and Solid look alike: only the way into or out of Faded fades.
    if (wasFaded == (state == State::Faded))
        m_from = state == State::Faded ? kFadedOpacity : 1.0;
    schedule();
    report();
}

void HoverFade::pointerEntered()
{
    if (!m_enabled || m_state != State::Solid)
        return;
    moveTo(m_pointer().controlHeld ? State::Held : State::Faded);
}

void HoverFade::pointerMoved(bool keepSolid)
{
    // Motion reaches only a window that takes the pointer: over a solid one, the pointer is over
    // the fish.
    if (!m_enabled || m_state == State::Faded)
        return;
    moveTo(keepSolid ? State::Held : State::Faded);
}

void HoverFade::pointerLeft()
{
    // A faded window loses the pointer because it let it through: only the poll knows when
    // the pointer really went away.
    if (m_state == State::Held)
        moveTo(State::Solid);
}

void HoverFade::reset()
{
    const bool was = m_state != State::Solid || opacity() != 1.0;
    m_state = State::Solid;
    m_from = 1;
    m_fadeStart = 0;
    m_timer.stop();
    if (was)
        report();
}

void HoverFade::tick()
{
    if (m_state == State::Faded) {
        const Pointer p = m_pointer();
        if (!m_windowRect().contains(p.position)) {
            moveTo(State::Solid);
            return;
        }
        if (p.controlHeld) {
            moveTo(State::Held);
            return;
        }
    }
    schedule();
    if (opacity() != m_reported)
        report();
}

void HoverFade::schedule()
{
    int interval = -1;
    if (fading())
        interval = kStepIntervalMs;
    else if (m_state == State::Faded)
        interval = kPollIntervalMs;
    if (interval < 0) {
        m_timer.stop();
        return;
    }
    if (!m_timer.isActive() || m_timer.interval() != interval)
        m_timer.start(interval);
}
