// SPDX-License-Identifier: GPL-3.0-or-later
// The strike cadence: one merit per input, strikes whose length follows the input rhythm,
// and the 60 Hz clock that runs only while a strike lasts.
#include "app/MeritController.h"

#include "scene/SceneRenderer.h"

#include <QTimer>
#include <algorithm>
#include <limits>

void MeritController::count()
{
    ensureCurrentDay();

    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    LedgerState& ledger = m_ledger;
    if (ledger.total == kMax)
        return;
    ++ledger.total;
    if (ledger.todayTotal < kMax)
        ++ledger.todayTotal;
    ledger.dailyTotals.insert(ledger.currentDayKey, ledger.todayTotal);
    ledger.dirty = true;

    const double now = clock().monotonic();
    const double gap = now - m_strike.lastInputTime;
    if (m_strike.lastInputTime > 0 && gap <= kPauseGap)
        m_strike.smoothedInputInterval = 0.65 * m_strike.smoothedInputInterval + 0.35 * gap;
    else
        m_strike.smoothedInputInterval = kResetInterval;
    m_strike.lastInputTime = now;

    const double duration = std::clamp(1.05 * m_strike.smoothedInputInterval, kMinStrike, kMaxStrike);
    startStrikeWithDuration(duration);
    redrawViews();
}

void MeritController::countScrollGesture()
{
    const double now = clock().monotonic();
    if (m_strike.lastScrollEventTime <= 0) {
        m_strike.lastScrollEventTime = now;
        count();
        return;
    }
    const double gap = now - m_strike.lastScrollEventTime;
    m_strike.lastScrollEventTime = now;
    if (gap > kScrollGap)
        count();
}

void MeritController::startStrikeWithDuration(double duration)
{
    if (m_strike.strikeActive)
        return;
    m_strike.strikeActive = true;
    m_strike.strikeStartTime = clock().monotonic();
    m_strike.activeStrikeDuration = duration;
    m_strikeKnocked = false;
    // The wall clock beside each strike's start and end shows when it jumped in between.
    if (diagnostics())
        writeDiagnosticLine(QByteArray("strike=started wall=") + QByteArray::number(clock().now(), 'f', 3)
                            + " duration=" + QByteArray::number(duration, 'f', 3) + '\n');
    if (m_animationTimer)
        return;
    m_animationTimer = std::make_unique<QTimer>();
    m_animationTimer->setTimerType(Qt::PreciseTimer);
    m_animationTimer->setInterval(int(kAnimationTick * 1000)); // 16 ms: the timer's grain is a millisecond
    connect(m_animationTimer.get(), &QTimer::timeout, this, &MeritController::animate);
    m_animationTimer->start();
}

void MeritController::animate()
{
    const double now = clock().monotonic();
    const double start = m_strike.strikeStartTime;
    redrawViews();
    // The frame just shown is the one nearest the mallet reaching the fish when the next tick
    // would come later than half a tick after that moment. A strike whose ticks came too late
    // for that frame still knocks once, on its last.
    if (m_strike.strikeActive && !m_strikeKnocked
        && now - start >= kStrikeContactPhase * m_strike.activeStrikeDuration - kAnimationTick / 2) {
        m_strikeKnocked = true;
        strikeContact(now);
    }
    // A strike that seems to start in the future (a clock that jumped) ends at once.
    if (m_strike.strikeActive && (now - start >= m_strike.activeStrikeDuration || now < start)) {
        m_strike.strikeActive = false;
        if (diagnostics())
            writeDiagnosticLine(QByteArray("strike=ended wall=") + QByteArray::number(clock().now(), 'f', 3) + '\n');
        m_insideAnimationTick = true;
        stopAnimation();
        m_insideAnimationTick = false;
    }
}

void MeritController::stopAnimation()
{
    if (!m_animationTimer)
        return;
    m_animationTimer->stop();
    if (m_insideAnimationTick)
        m_animationTimer.release()->deleteLater(); // still inside its own signal
    else
        m_animationTimer.reset();
}
