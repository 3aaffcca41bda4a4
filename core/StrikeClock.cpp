// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/StrikeClock.h"

#include "core/Clock.h"

#include <QTimer>
#include <algorithm>

StrikeClock::StrikeClock(const Clock& clock, QObject* parent) : QObject(parent), m_clock(clock)
{
    reset();
}

StrikeClock::~StrikeClock() = default;

void StrikeClock::reset()
{
    m_state.strikeActive = false;
    m_state.strikeStartTime = -1.0;
    m_state.lastInputTime = 0;
    m_state.smoothedInputInterval = kResetInterval;
    m_state.activeStrikeDuration = kResetInterval;
}

void StrikeClock::inputCounted()
{
    const double now = m_clock.monotonic();
    const double gap = now - m_state.lastInputTime;
    if (m_state.lastInputTime > 0 && gap <= kPauseGap)
        m_state.smoothedInputInterval = kSmoothingOld * m_state.smoothedInputInterval + (1 - kSmoothingOld) * gap;
    else
        m_state.smoothedInputInterval = kResetInterval;
    m_state.lastInputTime = now;
    startStrikeWithDuration(std::clamp(kDurationFactor * m_state.smoothedInputInterval, kMinStrike, kMaxStrike));
}

bool StrikeClock::scrollEventStartsGesture()
{
    const double now = m_clock.monotonic();
    const double last = m_state.lastScrollEventTime;
    m_state.lastScrollEventTime = now;
    return last <= 0 || now - last > kScrollGap;
}

void StrikeClock::startStrikeWithDuration(double duration)
{
    if (m_state.strikeActive)
        return;
    m_state.strikeActive = true;
    m_state.strikeStartTime = m_clock.monotonic();
    m_state.activeStrikeDuration = duration;
    m_contactReported = false;
    emit strikeStarted(duration);
    if (m_animationTimer)
        return;
    m_animationTimer = std::make_unique<QTimer>();
    m_animationTimer->setTimerType(Qt::PreciseTimer);
    m_animationTimer->setInterval(int(kAnimationTick * 1000)); // 16 ms: the timer's grain is a millisecond
    connect(m_animationTimer.get(), &QTimer::timeout, this, &StrikeClock::animate);
    m_animationTimer->start();
}

void StrikeClock::animate()
{
    const double now = m_clock.monotonic();
    const double start = m_state.strikeStartTime;
    emit frameDue();
    // The frame just shown is the one nearest the mallet reaching the fish when the next tick
    // would come later than half a tick after that moment. A strike whose ticks came too late
    // for that frame still reports its contact once, on its last.
    if (m_state.strikeActive && !m_contactReported
        && now - start >= kStrikeContactPhase * m_state.activeStrikeDuration - kAnimationTick / 2) {
        m_contactReported = true;
        ++m_contacts;
        emit contact(now);
    }
    // A strike that seems to start in the future (a clock that jumped) ends at once.
    if (m_state.strikeActive && (now - start >= m_state.activeStrikeDuration || now < start)) {
        m_state.strikeActive = false;
        emit strikeEnded();
        m_insideTick = true;
        stopAnimation();
        m_insideTick = false;
    }
}

void StrikeClock::stopAnimation()
{
    if (!m_animationTimer)
        return;
    m_animationTimer->stop();
    if (m_insideTick)
        m_animationTimer.release()->deleteLater(); // still inside its own signal
    else
        m_animationTimer.reset();
}

void StrikeClock::demonstrate()
{
    stopAnimation();
    clearStrike();
    startStrikeWithDuration(kDemonstrationStrike);
}
