// SPDX-License-Identifier: GPL-3.0-or-later
// The auto-repeats a held key would get from the X server, worked out from its settings.
#include "CoreTestSupport.h"

#include "input/KeyRepeat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <vector>

namespace {

// Checks the software auto-repeat at two levels. The KeyRepeater tests pass in times by hand, so
// their counts are exact: a press sets the schedule, takeDue(now) hands over the repeats due up to
// now, and a release or new settings can end it. The KeyRepeatTimer tests run on real time through
// the Qt event loop, so they accept a range of counts and check mainly that the timer stops when
// no key should repeat.
constexpr uint8_t kA = 38, kB = 56, kShift = 50;

// One scripted event. Steps run in the order listed, so their times must not go backwards;
// ReleaseAll ignores the key.
struct Step {
    enum Op { Press, PressModifier, Release, ReleaseAll } op;
    uint8_t key;
    int64_t atMs;
};

// xset r rate 200 20: first repeat 200 ms after the press, then every 50 ms.
KeyRepeatSettings Rate200At20(bool shiftRepeats = false)
{
    KeyRepeatSettings s = KeyRepeatSettings::defaults();
    s.delayMs = 200;
    s.intervalMs = 50;
    // Set explicitly in both directions, so that no case depends on what the defaults say about
    // this key.
    s.perKey.set(kShift, shiftRepeats);
    return s;
}

// Runs the steps as the timer would: everything due before a step is taken before it.
int CountedRepeats(const KeyRepeatSettings& settings, const std::vector<Step>& steps, int64_t endMs)
{
    KeyRepeater r;
    r.setSettings(settings);
    int counted = 0;
    for (const Step& s : steps) {
        // Taken before the step, with the step's own time included: a release at 200 ms still gets
        // the repeat due at 200, while one at 199 gets none.
        counted += r.takeDue(s.atMs);
        switch (s.op) {
        case Step::Press:
            r.press(s.key, true, s.atMs);
            break;
        case Step::PressModifier:
            // False makes the key's repeats uncounted, yet the key can still take the repeat over
            // from another one.
            r.press(s.key, false, s.atMs);
            break;
        case Step::Release:
            r.release(s.key);
            break;
        case Step::ReleaseAll:
            r.releaseAll();
            break;
        }
    }
    // For a key still held this collects the rest; after a release it must add nothing, which is
    // why most cases end well after their last step.
    return counted + r.takeDue(endMs);
}

} // namespace

TEST(KeyRepeater, RepeatsAsTheServerWouldDeliverThem)
{
    KeyRepeatSettings off = Rate200At20();
    off.enabled = false;
    KeyRepeatSettings aDoesNotRepeat = Rate200At20();
    aDoesNotRepeat.perKey.reset(kA);
    // The counts include both ends: held from 0 to 1000 ms, repeats fall at 200, 250, ... 1000, so
    // (1000 - 200) / 50 + 1 = 17. When a repeating modifier takes over at 300, only 200, 250 and
    // 300 were counted, hence 3.
    const struct {
        const char* what;
        KeyRepeatSettings settings;
        std::vector<Step> steps;
        int64_t endMs;
        int repeats;
    } cases[] = {
        {"held one second", Rate200At20(), {{Step::Press, kA, 0}, {Step::Release, kA, 1000}}, 2000, 17},
        {"released just before the delay", Rate200At20(), {{Step::Press, kA, 0}, {Step::Release, kA, 199}}, 2000, 0},
        {"released at the first repeat", Rate200At20(), {{Step::Press, kA, 0}, {Step::Release, kA, 200}}, 2000, 1},
        {"a modifier repeats without counting",
         Rate200At20(true),
         {{Step::PressModifier, kShift, 0}, {Step::Release, kShift, 1000}},
         2000,
         0},
        {"repeat switched off", off, {{Step::Press, kA, 0}, {Step::Release, kA, 1000}}, 2000, 0},
        {"key without the repeat bit", aDoesNotRepeat, {{Step::Press, kA, 0}, {Step::Release, kA, 1000}}, 2000, 0},
        // 200..500 for A, then 725..975 for B only.
        {"two held keys: the last one repeats",
         Rate200At20(),
         {{Step::Press, kA, 0}, {Step::Press, kB, 525}, {Step::Release, kB, 1000}, {Step::Release, kA, 1000}},
         2000,
         13},
        {"releasing the later key does not resume the earlier",
         Rate200At20(),
         {{Step::Press, kA, 0}, {Step::Press, kB, 525}, {Step::Release, kB, 600}, {Step::Release, kA, 1500}},
         2000,
         7},
        {"releasing another key leaves the repeat going",
         Rate200At20(),
         {{Step::Press, kA, 0}, {Step::Release, kB, 300}, {Step::Release, kA, 1000}},
         2000,
         17},
        {"a modifier without the repeat bit leaves it going",
         Rate200At20(false),
         {{Step::Press, kA, 0}, {Step::PressModifier, kShift, 300}, {Step::Release, kA, 1000}},
         2000,
         17},
        {"a repeating modifier takes the repeat over",
         Rate200At20(true),
         {{Step::Press, kA, 0}, {Step::PressModifier, kShift, 300}, {Step::Release, kA, 1000}},
         2000,
         3},
        {"all keys let go", Rate200At20(), {{Step::Press, kA, 0}, {Step::ReleaseAll, 0, 500}}, 5000, 7},
        // A stalled event loop makes up at most one second of repeats.
        {"a long stall", Rate200At20(), {{Step::Press, kA, 0}}, 60000, 21},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(CountedRepeats(tc.settings, tc.steps, tc.endMs), tc.repeats) << tc.what;
}

TEST(KeyRepeater, SwitchingRepeatOffStopsAHeldKey)
{
    KeyRepeater r;
    r.setSettings(Rate200At20());
    r.press(kA, true, 0);
    EXPECT_EQ(r.takeDue(300), 3);
    KeyRepeatSettings off = Rate200At20();
    off.enabled = false;
    r.setSettings(off);
    // -1 stands for nothing scheduled.
    EXPECT_EQ(r.nextDueMs(), -1);
    EXPECT_EQ(r.takeDue(5000), 0);
}

namespace {
// Lets the event loop run for ms milliseconds.
void RunFor(int ms)
{
    QElapsedTimer t;
    t.start();
    // processEvents returns as soon as nothing is pending, so it is called over and over until the
    // time is up; timers fire only inside these calls.
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
} // namespace

// The input helper sees keys that no X server can name (evdev codes past 247): they repeat
// like any other key, whatever the per-key list of the 256 X key codes says.
TEST(KeyRepeater, KeysPastTheXRangeRepeat)
{
    KeyRepeatSettings s = Rate200At20();
    s.perKey.reset();
    KeyRepeater r;
    r.setSettings(s);
    r.press(kA, true, 0);
    EXPECT_EQ(r.takeDue(1000), 0) << "a key the list says does not repeat";
    // 248 + 8 = 256 is the first code beyond the list's 0 to 255. The press at 0 starts a fresh
    // schedule, although takeDue has already been asked about 1000.
    r.press(248 + 8, true, 0);
    EXPECT_EQ(r.takeDue(300), 3) << "at 200, 250 and 300 ms";
    // 512 and 256 both become 0 in eight bits, so a key narrowed to uint8_t on the way would end
    // the repeat here.
    r.release(248 + 8 + 256); // another key, though equal modulo 256
    EXPECT_EQ(r.takeDue(400), 2);
    r.release(248 + 8);
    EXPECT_EQ(r.takeDue(1000), 0);
}

TEST(KeyRepeatTimer, RunsOnlyWhileARepeatingKeyIsHeld)
{
    KeyRepeatTimer timer;
    KeyRepeatSettings s = KeyRepeatSettings::defaults();
    s.delayMs = 100;
    s.intervalMs = 50;
    s.perKey.reset(kShift);
    timer.setSettings(s);
    int repeats = 0;
    QObject::connect(&timer, &KeyRepeatTimer::repeated, [&] { ++repeats; });

    timer.press(kShift, false);
    EXPECT_FALSE(timer.isRunning()) << "a key that does not repeat starts no timer";

    timer.press(kA, true);
    EXPECT_TRUE(timer.isRunning());
    RunFor(420); // due at 100, 150, ... 400
    timer.release(kA);
    // Seven are due by 400 ms; the lower bound leaves room for a busy machine that delivers ticks
    // late.
    EXPECT_GE(repeats, 5);
    EXPECT_LE(repeats, 7);
    EXPECT_FALSE(timer.isRunning()) << "idle stays idle once the key is up";
    const int atRelease = repeats;
    // Long enough for several 50 ms intervals, so a timer left running would show in the count.
    RunFor(200);
    EXPECT_EQ(repeats, atRelease);
}

TEST(KeyRepeatTimer, AKeyWhoseReleaseWasLostStopsRepeating)
{
    KeyRepeatTimer timer;
    KeyRepeatSettings s = KeyRepeatSettings::defaults();
    s.delayMs = 50;
    s.intervalMs = 20;
    timer.setSettings(s);
    bool down = true;
    // Lets the timer ask whether the key is really still held; the captured flag plays the
    // keyboard's part.
    timer.stillDown = [&](uint8_t) { return down; };
    int repeats = 0;
    QObject::connect(&timer, &KeyRepeatTimer::repeated, [&] { ++repeats; });
    timer.press(kA, true);
    ASSERT_TRUE(WaitFor([&] { return repeats >= 2; }, 2000));
    down = false; // the release never reaches us
    // Three 20 ms intervals, time for the timer to ask again and stop by itself.
    RunFor(60);
    // Read only after that wait, so a repeat delivered around the change of the flag does not
    // matter.
    const int seen = repeats;
    EXPECT_FALSE(timer.isRunning());
    RunFor(200);
    EXPECT_EQ(repeats, seen);
}
