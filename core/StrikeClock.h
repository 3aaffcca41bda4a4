// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <memory>

#include "core/StrikeState.h"

class Clock;
class QTimer;

// The strike cadence and the animation clock: a strike's length follows the rhythm of the
// counted inputs, a scroll gesture is reduced to its first event, and a 60 Hz timer runs only
// while a strike lasts. Each tick asks for a frame; the tick nearest the moment the mallet
// reaches the fish reports the contact, once per strike. Times are on the monotonic clock.
class StrikeClock : public QObject {
    Q_OBJECT
public:
    static constexpr double kResetInterval = 0.22; // smoothed gap after a pause and at start
    static constexpr double kPauseGap = 0.6; // a longer gap restarts the smoothing
    static constexpr double kSmoothingOld = 0.65; // weight of the smoothed gap so far
    static constexpr double kDurationFactor = 1.05; // strike length = factor x smoothed gap
    static constexpr double kMinStrike = 0.12;
    static constexpr double kMaxStrike = 0.24;
    static constexpr double kScrollGap = 0.18; // scroll events this close are one gesture
    static constexpr double kDemonstrationStrike = 0.8;
    static constexpr double kAnimationTick = 1.0 / 60.0;

    explicit StrikeClock(const Clock& clock, QObject* parent = nullptr);
    ~StrikeClock() override;

    // The values at load: no strike, no input yet, the reset interval.
    void reset();
    // A counted input: the smoothed gap follows it, and a strike of the matching length starts
    // unless one is running.
    void inputCounted();
    // A scroll event: true when it begins a gesture (the first ever, or more than the scroll gap
    // after the one before), which counts; every event moves the gesture on.
    bool scrollEventStartsGesture();
    // Starts a strike unless one is running (which is neither restarted nor lengthened).
    void startStrikeWithDuration(double duration);
    // One tick of the animation clock.
    void animate();
    // Stops the animation clock; a running strike stays active (held) until cleared.
    void stopAnimation();
    // Clears the strike flag without touching the clock: a held strike ends here.
    void clearStrike() { m_state.strikeActive = false; }
    // The picker's demonstration: whatever runs stops, and one long strike plays.
    void demonstrate();

    const StrikeState& state() const { return m_state; }
    QTimer* animationTimer() const { return m_animationTimer.get(); }
    // Strikes that reached the fish since start.
    quint64 contacts() const { return m_contacts; }

signals:
    // The views should show the current frame.
    void frameDue();
    void strikeStarted(double duration);
    void strikeEnded();
    // The mallet reaches the fish (now: the monotonic reading of that tick).
    void contact(double now);

private:
    const Clock& m_clock;
    StrikeState m_state;
    std::unique_ptr<QTimer> m_animationTimer;
    bool m_insideTick = false;
    bool m_contactReported = false; // for the running strike
    quint64 m_contacts = 0;
};
