// SPDX-License-Identifier: GPL-3.0-or-later
// The knock heard at a real sound server: the program under an Xvfb server of the test's own,
// typed at with xdotool, playing into a PulseAudio null sink whose monitor the test records.
#include "AppProcess.h"
#include "PulseFixture.h"
#include "TestSupport.h"
#include "XServer.h"

#include <csignal>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cmath>

namespace {

// One running zorbel-merit on the display, knocking at the test's sound server.
class SoundApp : public AppProcess {
public:
    SoundApp(const QString& display, const QString& pulseServer)
        : AppProcess({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")},
                     AppEnvironment(display,
                                    {{QStringLiteral("PULSE_SERVER"), pulseServer},
                                     // Never start a sound server of the user's when the one named is missing.
                                     {QStringLiteral("PULSE_CLIENTCONFIG"), QStringLiteral("/dev/null")},
                                     {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorbel.sound.debug=true")}}))
    { }
    // Whether the sound library is mapped into the running program.
    bool soundLibraryMapped() const
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid()));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libcanberra.so");
    }
    // Presses and releases each key once the strike of the one before has ended, so that each
    // key strikes on its own however late a busy machine delivers it.
    bool strikeEach(const QString& display, const QStringList& keys);
    // Waits until every strike that started has ended (each has then reported its contact);
    // returns the steady_clock time when that was seen, or a negative number on a timeout.
    double waitForStrikesToEnd(int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        do {
            const QString e = err();
            const qsizetype started = e.count(QLatin1String("strike=started"));
            if (started > 0 && e.count(QLatin1String("strike=ended")) == started)
                return SteadySeconds();
            pump(20);
        } while (t.elapsed() < timeoutMs);
        return -1;
    }
    struct Contact {
        double frame; // when the frame nearest the mallet's lowest point was shown
        double lowest; // when the mallet is lowest: start + contact phase x duration
        bool knocked;
    };
    // Each strike's contact, on steady_clock seconds.
    std::vector<Contact> contacts()
    {
        std::vector<Contact> out;
        static const QRegularExpression re(
            QStringLiteral("strike contact at ([0-9.]+) \\(strike from ([0-9.]+) for ([0-9.]+) s\\)(, knock)?"));
        for (auto it = re.globalMatch(err()); it.hasNext();) {
            const auto m = it.next();
            // The app's strike clock is steady_clock lifted by one second (0 means "none").
            const double start = m.captured(2).toDouble() - 1.0;
            out.push_back(
                {m.captured(1).toDouble() - 1.0, start + 0.42 * m.captured(3).toDouble(), m.capturedLength(4) > 0});
        }
        return out;
    }
};

void xdo(const QString& display, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(30000);
}

bool SoundApp::strikeEach(const QString& display, const QStringList& keys)
{
    for (const QString& key : keys) {
        const qsizetype ended = err().count(QLatin1String("strike=ended"));
        xdo(display, {QStringLiteral("key"), key});
        if (!WaitFor([&] { return err().count(QLatin1String("strike=ended")) > ended; }, 10000))
            return false;
    }
    return true;
}

void writeSoundSetting(const TempHome& home, bool on)
{
    QDir().mkpath(home.path(QStringLiteral("home/.config/zorbel-merit")));
    QFile f(home.path(QStringLiteral("home/.config/zorbel-merit/preferences.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject{{QStringLiteral("soundEnabled"), on},
                                      {QStringLiteral("launchAtLoginConfigured"), true},
                                      {QStringLiteral("launchAtLoginEnabled"), false}})
                .toJson());
}

class SoundEndToEnd : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        s_xvfb = new XvfbServer;
        s_pulse = new PulseServer;
    }
    static void TearDownTestSuite()
    {
        delete s_pulse;
        delete s_xvfb;
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_xvfb->ok());
        ASSERT_TRUE(s_pulse->ok()) << s_pulse->log().toStdString();
    }
    QString display() const { return s_xvfb->display(); }
    TempHome home;
    static XvfbServer* s_xvfb;
    static PulseServer* s_pulse;
};
XvfbServer* SoundEndToEnd::s_xvfb = nullptr;
PulseServer* SoundEndToEnd::s_pulse = nullptr;

} // namespace

TEST_F(SoundEndToEnd, EachStrikeKnocksOnceWithin40msOfTheMalletReachingTheFish)
{
    writeSoundSetting(home, true);
    MonitorRecorder rec(*s_pulse);
    ASSERT_TRUE(rec.ok());
    SoundApp app(display(), s_pulse->address());
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("knock sample cached")))) << app.err().toStdString();
    EXPECT_TRUE(app.soundLibraryMapped());

    // Keys one strike each, then a fast burst whose keys merge into fewer strikes.
    ASSERT_TRUE(
        app.strikeEach(display(), {QStringLiteral("w"), QStringLiteral("o"), QStringLiteral("o"), QStringLiteral("d")}))
        << app.err().toStdString();
    xdo(display(),
        {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("merit merit")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("total=15\n")))) << app.err().toStdString();
    // The last strike ends, and the recording covers what the sink played well after it.
    const double ended = app.waitForStrikesToEnd();
    ASSERT_GT(ended, 0) << app.err().toStdString();
    ASSERT_TRUE(rec.waitForRecordingPast(ended + 0.25));
    rec.stop();

    const auto contacts = app.contacts();
    const std::vector<double> onsets = rec.onsets();
    ASSERT_GE(contacts.size(), 5u) << app.err().toStdString();
    EXPECT_LT(contacts.size(), 15u) << "fast keys share strikes";
    EXPECT_EQ(onsets.size(), contacts.size()) << "one knock per strike, none extra";
    for (const auto& contact : contacts) {
        EXPECT_TRUE(contact.knocked);
        const double at = contact.frame;
        const auto nearest = std::min_element(onsets.begin(), onsets.end(),
                                              [at](double a, double b) { return std::abs(a - at) < std::abs(b - at); });
        ASSERT_NE(nearest, onsets.end());
        EXPECT_LE(std::abs(*nearest - at), 0.040) << "knock " << (*nearest - at) * 1e3 << " ms from its frame";
        EXPECT_LE(std::abs(*nearest - contact.lowest), 0.040)
            << "knock " << (*nearest - contact.lowest) * 1e3 << " ms from the mallet's lowest point";
    }
    EXPECT_TRUE(app.running());
}

TEST_F(SoundEndToEnd, WithTheOptionOffTheSinkStaysSilent)
{
    writeSoundSetting(home, false);
    MonitorRecorder rec(*s_pulse);
    ASSERT_TRUE(rec.ok());
    SoundApp app(display(), s_pulse->address());
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();
    ASSERT_TRUE(app.strikeEach(display(), {QStringLiteral("t"), QStringLiteral("o"), QStringLiteral("k")}))
        << app.err().toStdString();
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("total=3\n")))) << app.err().toStdString();
    // The strikes end, and the recording covers what the sink played well after them.
    const double ended = app.waitForStrikesToEnd();
    ASSERT_GT(ended, 0) << app.err().toStdString();
    ASSERT_TRUE(rec.waitForRecordingPast(ended + 0.25));
    rec.stop();
    EXPECT_EQ(app.contacts().size(), 3u) << "the strikes ran";
    EXPECT_FALSE(rec.samples().empty());
    EXPECT_EQ(rec.peak(), 0.0f);
    EXPECT_FALSE(app.soundLibraryMapped()) << "with Sound off the sound library is never loaded";
}

TEST_F(SoundEndToEnd, WithoutAServerTheAppCountsInSilenceAndSaysSoOnce)
{
    writeSoundSetting(home, true);
    SoundApp app(display(), QStringLiteral("unix:") + home.path(QStringLiteral("no-server")));
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();
    ASSERT_TRUE(app.strikeEach(display(), {QStringLiteral("t"), QStringLiteral("o"), QStringLiteral("k")}))
        << app.err().toStdString();
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("total=3\n")))) << app.err().toStdString();
    ASSERT_GT(app.waitForStrikesToEnd(), 0) << app.err().toStdString(); // each strike tried its knock
    EXPECT_TRUE(app.running());
    EXPECT_EQ(app.err().count(QStringLiteral("no sound server")), 1) << app.err().toStdString();
    EXPECT_EQ(app.contacts().size(), 3u);
}

// The sound server comes up 3 s after the app (the usual order at login with Start at Login):
// the knock is heard from then on, without a restart, and the missing server was reported once.
TEST_F(SoundEndToEnd, AServerThatComesUpAfterTheAppIsUsedWithoutARestart)
{
    writeSoundSetting(home, true);
    PulseServer late(/*started=*/false);
    SoundApp app(display(), late.address());
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("no sound server for the knock"))))
        << app.err().toStdString();
    QThread::msleep(3000);
    ASSERT_TRUE(late.start()) << late.log().toStdString();
    MonitorRecorder rec(late);
    ASSERT_TRUE(rec.ok());
    // Then strikes, whether or not the app said it found the server: the sink tells.
    EXPECT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("the sound server answered")), 10000))
        << app.err().toStdString();

    ASSERT_TRUE(app.strikeEach(display(), {QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("o")}))
        << app.err().toStdString();
    const double ended = app.waitForStrikesToEnd();
    ASSERT_GT(ended, 0) << app.err().toStdString();
    ASSERT_TRUE(rec.waitForRecordingPast(ended + 0.25));
    rec.stop();
    EXPECT_EQ(rec.onsets().size(), 3u) << "one knock per strike once the server is up";
    EXPECT_GT(rec.peak(), 0.1f);
    EXPECT_EQ(app.err().count(QStringLiteral("no sound server")), 1) << app.err().toStdString();
    EXPECT_TRUE(app.running());
}

// The sound server goes away while the app runs (it crashed, or the session's sound restarted):
// the next knock finds it gone, and once a server answers again the knock is heard again.
TEST_F(SoundEndToEnd, AfterTheServerRestartsTheKnockComesBack)
{
    writeSoundSetting(home, true);
    PulseServer server;
    ASSERT_TRUE(server.ok()) << server.log().toStdString();
    SoundApp app(display(), server.address());
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("knock sample cached")))) << app.err().toStdString();
    server.stop();
    ASSERT_TRUE(app.strikeEach(display(), {QStringLiteral("k")})) << app.err().toStdString();
    EXPECT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("the sound server went away"))))
        << app.err().toStdString();

    ASSERT_TRUE(server.start()) << server.log().toStdString();
    MonitorRecorder rec(server);
    ASSERT_TRUE(rec.ok());
    // Then strikes, whether or not the app said it found the server again: the sink tells.
    EXPECT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("the sound server answered")), 10000))
        << app.err().toStdString();
    ASSERT_TRUE(app.strikeEach(display(), {QStringLiteral("o"), QStringLiteral("k")})) << app.err().toStdString();
    const double ended = app.waitForStrikesToEnd();
    ASSERT_GT(ended, 0) << app.err().toStdString();
    ASSERT_TRUE(rec.waitForRecordingPast(ended + 0.25));
    rec.stop();
    EXPECT_EQ(rec.onsets().size(), 2u) << "one knock per strike after the restart";
}

// A sound server that stops answering (stopped, stuck) keeps a knock waiting in the sound
// library for tens of seconds: only the player's thread waits; the strikes, the counting, the
// status line and a quit signal go on at once.
TEST_F(SoundEndToEnd, AServerThatStopsAnsweringHoldsUpNoStrike)
{
    writeSoundSetting(home, true);
    PulseServer server;
    ASSERT_TRUE(server.ok()) << server.log().toStdString();
    SoundApp app(display(), server.address());
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("knock sample cached")))) << app.err().toStdString();
    ASSERT_EQ(::kill(pid_t(server.pid()), SIGSTOP), 0);
    struct Resume {
        qint64 pid;
        ~Resume() { ::kill(pid_t(pid), SIGCONT); }
    } resume{server.pid()};

    ASSERT_TRUE(app.strikeEach(display(), {QStringLiteral("k"), QStringLiteral("n"), QStringLiteral("o")}))
        << app.err().toStdString();
    EXPECT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("total=3\n")), 5000))
        << "the status line waited for the stuck server: " << app.err().toStdString();
    ASSERT_EQ(::kill(pid_t(app.pid()), SIGTERM), 0);
    EXPECT_TRUE(app.waitForExit(5000)) << "the quit waited for the stuck server";
}
