// SPDX-License-Identifier: GPL-3.0-or-later
// The knock: once per strike, on the frame nearest the mallet reaching the fish, only when sound
// is on; and the desktop player when there is no sound server.
#include "CoreTestSupport.h"

#include "core/Clock.h"
#include "core/PreferenceKeys.h"
#include "core/PreferenceStore.h"
#include "core/StrikeClock.h"
#include "scene/SceneRenderer.h"
#include "sound/KnockSound.h"
#include "sound/KnockSwitch.h"

#include <QCoreApplication>
#include <cmath>

namespace {

struct KnockLog {
    int made = 0;
    std::vector<double> knocks; // clock readings of each knock
};

class FakeKnock : public KnockSound {
public:
    FakeKnock(KnockLog& log, const Clock& clock) : m_log(log), m_clock(clock) { }
    void knock() override { m_log.knocks.push_back(m_clock.monotonic()); }
    bool available() const override { return true; }

private:
    KnockLog& m_log;
    const Clock& m_clock;
};

struct Knock : ::testing::Test {
    ManualClock clock{1.75e9};
    MemoryPreferenceStore prefs;
    KnockLog log;
    StrikeClock strikes{clock};
    KnockSwitch knock{prefs, [this] {
                          ++log.made;
                          return std::make_unique<FakeKnock>(log, clock);
                      }};

    void SetUp() override
    {
        clock.setMonotonic(0.25);
        // As the app wires them: each contact of the mallet with the fish knocks.
        QObject::connect(&strikes, &StrikeClock::contact, [this] { knock.contact(); });
    }
    void soundOn()
    {
        ASSERT_TRUE(knock.toggle());
        ASSERT_TRUE(knock.isEnabled());
    }
    // The 60 Hz clock for a while: one tick every 1/60 s (the timer itself is not waited for).
    void tick(double seconds)
    {
        const int n = int(std::lround(seconds / StrikeClock::kAnimationTick));
        for (int i = 0; i < n; ++i) {
            clock.advance(StrikeClock::kAnimationTick);
            if (strikes.state().strikeActive)
                strikes.animate();
        }
    }
};

} // namespace

TEST_F(Knock, OneKnockPerStrikeOnTheFrameNearestTheMalletReachingTheFish)
{
    soundOn();
    for (const double duration : {0.12, 0.231, 0.24, StrikeClock::kDemonstrationStrike}) {
        log.knocks.clear();
        const double start = clock.monotonic();
        strikes.startStrikeWithDuration(duration);
        tick(duration + 0.2);
        ASSERT_FALSE(strikes.state().strikeActive) << duration;
        ASSERT_EQ(log.knocks.size(), 1u) << duration;
        const double contact = start + kStrikeContactPhase * duration;
        // No frame was nearer the contact than the one that knocked.
        EXPECT_LE(std::abs(log.knocks[0] - contact), StrikeClock::kAnimationTick / 2 + 1e-9) << duration;
        // And the mallet is at its lowest there: the pose of that frame.
        const StrikePose pose = StrikePoseAtPhase((log.knocks[0] - start) / duration);
        EXPECT_GT(pose.swing, 0.97) << duration;
    }
}

TEST_F(Knock, FastTypingKnocksWithTheStrikesNotWithTheKeys)
{
    soundOn();
    int counts = 0, started = 0;
    for (int i = 0; i < 60; ++i) { // a key every 0.05 s for 3 s
        const bool idle = !strikes.state().strikeActive;
        strikes.inputCounted();
        ++counts;
        started += idle && strikes.state().strikeActive;
        tick(0.05);
    }
    tick(0.5);
    EXPECT_EQ(int(log.knocks.size()), started);
    EXPECT_LT(started, counts / 2) << "most keys fall into a running strike";
    for (size_t i = 1; i < log.knocks.size(); ++i)
        EXPECT_GE(log.knocks[i] - log.knocks[i - 1], StrikeClock::kMinStrike - StrikeClock::kAnimationTick)
            << "knock " << i;
}

TEST_F(Knock, LateTicksStillGiveOneKnockPerStrike)
{
    soundOn();
    strikes.inputCounted(); // 0.231 s
    clock.advance(0.5); // the machine stalled: the first tick comes after the strike's end
    strikes.animate();
    EXPECT_FALSE(strikes.state().strikeActive);
    EXPECT_EQ(log.knocks.size(), 1u);
    clock.advance(1.0);
    strikes.inputCounted();
    clock.advance(0.05); // before the contact: nothing yet
    strikes.animate();
    EXPECT_EQ(log.knocks.size(), 1u);
    tick(0.3);
    EXPECT_EQ(log.knocks.size(), 2u);
}

TEST_F(Knock, OffByDefaultTheToggleIsStoredAndTheSoundIsMadeOnce)
{
    EXPECT_FALSE(knock.isEnabled());
    strikes.inputCounted();
    tick(0.4);
    EXPECT_EQ(strikes.contacts(), 1u);
    EXPECT_TRUE(log.knocks.empty());
    EXPECT_EQ(log.made, 0) << "with sound off nothing is set up";

    ASSERT_TRUE(knock.toggle());
    EXPECT_TRUE(prefs.values().value(PrefKey::soundEnabled).toBool());
    EXPECT_EQ(log.made, 1);
    clock.advance(1.0);
    strikes.inputCounted();
    tick(0.4);
    EXPECT_EQ(log.knocks.size(), 1u);

    ASSERT_TRUE(knock.toggle());
    EXPECT_EQ(prefs.values().value(PrefKey::soundEnabled), QJsonValue(false));
    clock.advance(1.0);
    strikes.inputCounted();
    tick(0.4);
    EXPECT_EQ(log.knocks.size(), 1u) << "off again: silent";
    EXPECT_EQ(strikes.contacts(), 3u);

    ASSERT_TRUE(knock.toggle());
    EXPECT_EQ(log.made, 1) << "the sample is loaded once, not again per switch";
}

TEST_F(Knock, TheDemonstrationStrikeKnocks)
{
    soundOn();
    strikes.inputCounted();
    tick(0.05); // a strike is running when the picker confirms
    ASSERT_TRUE(strikes.state().strikeActive);
    strikes.demonstrate();
    EXPECT_NEAR(strikes.state().activeStrikeDuration, StrikeClock::kDemonstrationStrike, 1e-12);
    const double start = strikes.state().strikeStartTime;
    log.knocks.clear();
    tick(1.0);
    ASSERT_EQ(log.knocks.size(), 1u);
    EXPECT_NEAR(log.knocks.back(), start + kStrikeContactPhase * StrikeClock::kDemonstrationStrike,
                StrikeClock::kAnimationTick / 2 + 1e-9);
}

TEST_F(Knock, SoundOnAtStartIsSetUpBeforeTheFirstStrike)
{
    prefs.setBool(PrefKey::soundEnabled, true);
    knock.prepare();
    EXPECT_EQ(log.made, 1);
    strikes.inputCounted();
    tick(0.4);
    EXPECT_EQ(log.knocks.size(), 1u);
}

// The real player: without a sound server, or without its sample, it is silent and says so once.
TEST(DesktopKnock, WithoutAServerOrASampleItStaysSilent)
{
    TempHome home;
    EnvGuard server("PULSE_SERVER",
                    home.path(QStringLiteral("no-such-socket")).prepend(QStringLiteral("unix:")).toLocal8Bit());
    EnvGuard noAutospawn("PULSE_CLIENTCONFIG", QByteArray("/dev/null"));
    const struct {
        QString sample;
    } cases[] = {{KnockSamplePath()}, {home.path(QStringLiteral("missing.wav"))}};
    for (const auto& tc : cases) {
        auto sound = MakeDesktopKnockSound(tc.sample);
        ASSERT_TRUE(sound);
        EXPECT_FALSE(sound->available()) << tc.sample.toStdString();
        sound->knock(); // returns, plays nothing
    }
}
