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
    if (total() == kMax)
        return;
    setTotal(total() + 1);
    if (todayTotal() < kMax)
        setTodayTotal(todayTotal() + 1);
    m_dailyTotals.insert(currentDayKey(), todayTotal());
    setDirty(true);

    const double now = clock().monotonic();
    const double gap = now - lastInputTime();
    if (lastInputTime() > 0 && gap <= kPauseGap)
        setSmoothedInputInterval(0.65 * smoothedInputInterval() + 0.35 * gap);
    else
        setSmoothedInputInterval(kResetInterval);
    setLastInputTime(now);

    const double duration = std::clamp(1.05 * smoothedInputInterval(), kMinStrike, kMaxStrike);
    startStrikeWithDuration(duration);
    redrawViews();
}

void MeritController::countScrollGesture()
{
    const double now = clock().monotonic();
    if (lastScrollEventTime() <= 0) {
        setLastScrollEventTime(now);
        count();
        return;
    }
    const double gap = now - lastScrollEventTime();
    setLastScrollEventTime(now);
    if (gap > kScrollGap)
        count();
}

void MeritController::startStrikeWithDuration(double duration)
{
    if (strikeActive())
        return;
    setStrikeActive(true);
    setStrikeStartTime(clock().monotonic());
    setActiveStrikeDuration(duration);
    m_strikeKnocked = false;
    // The wall clock beside each strike's start and end shows when it jumped in between.
    if (diagnostics())
        writeDiagnosticLine(QByteArray("strike=started wall=") + QByteArray::number(clock().now(), 'f', 3)
                            + " duration=" + QByteArray::number(duration, 'f', 3) + '\n');
    if (m_animationTimer)
        return;
    m_animationTimer = std::make_unique<QTimer>();
    m_animationTimer->setTimerType(Qt::PreciseTimer);
    m_animationTimer->setInterval(16); // 1/60 s, rounded to the timer's millisecond grain
    connect(m_animationTimer.get(), &QTimer::timeout, this, &MeritController::animate);
    m_animationTimer->start();
}

void MeritController::animate()
{
    const double now = clock().monotonic();
    const double start = strikeStartTime();
    redrawViews();
    // The frame just shown is the one nearest the mallet reaching the fish when the next tick
    // would come later than half a tick after that moment. A strike whose ticks came too late
    // for that frame still knocks once, on its last.
    if (strikeActive() && !m_strikeKnocked
        && now - start >= kStrikeContactPhase * activeStrikeDuration() - kAnimationTick / 2) {
        m_strikeKnocked = true;
        strikeContact(now);
    }
    // A strike that seems to start in the future (a clock that jumped) ends at once.
    if (strikeActive() && (now - start >= activeStrikeDuration() || now < start)) {
        setStrikeActive(false);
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
