// SPDX-License-Identifier: GPL-3.0-or-later
// The knock: once per strike, on the frame nearest the mallet reaching the fish, only when sound
// is on; and the desktop player when there is no sound server.
#include "CoreTestSupport.h"

#include "core/Clock.h"
#include "core/PreferenceKeys.h"
#include "core/PreferenceStore.h"
#include "core/StrikeClock.h"
#include "scene/SceneRenderer.h"
#include "sound/CanberraLibrary.h"
#include "sound/KnockSound.h"
#include "sound/KnockSwitch.h"
#include "sound/ThreadedKnockSound.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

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

// The sound library is opened at run time: a missing library, or one without the functions the
// knock needs, leaves the knock silent with the reason, and the system's library resolves in full.
TEST(DesktopKnock, TheSoundLibraryIsOpenedAtRunTimeAndItsAbsenceKeepsTheKnockSilent)
{
    const struct {
        const char* soname;
        const char* problem;
    } cases[] = {
        {"libzorbel-no-such-sound-library.so.0", "no sound library"},
        {"libc.so.6", "the sound library lacks ca_context_create"},
    };
    for (const auto& tc : cases) {
        QString problem;
        EXPECT_EQ(CanberraLibrary::openAt(tc.soname, &problem), nullptr) << tc.soname;
        EXPECT_TRUE(problem.startsWith(QLatin1String(tc.problem))) << problem.toStdString();
        auto sound = MakeDesktopKnockSound(KnockSamplePath(), nullptr, problem);
        ASSERT_TRUE(sound);
        EXPECT_FALSE(sound->available());
        EXPECT_EQ(sound->problem(), problem);
        sound->knock(); // returns, plays nothing
    }
    QString problem;
    const CanberraLibrary* lib = CanberraLibrary::system(&problem);
    ASSERT_NE(lib, nullptr) << problem.toStdString();
    EXPECT_EQ(CanberraLibrary::system(nullptr), lib) << "opened once for the run";
    for (const void* fn : {(const void*)lib->create, (const void*)lib->destroy, (const void*)lib->setDriver,
                           (const void*)lib->changeProps, (const void*)lib->open, (const void*)lib->cache,
                           (const void*)lib->play, (const void*)lib->strerror})
        EXPECT_NE(fn, nullptr);
    EXPECT_STREQ(lib->strerror(CA_ERROR_NOTFOUND), "File or data not found");
}

namespace {
// A player that can play or not, as the factory decided when it made it; it may lose its server.
class ServerKnock : public KnockSound {
public:
    explicit ServerKnock(bool up, std::atomic<int>& knocks) : m_up(up), m_knocks(knocks) { }
    void knock() override
    {
        if (!m_up)
            return;
        ++m_knocks;
        if (loseServerAtKnock)
            m_up = false;
    }
    bool available() const override { return m_up; }
    QString problem() const override { return m_up ? QString() : QStringLiteral("no sound server (test)"); }
    bool loseServerAtKnock = false;

private:
    bool m_up;
    std::atomic<int>& m_knocks;
};

// Makes players on whatever thread asks: the first `downFor` find no server.
struct SoundServer {
    std::atomic<int> made{0};
    std::atomic<int> madeOffTheMainThread{0};
    std::atomic<int> downFor{0};
    std::atomic<int> knocks{0};
    std::atomic<int> alive{0};
    std::thread::id mainThread = std::this_thread::get_id();

    KnockSwitch::Factory factory()
    {
        return [this]() -> std::unique_ptr<KnockSound> {
            const int n = ++made;
            if (std::this_thread::get_id() != mainThread)
                ++madeOffTheMainThread;
            struct Counted : ServerKnock {
                Counted(bool up, std::atomic<int>& knocks, std::atomic<int>& alive) : ServerKnock(up, knocks), a(alive)
                {
                    ++a;
                }
                ~Counted() override { --a; }
                std::atomic<int>& a;
            };
            return std::make_unique<Counted>(n > downFor, knocks, alive);
        };
    }
};
} // namespace

// Sound on while the server is not up yet (the usual order at login): the player is made again
// every few seconds on another thread until a server answers, and from then on every contact
// knocks; a contact never waits for it, and nothing is retried while sound is off.
TEST(KnockRetry, AMissingServerIsTriedAgainWhileSoundIsOnUntilItAnswers)
{
    MemoryPreferenceStore prefs;
    prefs.setBool(PrefKey::soundEnabled, true);
    SoundServer server;
    server.downFor = 3;
    KnockSwitch knock(prefs, server.factory());
    knock.retryIntervalMs = 50;
    knock.prepare();
    EXPECT_EQ(server.made, 1) << "the first player is made at once";
    EXPECT_TRUE(knock.retrying());
    EXPECT_TRUE(knock.contact()) << "a contact with no server is silent, not refused";
    EXPECT_EQ(server.knocks, 0);

    ASSERT_TRUE(WaitFor([&] { return !knock.retrying(); }, 5000)) << server.made;
    EXPECT_EQ(server.made, 4);
    EXPECT_EQ(server.madeOffTheMainThread, 3) << "every retry ran off the main thread";
    EXPECT_EQ(server.alive, 1) << "the players that found no server are gone";
    EXPECT_TRUE(knock.contact());
    EXPECT_EQ(server.knocks, 1);
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(server.made, 4) << "no retries once the knock plays";
}

TEST(KnockRetry, SoundOffStopsTheRetriesAndSoundOnResumesThem)
{
    MemoryPreferenceStore prefs;
    SoundServer server;
    server.downFor = 1000;
    KnockSwitch knock(prefs, server.factory());
    knock.retryIntervalMs = 30;
    ASSERT_TRUE(knock.toggle()); // on
    EXPECT_TRUE(knock.retrying());
    ASSERT_TRUE(WaitFor([&] { return server.made >= 3; }, 5000));
    ASSERT_TRUE(knock.toggle()); // off
    EXPECT_FALSE(knock.retrying()) << "no timer while sound is not wanted";
    WaitFor([] { return false; }, 100); // an attempt already running may still end
    const int made = server.made;
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(server.made, made);

    server.downFor = 0;
    ASSERT_TRUE(knock.toggle()); // on again, and the server is up now
    EXPECT_TRUE(knock.retrying());
    ASSERT_TRUE(WaitFor([&] { return !knock.retrying(); }, 5000));
    EXPECT_TRUE(knock.sound()->available());
}

TEST(KnockRetry, AServerLostAtAKnockIsTriedAgain)
{
    MemoryPreferenceStore prefs;
    prefs.setBool(PrefKey::soundEnabled, true);
    SoundServer server;
    KnockSwitch knock(prefs, server.factory());
    knock.retryIntervalMs = 30;
    knock.prepare();
    ASSERT_FALSE(knock.retrying());
    static_cast<ServerKnock*>(knock.sound())->loseServerAtKnock = true;
    EXPECT_TRUE(knock.contact());
    EXPECT_EQ(server.knocks, 1);
    EXPECT_TRUE(knock.retrying()) << "the server went away at that knock";
    ASSERT_TRUE(WaitFor([&] { return !knock.retrying(); }, 5000));
    EXPECT_TRUE(knock.contact());
    EXPECT_EQ(server.knocks, 2);
}

// The switch ends (the app quits) while an attempt waits on a server: nothing is delivered to
// it afterwards, and the player made late is destroyed.
TEST(KnockRetry, AnAttemptStillRunningWhenTheSwitchEndsIsDropped)
{
    MemoryPreferenceStore prefs;
    prefs.setBool(PrefKey::soundEnabled, true);
    SoundServer server;
    server.downFor = 1;
    std::atomic<bool> release{false};
    std::atomic<bool> waiting{false};
    {
        const KnockSwitch::Factory plain = server.factory();
        KnockSwitch knock(prefs, [&, plain] {
            if (std::this_thread::get_id() != server.mainThread) {
                waiting = true;
                while (!release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return plain();
        });
        knock.retryIntervalMs = 20;
        knock.prepare();
        ASSERT_TRUE(WaitFor([&] { return bool(waiting); }, 5000));
    }
    release = true;
    ASSERT_TRUE(WaitFor([&] { return server.made == 2 && server.alive == 0; }, 5000))
        << "made " << server.made << ", alive " << server.alive;
    QCoreApplication::processEvents();
    EXPECT_EQ(server.alive, 0);
}

namespace {
// A player whose knock waits, like one on a sound server that stopped answering, until the
// test lets it go; then it may find the server gone.
class StuckKnock : public KnockSound {
public:
    struct State {
        std::atomic<int> knocks{0};
        std::atomic<bool> release{false};
        std::atomic<bool> goneAfter{false};
        std::atomic<bool> destroyed{false};
        std::thread::id knockThread, destroyThread;
    };
    explicit StuckKnock(std::shared_ptr<State> s) : m_s(std::move(s)) { }
    ~StuckKnock() override
    {
        m_s->destroyThread = std::this_thread::get_id();
        m_s->destroyed = true;
    }
    void knock() override
    {
        m_s->knockThread = std::this_thread::get_id();
        while (!m_s->release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++m_s->knocks;
        if (m_s->goneAfter)
            m_available = false;
    }
    bool available() const override { return m_available; }
    QString problem() const override { return m_available ? QString() : QStringLiteral("gone"); }

private:
    std::shared_ptr<State> m_s; // shared: the player may be destroyed after the test returns
    std::atomic<bool> m_available{true};
};
} // namespace

// A knock on a server that stopped answering keeps only the player's thread waiting: the
// strikes' thread asks for ten knocks and goes on; they are merged, not queued; a player that
// found the server gone says so afterwards; the player is used and destroyed off the caller's
// thread, and the owner going away while a knock waits does not wait for it.
TEST(ThreadedKnock, AStuckServerNeverHoldsUpTheCaller)
{
    auto s = std::make_shared<StuckKnock::State>();
    s->goneAfter = true;
    auto player = MakeThreadedKnockSound(std::make_unique<StuckKnock>(s));
    ASSERT_TRUE(player->available());
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        for (int i = 0; i < 10; ++i)
            player->knock();
        returned = true;
    });
    EXPECT_TRUE(WaitFor([&] { return bool(returned); }, 2000)) << "a knock waited for the stuck server";
    s->release = true;
    caller.join();
    ASSERT_TRUE(WaitFor([&] { return !player->available(); }, 5000));
    EXPECT_EQ(player->problem(), QStringLiteral("gone"));
    EXPECT_GE(s->knocks.load(), 1);
    EXPECT_LE(s->knocks.load(), 2) << "knocks asked for while one waited are merged into one";
    EXPECT_NE(s->knockThread, std::this_thread::get_id());

    auto t = std::make_shared<StuckKnock::State>();
    t->goneAfter = false;
    {
        auto stuck = MakeThreadedKnockSound(std::make_unique<StuckKnock>(t));
        stuck->knock();
    } // the owner goes while the knock waits
    EXPECT_FALSE(t->destroyed.load());
    t->release = true;
    ASSERT_TRUE(WaitFor([&] { return t->destroyed.load(); }, 5000));
    EXPECT_NE(t->destroyThread, std::this_thread::get_id());
}

// With a player on its own thread, the switch learns that the server went away when the
// player does, not at the next strike: the retries start at once and bring the knock back.
TEST(ThreadedKnock, TheSwitchStartsTryingAgainWhenThePlayerFindsTheServerGone)
{
    MemoryPreferenceStore prefs;
    prefs.setBool(PrefKey::soundEnabled, true);
    auto first = std::make_shared<StuckKnock::State>();
    first->release = true;
    first->goneAfter = true;
    std::atomic<int> made{0};
    auto later = std::make_shared<StuckKnock::State>();
    later->release = true;
    KnockSwitch knock(prefs, [&]() -> std::unique_ptr<KnockSound> {
        const int n = ++made;
        return MakeThreadedKnockSound(std::make_unique<StuckKnock>(n == 1 ? first : later));
    });
    knock.retryIntervalMs = 20;
    knock.prepare();
    ASSERT_TRUE(knock.contact());
    EXPECT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return knock.retrying() || made > 1;
    }, 5000)) << "no retry started after the player found the server gone";
    EXPECT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return made >= 2 && !knock.retrying();
    }, 5000)) << "a new player once the server answered";
    ASSERT_TRUE(knock.contact());
    EXPECT_TRUE(WaitFor([&] { return later->knocks.load() == 1; }, 5000));
}

