// SPDX-License-Identifier: GPL-3.0-or-later
// "Fade When Hovered" on its own: a clock that moves when told, a pointer the test places, and
// the window's events sent by hand. The timer is looked at, not waited for.
#include "CoreTestSupport.h"

#include "core/Clock.h"
#include "core/HoverFade.h"

namespace {

using State = HoverFade::State;

struct Hover : ::testing::Test {
    ManualClock clock;
    HoverFade::Pointer pointer{QPoint(500, 500), false};
    QRect window{1140, 10, 120, 125};
    int polls = 0;
    int changes = 0;
    HoverFade fade{clock,
                   [this] {
                       ++polls;
                       return pointer;
                   },
                   [this] { return window; }};

    void SetUp() override
    {
        QObject::connect(&fade, &HoverFade::changed, [this] { ++changes; });
    }
    // Time passes and the timer fires as often as it would meanwhile.
    void runFor(double seconds)
    {
        const double end = clock.monotonic() + seconds;
        while (fade.timer().isActive()) {
            const double step = fade.timer().interval() / 1000.0;
            if (clock.monotonic() + step > end + 1e-9)
                break;
            clock.advance(step);
            fade.tick();
        }
        clock.advance(end - clock.monotonic());
    }
    bool idle() const { return !fade.timer().isActive(); }
};

} // namespace

TEST_F(Hover, OffItChangesNothingAndNothingRuns)
{
    pointer.position = window.center();
    fade.pointerEntered();
    fade.pointerMoved(false);
    fade.pointerLeft();
    EXPECT_EQ(fade.state(), State::Solid);
    EXPECT_FALSE(fade.clickThrough());
    EXPECT_EQ(fade.opacity(), 1.0);
    EXPECT_TRUE(idle());
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(Hover, WhileThePointerIsElsewhereNothingRunsAtAll)
{
    fade.setEnabled(true);
    runFor(60);
    EXPECT_TRUE(idle());
    EXPECT_EQ(polls, 0) << "the pointer is not asked for until it arrives";
    EXPECT_EQ(changes, 0);
    // The pointer leaving a solid window is no news either.
    fade.pointerLeft();
    EXPECT_TRUE(idle());
}

TEST_F(Hover, ThePointerArrivingFadesItWithin150MsAndLetsClicksThrough)
{
    fade.setEnabled(true);
    pointer.position = window.center();
    fade.pointerEntered();
    EXPECT_EQ(fade.state(), State::Faded);
    EXPECT_TRUE(fade.clickThrough()) << "at once: the very next click goes beneath";
    EXPECT_EQ(fade.opacity(), 1.0);
    EXPECT_FALSE(idle());
    runFor(0.06);
    EXPECT_NEAR(fade.opacity(), (1 + HoverFade::kFadedOpacity) / 2, 0.1) << "half way";
    runFor(0.09);
    EXPECT_EQ(fade.opacity(), HoverFade::kFadedOpacity) << "there within 150 ms";
    EXPECT_EQ(fade.timer().interval(), HoverFade::kPollIntervalMs) << "then only the poll";
    // The window loses the pointer because it lets it through: still faded.
    fade.pointerLeft();
    runFor(2);
    EXPECT_EQ(fade.state(), State::Faded);
    EXPECT_TRUE(fade.clickThrough());
}

TEST_F(Hover, ThePointerLeavingTheRectangleBringsItBackWithin300Ms)
{
    fade.setEnabled(true);
    pointer.position = window.center();
    fade.pointerEntered();
    runFor(1);
    // Still inside the rectangle, over a transparent corner: stays faded.
    pointer.position = window.topLeft() + QPoint(1, 1);
    runFor(0.5);
    EXPECT_EQ(fade.state(), State::Faded);
    pointer.position = window.topLeft() - QPoint(1, 0);
    const int pollsBefore = polls;
    runFor(0.3);
    EXPECT_GT(polls, pollsBefore);
    EXPECT_EQ(fade.state(), State::Solid);
    EXPECT_FALSE(fade.clickThrough());
    EXPECT_EQ(fade.opacity(), 1.0) << "solid again within 300 ms";
    EXPECT_TRUE(idle()) << "and nothing runs once it is back";
    const int pollsThen = polls;
    runFor(30);
    EXPECT_EQ(polls, pollsThen);
}

TEST_F(Hover, ControlKeepsItSolidAndClickable)
{
    fade.setEnabled(true);
    pointer.position = window.center();

    // Ctrl down as the pointer arrives: never fades.
    pointer.controlHeld = true;
    fade.pointerEntered();
    EXPECT_EQ(fade.state(), State::Held);
    EXPECT_FALSE(fade.clickThrough());
    EXPECT_EQ(fade.opacity(), 1.0);
    EXPECT_TRUE(idle()) << "the window's own events tell the rest";
    fade.pointerMoved(true); // a drag or a menu with Ctrl down
    EXPECT_EQ(fade.state(), State::Held);
    // Ctrl let go over the fish: the next motion fades it.
    fade.pointerMoved(false);
    EXPECT_EQ(fade.state(), State::Faded);
    runFor(0.2);

    // Ctrl pressed while faded: the poll notices and it comes back, solid and clickable.
    pointer.controlHeld = true;
    runFor(0.1);
    EXPECT_EQ(fade.state(), State::Held);
    EXPECT_FALSE(fade.clickThrough());
    runFor(0.2);
    EXPECT_EQ(fade.opacity(), 1.0);
    EXPECT_TRUE(idle());
    // Leaving while held: solid, nothing pending.
    fade.pointerLeft();
    EXPECT_EQ(fade.state(), State::Solid);
    EXPECT_TRUE(idle());
}

TEST_F(Hover, AButtonHeldOverASolidFishIsADragAndKeepsItSolid)
{
    fade.setEnabled(true);
    pointer.position = window.center();
    // The press that starts a drag arrives before any motion (turned on while over the fish).
    fade.pointerMoved(true);
    EXPECT_EQ(fade.state(), State::Held);
    fade.pointerMoved(true);
    EXPECT_EQ(fade.state(), State::Held);
}

TEST_F(Hover, TurnedOffOrResetWhileFadedItIsSolidAtOnce)
{
    fade.setEnabled(true);
    pointer.position = window.center();
    fade.pointerEntered();
    runFor(0.5);
    fade.setEnabled(false);
    EXPECT_EQ(fade.state(), State::Solid);
    EXPECT_FALSE(fade.clickThrough());
    runFor(0.2);
    EXPECT_EQ(fade.opacity(), 1.0);
    EXPECT_TRUE(idle());

    fade.setEnabled(true);
    fade.pointerEntered();
    runFor(0.5);
    const int before = changes;
    fade.reset(); // the window was hidden
    EXPECT_EQ(fade.state(), State::Solid);
    EXPECT_EQ(fade.opacity(), 1.0) << "no fade in on the way";
    EXPECT_TRUE(idle());
    EXPECT_EQ(changes, before + 1);
}
