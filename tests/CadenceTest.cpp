// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
struct Cadence : ::testing::Test {
    ControllerFixture f;
    MeritController& c = f.c();
    void SetUp() override { c.loadState(); }
    // Lets the running strike end the way the 60 Hz tick ends it.
    void finishStrike()
    {
        f.clock.advance(1.0);
        c.animate();
    }
};
} // namespace

TEST_F(Cadence, FirstInputStrikesFor0231Seconds)
{
    c.count();
    EXPECT_DOUBLE_EQ(c.smoothedInputInterval(), 0.22);
    EXPECT_NEAR(c.activeStrikeDuration(), 0.231, 1e-12);
    EXPECT_TRUE(c.strikeActive());
    ASSERT_NE(c.animationTimer(), nullptr);
    EXPECT_TRUE(c.animationTimer()->isActive());
}

TEST_F(Cadence, GapOf06SmoothsAndGapOf061Resets)
{
    const struct {
        double gap;
        double smoothed;
        double strike;
    } cases[] = {
        {0.6, 0.65 * 0.22 + 0.35 * 0.6, 0.24},   // 0.353 before the clamp
        {0.61, 0.22, 0.231},                      // a pause: reset
        {0.3, 0.65 * 0.22 + 0.35 * 0.3, 0.24},
        {0.235, 0.65 * 0.22 + 0.35 * 0.235, 1.05 * (0.65 * 0.22 + 0.35 * 0.235)},
    };
    for (const auto& tc : cases) {
        ControllerFixture g;
        g.clock.setMonotonic(0.25); // small times keep the gaps exact in binary floating point
        g.c().loadState();
        g.c().count();
        g.clock.advance(tc.gap);
        g.c().animate(); // the first strike (0.231 s) is over
        ASSERT_FALSE(g.c().strikeActive());
        g.c().count();
        EXPECT_NEAR(g.c().smoothedInputInterval(), tc.smoothed, 1e-12) << tc.gap;
        EXPECT_NEAR(g.c().activeStrikeDuration(), tc.strike, 1e-12) << tc.gap;
    }
}

TEST_F(Cadence, TypingEvery50msSettlesAt012AndDoesNotRestartRunningStrikes)
{
    double lastStart = 0;
    int starts = 0;
    for (int i = 0; i < 60; ++i) {
        c.count();
        if (c.strikeStartTime() != lastStart) {
            lastStart = c.strikeStartTime();
            ++starts;
        }
        f.clock.advance(0.05);
        c.animate();
    }
    EXPECT_NEAR(c.smoothedInputInterval(), 0.05, 1e-3);
    EXPECT_DOUBLE_EQ(c.activeStrikeDuration(), 0.12);
    EXPECT_LT(starts, 30); // most counts land inside a running strike
    EXPECT_EQ(c.total(), 60);
}

TEST_F(Cadence, AWallClockStepBackMidStrikeNeitherFreezesNorStretchesTheStrike)
{
    c.count();
    const double duration = c.activeStrikeDuration();
    f.clock.advance(0.5 * duration);
    f.clock.stepWall(-3600.0); // an NTP step or a manual change while the mallet swings
    c.animate();
    EXPECT_TRUE(c.strikeActive()) << "half-way through: still striking";
    f.clock.advance(0.5 * duration + 0.001);
    c.animate();
    EXPECT_FALSE(c.strikeActive()) << "the strike ends on time, whatever the wall clock says";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c.animationTimer(), nullptr) << "idle again: no 60 Hz timer left running";
}

TEST_F(Cadence, AStrikeThatStartsInTheFutureEndsAtTheNextTick)
{
    c.count();
    c.setStrikeStartTime(f.clock.monotonic() + 3600.0);
    c.animate();
    EXPECT_FALSE(c.strikeActive());
}

TEST_F(Cadence, ScrollGestureCountsOnceAndTheGapRuleIsStrict)
{
    f.clock.setMonotonic(0.25);
    c.countScrollGesture(); // the first scroll ever counts at once
    EXPECT_EQ(c.total(), 1);
    for (int i = 0; i < 40; ++i) {
        f.clock.advance(0.016);
        c.countScrollGesture();
    }
    EXPECT_EQ(c.total(), 1);
    c.setLastScrollEventTime(0.25);
    f.clock.setMonotonic(0.25 + 0.18);
    c.countScrollGesture();
    EXPECT_EQ(c.total(), 1) << "a gap of exactly 0.18 s belongs to the gesture";
    f.clock.advance(0.2);
    c.countScrollGesture();
    EXPECT_EQ(c.total(), 2);
}

TEST_F(Cadence, AnimationClockRunsOnlyWhileAStrikeLasts)
{
    EXPECT_EQ(c.animationTimer(), nullptr);
    c.count();
    const double start = c.strikeStartTime();
    f.clock.advance(0.1);
    c.count(); // inside the strike: not restarted
    EXPECT_DOUBLE_EQ(c.strikeStartTime(), start);
    c.animate();
    EXPECT_TRUE(c.strikeActive());
    f.clock.advance(0.2);
    c.animate();
    EXPECT_FALSE(c.strikeActive());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(c.animationTimer(), nullptr);
}

TEST_F(Cadence, StopAnimationHoldsTheStrikeUntilItIsCleared)
{
    c.count();
    c.stopAnimation();
    EXPECT_EQ(c.animationTimer(), nullptr);
    EXPECT_TRUE(c.strikeActive());
    c.startStrikeWithDuration(0.8); // held: ignored
    EXPECT_NEAR(c.activeStrikeDuration(), 0.231, 1e-12);
    c.setStrikeActive(false);
    c.startStrikeWithDuration(0.8);
    EXPECT_DOUBLE_EQ(c.activeStrikeDuration(), 0.8);
    EXPECT_NE(c.animationTimer(), nullptr);
}

TEST_F(Cadence, AnimationTimerTicksAtSixtyHertzOnTheEventLoop)
{
    SystemClock real;
    MeritController::Services s{&real, &f.prefs, &f.dialogs, nullptr, nullptr};
    MeritController live(s);
    live.loadState();
    live.startStrikeWithDuration(0.2);
    EXPECT_EQ(live.animationTimer()->interval(), 16);
    EXPECT_TRUE(WaitFor([&] { return !live.strikeActive(); }, 2000));
}
