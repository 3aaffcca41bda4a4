// SPDX-License-Identifier: GPL-3.0-or-later
// The strike clock on its own: the cadence rule, scroll gestures and the 60 Hz clock.
#include "CoreTestSupport.h"

#include "core/Clock.h"
#include "core/StrikeClock.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
// Checks when strikes start, how long they last and when scrolling begins a new gesture. Most
// tests move a ManualClock by hand and call animate() in place of the 60 Hz timer, so they need no
// waiting and run no event loop; the last one uses the real clock and loop. The strike clock reads
// the time from the clock it is given, so clock is declared, and thus built, before strikes.
struct StrikeClockTest : ::testing::Test {
    ManualClock clock{1.75e9};
    StrikeClock strikes{clock};
    const StrikeState& s() const { return strikes.state(); }
};
} // namespace

// The first input has no gap to smooth, so the interval stays at 0.22 and the strike lasts 1.05 *
// 0.22 = 0.231 s.
TEST_F(StrikeClockTest, LoadValuesAndTheFirstInputStrikesFor0231Seconds)
{
    EXPECT_FALSE(s().strikeActive);
    EXPECT_DOUBLE_EQ(s().strikeStartTime, -1.0);
    EXPECT_DOUBLE_EQ(s().lastInputTime, 0);
    EXPECT_DOUBLE_EQ(s().smoothedInputInterval, 0.22);
    EXPECT_DOUBLE_EQ(s().activeStrikeDuration, 0.22);
    EXPECT_EQ(strikes.animationTimer(), nullptr) << "idle: no 60 Hz timer";

    strikes.inputCounted();
    EXPECT_DOUBLE_EQ(s().smoothedInputInterval, 0.22);
    EXPECT_NEAR(s().activeStrikeDuration, 0.231, 1e-12);
    EXPECT_TRUE(s().strikeActive);
    ASSERT_NE(strikes.animationTimer(), nullptr);
    EXPECT_TRUE(strikes.animationTimer()->isActive());
}

// A gap up to 0.6 s is blended as 0.65 * old + 0.35 * gap, and the strike lasts 1.05 times the
// result, at most 0.24 s. For 0.3 that is 0.248, then 0.2604, cut to 0.24. For 0.235 it is
// 0.22525, then about 0.2365, which stays below the cap and so shows the factor itself.
TEST_F(StrikeClockTest, GapOf06SmoothsAndGapOf061Resets)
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
        ManualClock c;
        c.setMonotonic(0.25); // small times keep the gaps exact in binary floating point
        StrikeClock g(c);
        g.inputCounted();
        c.advance(tc.gap);
        // A running strike is not restarted, so it has to end before the second input can set a
        // new duration. This is why the gaps are all longer than 0.231 s.
        g.animate(); // the first strike (0.231 s) is over
        ASSERT_FALSE(g.state().strikeActive);
        g.inputCounted();
        EXPECT_NEAR(g.state().smoothedInputInterval, tc.smoothed, 1e-12) << tc.gap;
        EXPECT_NEAR(g.state().activeStrikeDuration, tc.strike, 1e-12) << tc.gap;
    }
}

TEST_F(StrikeClockTest, TypingEvery50msSettlesAt012AndDoesNotRestartRunningStrikes)
{
    int starts = 0;
    QObject::connect(&strikes, &StrikeClock::strikeStarted, [&] { ++starts; });
    for (int i = 0; i < 60; ++i) {
        strikes.inputCounted();
        clock.advance(0.05);
        strikes.animate();
    }
    // Each input leaves 0.65 of the distance to 0.05, so the starting 0.17 has all but vanished
    // after 60. The strike would then be 1.05 * 0.05 = 0.0525 s, which the lower limit raises to
    // 0.12.
    EXPECT_NEAR(s().smoothedInputInterval, 0.05, 1e-3);
    EXPECT_DOUBLE_EQ(s().activeStrikeDuration, 0.12);
    EXPECT_GT(starts, 1);
    // A 0.12 s strike is found over at the third 0.05 s step, so about every third input starts
    // one: some 20 of 60.
    EXPECT_LT(starts, 30); // most inputs land inside a running strike
}

TEST_F(StrikeClockTest, AWallClockStepBackMidStrikeNeitherFreezesNorStretchesTheStrike)
{
    strikes.inputCounted();
    const double duration = s().activeStrikeDuration;
    clock.advance(0.5 * duration);
    clock.stepWall(-3600.0); // an NTP step or a manual change while the mallet swings
    strikes.animate();
    EXPECT_TRUE(s().strikeActive) << "half-way through: still striking";
    // The extra millisecond puts the time clearly past the end, whatever the rounding of the two
    // halves.
    clock.advance(0.5 * duration + 0.001);
    strikes.animate();
    EXPECT_FALSE(s().strikeActive) << "the strike ends on time, whatever the wall clock says";
    // Deferred deletes are carried out by an event loop; none runs here, so they are delivered by
    // hand before the timer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(strikes.animationTimer(), nullptr) << "idle again: no 60 Hz timer left running";
}

// The elapsed time becomes 1000 - 5000 = -4000 s. Compared only with the duration, that would keep
// the strike active until the clock had caught up.
TEST_F(StrikeClockTest, AStrikeThatStartsInTheFutureEndsAtTheNextTick)
{
    clock.setMonotonic(5000);
    strikes.inputCounted();
    clock.setMonotonic(1000); // the strike's start now lies an hour ahead
    strikes.animate();
    EXPECT_FALSE(s().strikeActive);
}

TEST_F(StrikeClockTest, ScrollGestureBeginsOnceAndTheGapRuleIsStrict)
{
    clock.setMonotonic(0.25);
    EXPECT_TRUE(strikes.scrollEventStartsGesture()) << "the first scroll ever counts at once";
    // The gap counts from the previous event, not from the start of the gesture: these 40 events
    // span 0.64 s, far more than 0.18, and still belong together.
    for (int i = 0; i < 40; ++i) {
        clock.advance(0.016);
        EXPECT_FALSE(strikes.scrollEventStartsGesture()) << i;
    }
    const double last = s().lastScrollEventTime;
    clock.setMonotonic(last + 0.18);
    EXPECT_FALSE(strikes.scrollEventStartsGesture()) << "a gap of exactly 0.18 s belongs to the gesture";
    clock.advance(0.2);
    EXPECT_TRUE(strikes.scrollEventStartsGesture());
}

TEST_F(StrikeClockTest, AnimationClockRunsOnlyWhileAStrikeLastsAndAsksForAFrameEachTick)
{
    int frames = 0, ends = 0;
    QObject::connect(&strikes, &StrikeClock::frameDue, [&] { ++frames; });
    QObject::connect(&strikes, &StrikeClock::strikeEnded, [&] { ++ends; });
    strikes.inputCounted();
    const double start = s().strikeStartTime;
    clock.advance(0.1);
    strikes.inputCounted(); // inside the strike: not restarted
    EXPECT_DOUBLE_EQ(s().strikeStartTime, start);
    strikes.animate();
    EXPECT_TRUE(s().strikeActive);
    clock.advance(0.2);
    strikes.animate();
    EXPECT_FALSE(s().strikeActive);
    // The tick that ends the strike asks for a frame too, so the two calls of animate() give two
    // frames but one end.
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(ends, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(strikes.animationTimer(), nullptr);
}

// Stopping removes the timer but leaves the strike active, and an active strike blocks new ones.
// Only clearStrike lets the next one start, with its own timer.
TEST_F(StrikeClockTest, StopAnimationHoldsTheStrikeUntilItIsCleared)
{
    strikes.inputCounted();
    strikes.stopAnimation();
    EXPECT_EQ(strikes.animationTimer(), nullptr);
    EXPECT_TRUE(s().strikeActive);
    strikes.startStrikeWithDuration(0.8); // held: ignored
    EXPECT_NEAR(s().activeStrikeDuration, 0.231, 1e-12);
    strikes.clearStrike();
    strikes.startStrikeWithDuration(0.8);
    EXPECT_DOUBLE_EQ(s().activeStrikeDuration, 0.8);
    EXPECT_NE(strikes.animationTimer(), nullptr);
}

// Unlike an input, a demonstration does not wait for the running strike: the start time moves to
// now and the duration is replaced.
TEST_F(StrikeClockTest, TheDemonstrationReplacesARunningStrike)
{
    strikes.inputCounted();
    clock.advance(0.05);
    strikes.demonstrate();
    EXPECT_TRUE(s().strikeActive);
    EXPECT_DOUBLE_EQ(s().activeStrikeDuration, StrikeClock::kDemonstrationStrike);
    EXPECT_DOUBLE_EQ(s().strikeStartTime, clock.monotonic());
    EXPECT_NE(strikes.animationTimer(), nullptr);
}

// 16 ms is 1000 / 60 in whole milliseconds. The 2000 ms limit is ten times the strike, leaving
// room for a slow machine.
TEST(StrikeClockLive, AnimationTimerTicksAtSixtyHertzOnTheEventLoop)
{
    SystemClock real;
    StrikeClock live(real);
    live.startStrikeWithDuration(0.2);
    ASSERT_NE(live.animationTimer(), nullptr);
    EXPECT_EQ(live.animationTimer()->interval(), 16);
    EXPECT_TRUE(WaitFor([&] { return !live.state().strikeActive; }, 2000));
}
