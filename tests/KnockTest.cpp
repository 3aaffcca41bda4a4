// SPDX-License-Identifier: GPL-3.0-or-later
// The knock: once per strike, on the frame nearest the mallet reaching the fish, only when sound
// is on; and the desktop player when there is no sound server.
#include "TestSupport.h"

#include "core/PreferenceKeys.h"
#include "scene/SceneRenderer.h"
#include "sound/KnockSound.h"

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
    ScriptedDialogs dialogs;
    KnockLog log;
    std::unique_ptr<MeritController> controller;
    MeritController& c() { return *controller; }

    void SetUp() override
    {
        clock.setMonotonic(0.25);
        MeritController::Services s;
        s.clock = &clock;
        s.preferences = &prefs;
        s.dialogs = &dialogs;
        s.makeKnockSound = [this] {
            ++log.made;
            return std::make_unique<FakeKnock>(log, clock);
        };
        controller = std::make_unique<MeritController>(s);
        controller->loadState();
    }
    void soundOn()
    {
        c().toggleSound();
        ASSERT_TRUE(c().isSoundEnabled());
    }
    // The 60 Hz clock for a while: one tick every 1/60 s (the timer itself is not waited for).
    void tick(double seconds)
    {
        const int n = int(std::lround(seconds / MeritController::kAnimationTick));
        for (int i = 0; i < n; ++i) {
            clock.advance(MeritController::kAnimationTick);
            if (c().strikeActive())
                c().animate();
        }
    }
};

} // namespace

TEST_F(Knock, OneKnockPerStrikeOnTheFrameNearestTheMalletReachingTheFish)
{
    soundOn();
    for (const double duration : {0.12, 0.231, 0.24, MeritController::kDemonstrationStrike}) {
        log.knocks.clear();
        const double start = clock.monotonic();
        c().startStrikeWithDuration(duration);
        tick(duration + 0.2);
        ASSERT_FALSE(c().strikeActive()) << duration;
        ASSERT_EQ(log.knocks.size(), 1u) << duration;
        const double contact = start + kStrikeContactPhase * duration;
        // No frame was nearer the contact than the one that knocked.
        EXPECT_LE(std::abs(log.knocks[0] - contact), MeritController::kAnimationTick / 2 + 1e-9) << duration;
        // And the mallet is at its lowest there: the pose of that frame.
        const StrikePose pose = StrikePoseAtPhase((log.knocks[0] - start) / duration);
        EXPECT_GT(pose.swing, 0.97) << duration;
    }
}

TEST_F(Knock, FastTypingKnocksWithTheStrikesNotWithTheKeys)
{
    soundOn();
    int counts = 0, strikes = 0;
    for (int i = 0; i < 60; ++i) { // a key every 0.05 s for 3 s
        const bool idle = !c().strikeActive();
        c().count();
        ++counts;
        strikes += idle && c().strikeActive();
        tick(0.05);
    }
    tick(0.5);
    EXPECT_EQ(int(log.knocks.size()), strikes);
    EXPECT_LT(strikes, counts / 2) << "most keys fall into a running strike";
    for (size_t i = 1; i < log.knocks.size(); ++i)
        EXPECT_GE(log.knocks[i] - log.knocks[i - 1], MeritController::kMinStrike - MeritController::kAnimationTick)
            << "knock " << i;
}

TEST_F(Knock, LateTicksStillGiveOneKnockPerStrike)
{
    soundOn();
    c().count(); // 0.231 s
    clock.advance(0.5); // the machine stalled: the first tick comes after the strike's end
    c().animate();
    EXPECT_FALSE(c().strikeActive());
    EXPECT_EQ(log.knocks.size(), 1u);
    clock.advance(1.0);
    c().count();
    clock.advance(0.05); // before the contact: nothing yet
    c().animate();
    EXPECT_EQ(log.knocks.size(), 1u);
    tick(0.3);
    EXPECT_EQ(log.knocks.size(), 2u);
}

TEST_F(Knock, OffByDefaultTheToggleIsStoredAndTheSoundIsMadeOnce)
{
    EXPECT_FALSE(c().isSoundEnabled());
    c().count();
    tick(0.4);
    EXPECT_EQ(c().strikeContacts(), 1u);
    EXPECT_TRUE(log.knocks.empty());
    EXPECT_EQ(log.made, 0) << "with sound off nothing is set up";

    c().toggleSound();
    EXPECT_TRUE(prefs.values().value(PrefKey::soundEnabled).toBool());
    EXPECT_EQ(log.made, 1);
    clock.advance(1.0);
    c().count();
    tick(0.4);
    EXPECT_EQ(log.knocks.size(), 1u);

    c().toggleSound();
    EXPECT_EQ(prefs.values().value(PrefKey::soundEnabled), QJsonValue(false));
    clock.advance(1.0);
    c().count();
    tick(0.4);
    EXPECT_EQ(log.knocks.size(), 1u) << "off again: silent";
    EXPECT_EQ(c().strikeContacts(), 3u);

    c().toggleSound();
    EXPECT_EQ(log.made, 1) << "the sample is loaded once, not again per switch";
}

TEST_F(Knock, TheMenuItemFollowsChangeAppearanceAndShowsTheSetting)
{
    const struct {
        const char* lang;
        QString appearance, sound;
    } cases[] = {
        {"en", QStringLiteral("Change Appearance"), QStringLiteral("Sound")},
        {"zh", QStringLiteral("更换形象"), QStringLiteral("声音")},
    };
    for (const auto& tc : cases) {
        EnvGuard lang("ZORBEL_UI_LANGUAGE", QByteArray(tc.lang));
        for (const bool on : {false, true}) {
            prefs.setBool(PrefKey::soundEnabled, on);
            const auto items = c().contextMenuItems();
            int at = -1;
            for (int i = 0; i < items.size(); ++i)
                if (items[i].title == tc.appearance)
                    at = i;
            ASSERT_GE(at, 0);
            ASSERT_LT(at + 1, items.size());
            EXPECT_EQ(items[at + 1].title, tc.sound);
            EXPECT_TRUE(items[at + 1].checkable);
            EXPECT_EQ(items[at + 1].checked, on) << tc.lang;
        }
    }
    // Choosing it flips the setting.
    prefs.setBool(PrefKey::soundEnabled, false);
    dialogs.onMenu = [](const QList<MenuItemSpec>& items) {
        for (const auto& i : items)
            if (i.title == QLatin1String("Sound") || i.title == QStringLiteral("声音"))
                i.action();
    };
    c().showContextMenu(QPoint(10, 10));
    EXPECT_TRUE(c().isSoundEnabled());
    EXPECT_EQ(log.made, 1);
}

TEST_F(Knock, TheDemonstrationStrikeAfterConfirmKnocks)
{
    soundOn();
    c().count();
    tick(0.05); // a strike is running when the picker confirms
    ASSERT_TRUE(c().strikeActive());
    dialogs.answer(kFirstButton);
    c().showAppearancePicker();
    EXPECT_NEAR(c().activeStrikeDuration(), MeritController::kDemonstrationStrike, 1e-12);
    const double start = c().strikeStartTime();
    tick(1.0);
    ASSERT_FALSE(log.knocks.empty());
    EXPECT_NEAR(log.knocks.back(), start + kStrikeContactPhase * MeritController::kDemonstrationStrike,
                MeritController::kAnimationTick / 2 + 1e-9);
}

TEST_F(Knock, SoundOnAtStartIsSetUpBeforeTheFirstStrike)
{
    prefs.setBool(PrefKey::soundEnabled, true);
    c().prepareKnockSound();
    EXPECT_EQ(log.made, 1);
    c().count();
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
