// SPDX-License-Identifier: GPL-3.0-or-later
// The real program under an Xvfb server that this test starts, driven with xdotool
// (whose XTEST events reach the app as XInput 2 raw events).
#include "AppProcess.h"
#include "PackFixtures.h"
#include "TestSupport.h"
#include "XServer.h"

#include "core/AtomicFile.h"
#include "core/DayKey.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/shape.h>

namespace {

QString g_display;
XvfbServer* g_xvfb = nullptr;

QString run(const QStringList& cmd, int* exitCode = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), g_display);
    p.setProcessEnvironment(env);
    p.start(cmd.first(), cmd.mid(1));
    p.waitForFinished(30000);
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void xdo(const QStringList& args) { run(QStringList{QStringLiteral("xdotool")} + args); }

// Makes a private home usable by the user an unprivileged App runs as.
void GiveToUnprivilegedUser(const TempHome& home)
{
    if (RunningAsRoot())
        run({QStringLiteral("chown"), QStringLiteral("-R"), QStringLiteral("65534:65534"), home.path()});
}

// One running zorbel-merit on the test's display.
class App : public AppProcess {
public:
    explicit App(const QStringList& args, const QMap<QString, QString>& extraEnv = {}, RunAs as = RunAs::Self)
        : AppProcess(args, AppEnvironment(g_display, extraEnv), as)
    { }
    // Waits for one more status line than there is now (the poll writes one every 2 s).
    bool waitForNextStatus(int timeoutMs = 5000)
    {
        const qsizetype seen = err().count(QLatin1String("listen_allowed="));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (err().count(QLatin1String("listen_allowed=")) > seen)
                return true;
            pump(100);
        }
        return false;
    }
    // The last status line's fields.
    QString lastStatus()
    {
        const QStringList lines = err().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->startsWith(QLatin1String("listen_allowed=")))
                return *it;
        return {};
    }
};

QStringList mainWindows() { return run({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^Zorbel Merit$")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

bool waitForWindows(int n, int timeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (mainWindows().size() >= n)
            return true;
        QThread::msleep(100);
    }
    return false;
}

QJsonObject readPrefs(const TempHome& home)
{
    QFile f(home.path(QStringLiteral("home/.config/zorbel-merit/preferences.json")));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

class EndToEnd : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        g_xvfb = new XvfbServer;
        g_display = g_xvfb->display();
    }
    static void TearDownTestSuite()
    {
        delete g_xvfb;
        g_xvfb = nullptr;
    }

protected:
    TempHome home;
};

} // namespace

TEST_F(EndToEnd, WindowAtTheDefaultPlaceSecondLaunchQuitsCountingAndSaving)
{
    App app({QStringLiteral("--diagnostics")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();
    // The session-level source counts without any grant, and the status line says so.
    EXPECT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("listen_allowed=1 tap_valid=1 tap_enabled=1 "))))
        << app.lastStatus().toStdString();
    ASSERT_TRUE(waitForWindows(1));
    const QString geometry = run({QStringLiteral("xdotool"), QStringLiteral("getwindowgeometry"), mainWindows().first()});
    EXPECT_TRUE(geometry.contains(QStringLiteral("Position: 1140,10"))) << geometry.toStdString();
    EXPECT_TRUE(geometry.contains(QStringLiteral("Geometry: 120x125"))) << geometry.toStdString();
    EXPECT_EQ(mainWindows().size(), 1) << "no permission alert when counting works";
    // Libraries opened only when first needed: the zip library for an archive, the sound
    // library once Sound is on (it is off), libinput and libudev for the input devices (an X11
    // session never reads them); no image format plugin of Qt's (our pictures are read as PNG).
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(app.pid()));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        for (const char* lib : {"/libzip.so", "/libcrypto.so", "/libcanberra.so", "/libinput.so", "/libudev.so",
                                "/libgobject-2.0.so", "/imageformats/"})
            EXPECT_FALSE(mapped.contains(lib)) << lib;
    }
    // On every workspace, above others, out of the taskbar and the pager.
    const QString props = run({QStringLiteral("xprop"), QStringLiteral("-id"), mainWindows().first(),
                               QStringLiteral("_NET_WM_DESKTOP"), QStringLiteral("_NET_WM_STATE")});
    EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295"))) << props.toStdString();
    for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY"})
        EXPECT_TRUE(props.contains(QLatin1String(state))) << state << " " << props.toStdString();

    // A second launch hands over to the first and quits.
    {
        App second({});
        ASSERT_TRUE(second.waitForExit());
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_TRUE(app.running());

    // Typing, clicks, scroll gestures; a modifier alone, motion and a drag's movement count nothing.
    xdo({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")});
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("merit")}); // 5 keys
    xdo({QStringLiteral("key"), QStringLiteral("shift")});                                                     // 0
    xdo({QStringLiteral("click"), QStringLiteral("1")});
    xdo({QStringLiteral("click"), QStringLiteral("2")});
    xdo({QStringLiteral("click"), QStringLiteral("3")});                                                       // 3 clicks
    QThread::msleep(300);
    xdo({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("6"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("5")}); // 1 gesture
    QThread::msleep(1000); // well apart from the first gesture, even on a loaded machine
    xdo({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("4")}); // 1 gesture
    xdo({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("420")});
    xdo({QStringLiteral("mousedown"), QStringLiteral("1")});
    xdo({QStringLiteral("mousemove"), QStringLiteral("500"), QStringLiteral("520")});
    xdo({QStringLiteral("mouseup"), QStringLiteral("1")});                                                     // 1 click
    const QString expected = QStringLiteral("received=18 keys=5 clicks=4 scrolls=9 total=11");
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QRegularExpression::escape(expected)))) << app.lastStatus().toStdString();

    // Within 5 s the totals reach the store.
    QElapsedTimer t;
    t.start();
    while (readPrefs(home).value(QStringLiteral("total")).toInteger() != 11 && t.elapsed() < 7000)
        QThread::msleep(200);
    EXPECT_EQ(readPrefs(home).value(QStringLiteral("total")).toInteger(), 11);

    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("ok")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("total=13"))));
    app.terminate(); // SIGTERM saves at once
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.exitCode(), 0);
    const QJsonObject prefs = readPrefs(home);
    EXPECT_EQ(prefs.value(QStringLiteral("total")).toInteger(), 13);
    EXPECT_EQ(prefs.value(QStringLiteral("dailyTotals")).toObject().begin().value().toInteger(), 13);

    // And a restart continues from there.
    App again({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
    EXPECT_TRUE(again.waitForErr(QRegularExpression(QStringLiteral("total=13\n"))));
}

TEST_F(EndToEnd, ADamagedStoreIsKeptAsideAndTheAppStillStarts)
{
    const QString dir = home.path(QStringLiteral("home/.config/zorbel-merit"));
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/preferences.json"));
    f.open(QIODevice::WriteOnly);
    f.write("{\"total\": 99, \"dailyTot");
    f.close();
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("listen_allowed=.*total=0"))));
    const QStringList aside = QDir(dir).entryList({QStringLiteral("preferences.json.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir + QLatin1Char('/') + aside.first());
    EXPECT_TRUE(app.err().contains(QStringLiteral("store_kept_aside=") + kept.fileName())) << app.err().toStdString();
    kept.open(QIODevice::ReadOnly);
    EXPECT_EQ(kept.readAll(), QByteArray("{\"total\": 99, \"dailyTot"));
    // The user is told in a window of its own that waits for nobody: counting goes on.
    EXPECT_TRUE(waitForWindows(2)) << "the main window and the notice";
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("ok")});
    EXPECT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("total=2\n")))) << app.lastStatus().toStdString();
}

// A pack whose image is a decompression bomb (a 2048 x 2048 header over a gibibyte of zeros),
// selected as the appearance: start-up lists it without decoding it, showing it decodes it
// and refuses it with 22 straight away, and the woodfish takes its place, remembered.
TEST_F(EndToEnd, APngBombSelectedAsTheAppearanceIsRefusedAtStartUp)
{
    Fixtures::WritePack(home.packsDir() + QStringLiteral("/bomb.pack.zbxpackdata"),
                        Fixtures::Manifest(QStringLiteral("bomb.pack")),
                        {{QStringLiteral("layer.png"), Fixtures::HandPng(2048, 2048, 8, 6, Fixtures::ZeroStream(1024))}});
    const QString dir = home.path(QStringLiteral("home/.config/zorbel-merit"));
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/preferences.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"selectedAppearanceId\": \"bomb.pack\"}");
    f.close();

    QElapsedTimer sinceStart;
    sinceStart.start();
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
    ASSERT_TRUE(app.waitForErr(
        QRegularExpression(QStringLiteral("pack bomb\\.pack cannot be shown: 22 无法读取 PNG 文件")), 20000))
        << app.err().toStdString();
    const qint64 refusedAfter = sinceStart.elapsed();
    ASSERT_TRUE(waitForWindows(1)) << app.err().toStdString();
    std::printf("bomb refused %lld ms after the start, window mapped %lld ms after it\n", qint64(refusedAfter),
                qint64(sinceStart.elapsed()));
    EXPECT_TRUE(WaitFor([&] {
        return readPrefs(home).value(QStringLiteral("selectedAppearanceId")).toString()
            == QStringLiteral("builtin.woodfish");
    }));
    EXPECT_TRUE(QFileInfo(home.packsDir() + QStringLiteral("/bomb.pack.zbxpackdata/layer.png")).isFile())
        << "a pack that cannot be shown stays where it is";
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
}

// The largest pack a person may install (seven 2048 x 2048 images), selected: the window comes
// up at once with the woodfish while the pack is decoded on another thread, keys typed meanwhile
// all count, and the pack is shown when ready and stays the chosen appearance.
TEST_F(EndToEnd, WithTheLargestPackSelectedTheWindowComesUpAtOnceAndCountsWhileThePackLoads)
{
    Fixtures::WriteWorstPack(home.packsDir() + QStringLiteral("/worst.pack.zbxpackdata"), QStringLiteral("worst.pack"));
    const QString dir = home.path(QStringLiteral("home/.config/zorbel-merit"));
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/preferences.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"selectedAppearanceId\": \"worst.pack\"}");
    f.close();

    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
    ASSERT_TRUE(waitForWindows(1)) << app.err().toStdString();
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();
    const QRegularExpression shown(QStringLiteral("appearance pack worst\\.pack shown"));
    const bool shownBeforeTyping = shown.match(app.err()).hasMatch();
    // Typed at once: on this machine the pack takes over a second to decode.
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("merit")});
    ASSERT_TRUE(app.waitForErr(shown, 30000)) << app.err().toStdString();
    EXPECT_FALSE(shownBeforeTyping) << "the window and the input came before the decoded pack";
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("ok")});
    EXPECT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("total=7\n")))) << app.lastStatus().toStdString();
    EXPECT_FALSE(app.err().contains(QStringLiteral("cannot be shown"))) << app.err().toStdString();
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
    const QJsonObject prefs = readPrefs(home);
    EXPECT_EQ(prefs.value(QStringLiteral("total")).toInteger(), 7);
    EXPECT_EQ(prefs.value(QStringLiteral("selectedAppearanceId")).toString(), QStringLiteral("worst.pack"));
}

TEST_F(EndToEnd, WithoutAnyInputSourceTheIntroShowsOnlyOnAManualLaunch)
{
    // A Wayland session (as the app sees it) offers no session-level source, and this
    // machine has no readable input devices.
    const QMap<QString, QString> wayland = {{QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland")}};
    {
        App autostarted({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")}, wayland);
        ASSERT_TRUE(autostarted.waitForErr(
            QRegularExpression(QStringLiteral("tap_create=denied_or_unavailable\n(.*\n)*tap_create=denied_or_unavailable"))))
            << autostarted.err().toStdString();
        EXPECT_EQ(mainWindows().size(), 1) << "no alert with --autostart";
        autostarted.terminate();
        ASSERT_TRUE(autostarted.waitForExit());
    }
    App manual({QStringLiteral("--diagnostics")}, wayland);
    ASSERT_TRUE(manual.waitForErr(QRegularExpression(QStringLiteral("tap_create=denied_or_unavailable"))));
    EXPECT_TRUE(waitForWindows(2)) << "the main window and the permission alert";
    // The poll goes on behind the modal alert.
    EXPECT_TRUE(manual.waitForErr(QRegularExpression(QStringLiteral("listen_allowed=0 tap_valid=0"))));
    manual.terminate();
    EXPECT_TRUE(manual.waitForExit());
}

TEST_F(EndToEnd, ASecondLaunchWithAPackFileMakesTheRunningInstanceImportIt)
{
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success"))));
    App opener({QStringLiteral(ZM_TEST_SOURCE_DIR "/resources/sample-packs/sample.bell.zbxpack")});
    ASSERT_TRUE(opener.waitForExit(30000));
    EXPECT_EQ(opener.exitCode(), 0);
    EXPECT_TRUE(QFileInfo(home.packsDir() + QStringLiteral("/sample.bell.zbxpackdata")).isDir());
    ASSERT_TRUE(waitForWindows(2)) << "the picker opened in the running instance";
    // The picker's alert belongs to the main window: the desktop keeps it with it.
    QString mainId, alertId;
    for (const QString& w : mainWindows()) {
        const QString geometry = run({QStringLiteral("xdotool"), QStringLiteral("getwindowgeometry"), w});
        (geometry.contains(QStringLiteral("Geometry: 120x125")) ? mainId : alertId) = w;
    }
    ASSERT_FALSE(mainId.isEmpty());
    ASSERT_FALSE(alertId.isEmpty());
    const QString transient = run({QStringLiteral("xprop"), QStringLiteral("-id"), alertId, QStringLiteral("WM_TRANSIENT_FOR")});
    EXPECT_TRUE(transient.endsWith(QStringLiteral("window id # 0x%1").arg(mainId.toULongLong(), 0, 16)))
        << transient.toStdString() << ", main window " << mainId.toStdString();
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
}

namespace {
// The offset just past the first match of re in the app's standard error after `from`
// (waiting for it), or -1.
qsizetype waitForErrAfter(App& app, const QRegularExpression& re, qsizetype from, int timeoutMs = 15000)
{
    QElapsedTimer t;
    t.start();
    do {
        const QRegularExpressionMatch m = re.match(app.err(), from);
        if (m.hasMatch())
            return m.capturedEnd();
        app.pump(100);
    } while (t.elapsed() < timeoutMs);
    return -1;
}

// Clicks the picker's button (0 Confirm, 1 Cancel, 2 Remove) where the app last reported it
// after `from`.
bool clickPickerButton(App& app, int index, qsizetype from)
{
    const QRegularExpression re(QStringLiteral("alert buttons: Change Appearance \\|.*alertButton%1@(\\d+),(\\d+)").arg(index));
    if (waitForErrAfter(app, re, from) < 0)
        return false;
    QRegularExpressionMatch last;
    for (auto it = re.globalMatch(app.err(), from); it.hasNext();)
        last = it.next();
    xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), last.captured(1), last.captured(2)});
    xdo({QStringLiteral("click"), QStringLiteral("1")});
    return true;
}

// True when the number of visible windows named like the app's stays at most n for the time.
bool windowsStayAtMost(int n, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (mainWindows().size() > n)
            return false;
        QThread::msleep(100);
    }
    return true;
}
} // namespace

// Packs opened by later launches while the picker is open: one picker, rebuilt each time with
// the new pack highlighted, and its Remove and Confirm act on what it shows.
TEST_F(EndToEnd, PacksOpenedWhileThePickerIsOpenGoToTheOnePicker)
{
    const QMap<QString, QString> env = {{QStringLiteral("QT_LOGGING_RULES"),
                                         QStringLiteral("zorbel.appearance.debug=true;zorbel.ui.debug=true")},
                                        {QStringLiteral("ZORBEL_UI_LANGUAGE"), QStringLiteral("en")},
                                        {QStringLiteral("QT_STYLE_OVERRIDE"), QStringLiteral("Fusion")}};
    const QString samples = QStringLiteral(ZM_TEST_SOURCE_DIR "/resources/sample-packs/");
    const QString bellDir = home.packsDir() + QStringLiteral("/sample.bell.zbxpackdata");
    const QString lanternDir = home.packsDir() + QStringLiteral("/sample.lantern.zbxpackdata");
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")}, env);
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success"))));
    const auto open = [&](const char* name) {
        App opener({samples + QLatin1String(name)});
        EXPECT_TRUE(opener.waitForExit(30000));
        EXPECT_EQ(opener.exitCode(), 0) << name;
    };

    // The store lists packs in its own order: the three items on one line, in any order.
    const QRegularExpression lanternHighlighted(
        QStringLiteral("picker grid:(?=[^\\n]* builtin\\.woodfish )(?=[^\\n]* sample\\.bell(?: |\\n))[^\\n]* sample\\.lantern\\*"));

    open("sample.bell.zbxpack");
    qsizetype at = waitForErrAfter(app, QRegularExpression(QStringLiteral("picker grid: builtin.woodfish sample.bell\\*")), 0);
    ASSERT_GE(at, 0) << app.err().toStdString();
    ASSERT_TRUE(waitForWindows(2)) << "the main window and the picker";

    open("sample.lantern.zbxpack");
    at = waitForErrAfter(app, lanternHighlighted, at);
    ASSERT_GE(at, 0) << app.err().toStdString();
    EXPECT_TRUE(windowsStayAtMost(2, 1500)) << "a second picker opened";

    // Remove acts on the highlighted pack that the picker shows.
    ASSERT_TRUE(clickPickerButton(app, 2, at)) << app.err().toStdString();
    at = waitForErrAfter(app, QRegularExpression(QStringLiteral("picker grid: builtin.woodfish\\* sample.bell\n")), at);
    ASSERT_GE(at, 0) << app.err().toStdString();
    EXPECT_FALSE(QFileInfo::exists(lanternDir));
    EXPECT_TRUE(QFileInfo(bellDir).isDir()) << "a pack the picker did not highlight stays";

    // Opened again while the picker is open, then confirmed.
    open("sample.lantern.zbxpack");
    at = waitForErrAfter(app, lanternHighlighted, at);
    ASSERT_GE(at, 0) << app.err().toStdString();
    EXPECT_TRUE(windowsStayAtMost(2, 1000)) << "a second picker opened";
    ASSERT_TRUE(clickPickerButton(app, 0, at)) << app.err().toStdString();
    EXPECT_TRUE(WaitFor([&] { return mainWindows().size() == 1; }, 10000)) << "the picker closed";
    EXPECT_TRUE(WaitFor([&] { return readPrefs(home).value(QStringLiteral("selectedAppearanceId")).toString()
                                      == QStringLiteral("sample.lantern"); },
                        10000));
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
}

TEST_F(EndToEnd, AKillLosesAtMostTheCountsOfTheLastFiveSeconds)
{
    qint64 saved = 0;
    {
        App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
        ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success"))));
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("abc")});
        ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("total=3\n"))));
        QElapsedTimer t;
        t.start();
        while (readPrefs(home).value(QStringLiteral("total")).toInteger() != 3 && t.elapsed() < 6000)
            QThread::msleep(100);
        saved = readPrefs(home).value(QStringLiteral("total")).toInteger();
        EXPECT_EQ(saved, 3) << "the save tick wrote the totals within 5 s";
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("de")});
        app.killHard();
        ASSERT_TRUE(app.waitForExit());
    }
    App again({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
    ASSERT_TRUE(again.waitForErr(QRegularExpression(QStringLiteral("listen_allowed=.*total=\\d+\n"))));
    const QString status = again.lastStatus();
    const qint64 total = status.section(QStringLiteral("total="), 1).toLongLong();
    EXPECT_GE(total, saved) << status.toStdString();
    EXPECT_LE(total, 5) << status.toStdString();
}

TEST_F(EndToEnd, DraggingTheWindowMovesItAndTheNextStartPutsItBack)
{
    {
        App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
        ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success"))));
        ASSERT_TRUE(waitForWindows(1));
        // Without a window manager the window moves itself with the pointer.
        xdo({QStringLiteral("mousemove"), QStringLiteral("1200"), QStringLiteral("100")});
        xdo({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 10; ++step)
            xdo({QStringLiteral("mousemove"), QString::number(1200 - 30 * step), QString::number(100 + 20 * step)});
        xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        QElapsedTimer t;
        t.start();
        QString geometry;
        while (t.elapsed() < 5000) {
            geometry = run({QStringLiteral("xdotool"), QStringLiteral("getwindowgeometry"), mainWindows().first()});
            if (geometry.contains(QStringLiteral("Position: 840,210")))
                break;
            QThread::msleep(100);
        }
        EXPECT_TRUE(geometry.contains(QStringLiteral("Position: 840,210"))) << geometry.toStdString();
        // The position is written once the window has come to rest, before and without any shutdown.
        const auto savedPosition = [&] {
            const QJsonObject pos = readPrefs(home).value(QStringLiteral("ZorbelMeritPosition")).toObject();
            return pos.value(QStringLiteral("x")).toInt() == 840 && pos.value(QStringLiteral("y")).toInt() == 210;
        };
        QElapsedTimer rest;
        rest.start();
        while (!savedPosition() && rest.elapsed() < 5000)
            QThread::msleep(50);
        ASSERT_TRUE(savedPosition()) << "the resting position reached the store while the app ran";
        app.terminate();
        ASSERT_TRUE(app.waitForExit());
    }
    const QJsonObject pos = readPrefs(home).value(QStringLiteral("ZorbelMeritPosition")).toObject();
    EXPECT_EQ(pos.value(QStringLiteral("x")).toInt(), 840);
    EXPECT_EQ(pos.value(QStringLiteral("y")).toInt(), 210);
    App again({QStringLiteral("--autostart")});
    ASSERT_TRUE(waitForWindows(1));
    QElapsedTimer t;
    t.start();
    QString geometry;
    while (t.elapsed() < 5000 && !geometry.contains(QStringLiteral("Position: 840,210"))) {
        geometry = run({QStringLiteral("xdotool"), QStringLiteral("getwindowgeometry"), mainWindows().first()});
        QThread::msleep(100);
    }
    EXPECT_TRUE(geometry.contains(QStringLiteral("Position: 840,210"))) << geometry.toStdString();
}

namespace {

// The desktop behind the window: a checker pattern as the root window's background, also named
// as the root pixmap so that a compositing manager paints the same background.
struct PatternedRoot {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    QImage background; // the whole root, read back before any window shows
    QString error;

    PatternedRoot()
    {
        c = xcb_connect(g_display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(c)) {
            error = QStringLiteral("cannot connect: %1").arg(xcb_connection_has_error(c));
            return;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = screen->root;
        const xcb_pixmap_t tile = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, tile, root, 16, 16);
        const xcb_gcontext_t gc = xcb_generate_id(c);
        const uint32_t light = 0xc8d040, dark = 0x3050a0;
        xcb_create_gc(c, gc, tile, XCB_GC_FOREGROUND, &light);
        const xcb_rectangle_t all{0, 0, 16, 16};
        xcb_poly_fill_rectangle(c, tile, gc, 1, &all);
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &dark);
        const xcb_rectangle_t squares[] = {{0, 0, 8, 8}, {8, 8, 8, 8}, {3, 11, 2, 2}};
        xcb_poly_fill_rectangle(c, tile, gc, 3, squares);
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &tile);
        xcb_clear_area(c, 0, root, 0, 0, 0, 0);
        const char name[] = "_XROOTPMAP_ID";
        auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_PIXMAP, 32, 1, &tile);
        free(atom);
        background = GrabDrawable(c, root, QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
        if (background.isNull())
            error = QStringLiteral("cannot read the root window: %1").arg(xcb_connection_has_error(c));
    }
    ~PatternedRoot()
    {
        if (!c)
            return;
        const uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &none);
        xcb_disconnect(c);
    }
    bool shaped(xcb_window_t w)
    {
        auto* r = xcb_shape_query_extents_reply(c, xcb_shape_query_extents(c, w), nullptr);
        const bool s = r && r->bounding_shaped;
        free(r);
        return s;
    }
    // The window's bits per pixel: 32 for one with an alpha channel that a compositor blends.
    int depth(xcb_window_t w)
    {
        auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        const int d = geo ? geo->depth : 0;
        free(geo);
        return d;
    }
    // The window's own pixels and the screen's pixels where it stands, read at one instant, and
    // whether that instant fell between two frames: the app sends a frame's pixels and its shape
    // in one go, and a grab of the server can fall between the two. Without a compositor
    // (shapeAlpha 128) the shape is the pixels at least half opaque. With one (shapeAlpha 1) the
    // shape holds every drawn pixel (and may hold more: the mallet's path), and the window takes
    // clicks on the drawn pixels exactly.
    struct Reading {
        QImage window, screen;
        bool settled = true;
    };
    Reading read(xcb_window_t w, int shapeAlpha = 128)
    {
        xcb_grab_server(c);
        auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
        auto* shape = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_BOUNDING), nullptr);
        auto* input = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_INPUT), nullptr);
        Reading out;
        if (geo && at && shape && input) {
            out.window = GrabDrawable(c, w, QRect(0, 0, geo->width, geo->height));
            out.screen = GrabDrawable(c, root, QRect(at->dst_x, at->dst_y, geo->width, geo->height));
            out.screen.setOffset(QPoint(at->dst_x, at->dst_y));
            if (shaped(w)) {
                const auto regionOf = [](xcb_shape_get_rectangles_reply_t* reply) {
                    QRegion region;
                    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
                    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
                        region += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
                    return region;
                };
                const QRegion bounding = regionOf(shape);
                const QRegion clicks = bounding & regionOf(input);
                for (int y = 0; y < out.window.height() && out.settled; ++y)
                    for (int x = 0; x < out.window.width() && out.settled; ++x) {
                        const bool drawn = qAlpha(out.window.pixel(x, y)) >= shapeAlpha;
                        const QPoint p(x, y);
                        out.settled = shapeAlpha > 1 ? drawn == bounding.contains(p)
                                                     : (!drawn || bounding.contains(p)) && drawn == clicks.contains(p);
                    }
            }
        }
        free(geo);
        free(at);
        free(shape);
        free(input);
        xcb_ungrab_server(c);
        xcb_flush(c);
        return out;
    }
};

struct Seen {
    int transparentShowingBackground = 0, transparent = 0, solidShowingWindow = 0, solid = 0;
    int blendedAsOver = 0, blended = 0, plusOnePixels = 0;
};

// Compares what the screen shows with the window's pixels over the background.
Seen compare(const PatternedRoot& root, const QImage& window, const QImage& screen)
{
    Seen s;
    for (int y = 0; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) {
            const QRgb w = window.pixel(x, y);
            const QRgb shown = screen.pixel(x, y);
            const QRgb bg = root.background.pixel(screen.offset() + QPoint(x, y));
            const int a = qAlpha(w);
            if (a == 0) {
                ++s.transparent;
                s.transparentShowingBackground += (shown & 0xffffff) == (bg & 0xffffff);
            } else if (a == 255) {
                ++s.solid;
                s.solidShowingWindow += (shown & 0xffffff) == (w & 0xffffff);
            } else if (a > 24 && a < 232) {
                ++s.blended;
                const auto over = [a](int c, int b) { return c + (b * (255 - a) + 127) / 255; };
                s.blendedAsOver += std::abs(qRed(shown) - over(qRed(w), qRed(bg))) <= 2
                                   && std::abs(qGreen(shown) - over(qGreen(w), qGreen(bg))) <= 2
                                   && std::abs(qBlue(shown) - over(qBlue(w), qBlue(bg))) <= 2;
            }
            // "+1" shows in the band 23..38 points below the top (ratio 1 here).
            s.plusOnePixels += y >= 22 && y < 40 && a >= 128;
        }
    }
    return s;
}

} // namespace

TEST_F(EndToEnd, WithoutACompositorTheDesktopShowsThroughAndWithOneTheWindowIsTranslucent)
{
    ASSERT_TRUE(g_xvfb->ok());
    PatternedRoot root;
    ASSERT_FALSE(root.background.isNull()) << g_display.toStdString() << ": " << root.error.toStdString();
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success"))));
    ASSERT_TRUE(waitForWindows(1));
    const xcb_window_t w = mainWindows().first().toUInt();

    // No compositing manager: cut to the drawn pixels, the desktop visible through the rest.
    const auto shapedAndShowingThrough = [&] {
        if (!root.shaped(w))
            return false;
        const auto r = root.read(w);
        const Seen s = compare(root, r.window, r.screen);
        return r.settled && s.transparent > 3000 && s.transparentShowingBackground == s.transparent && s.solid > 1000
               && s.solidShowingWindow == s.solid;
    };
    ASSERT_TRUE(WaitFor(shapedAndShowingThrough, 10000)) << "at rest";

    // Mid-strike: keys keep the mallet moving; catch a frame with "+1".
    QProcess typing;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), g_display);
    typing.setProcessEnvironment(env);
    typing.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("90"),
                                             QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")});
    bool caught = false;
    QElapsedTimer t;
    t.start();
    while (!caught && t.elapsed() < 8000) {
        const auto r = root.read(w);
        const Seen s = compare(root, r.window, r.screen);
        if (s.plusOnePixels < 20 || !r.settled)
            continue;
        caught = true;
        EXPECT_EQ(s.transparentShowingBackground, s.transparent) << "mid-strike";
        EXPECT_EQ(s.solidShowingWindow, s.solid) << "mid-strike";
    }
    EXPECT_TRUE(caught) << "no frame with \"+1\" seen";
    typing.kill();
    typing.waitForFinished();

    // A compositing manager starts: an ARGB window, blended over the desktop. It stays shaped,
    // now around every drawn pixel, so that the translucent edges show, and takes clicks on the
    // drawn pixels: neither the compositor's shadow nor the click area is the window's rectangle.
    QProcess compositor;
    compositor.setProcessEnvironment(env);
    compositor.start(QStringLiteral("xcompmgr"), QStringList{});
    ASSERT_TRUE(compositor.waitForStarted());
    int depth = 0;
    bool shaped = false, settled = false;
    Seen seen;
    const auto translucent = [&] {
        depth = root.depth(w);
        shaped = root.shaped(w);
        if (depth != 32 || !shaped)
            return false;
        const auto r = root.read(w, 1);
        settled = r.settled;
        const Seen s = seen = compare(root, r.window, r.screen);
        return r.settled && s.blended > 200 && s.blendedAsOver == s.blended
               && s.transparentShowingBackground == s.transparent && s.solidShowingWindow == s.solid;
    };
    EXPECT_TRUE(WaitFor(translucent, 10000))
        << "with xcompmgr: depth " << depth << ", shaped " << shaped << ", shape and clicks as drawn " << settled
        << ", blended "
        << seen.blendedAsOver << "/" << seen.blended << ", transparent " << seen.transparentShowingBackground << "/"
        << seen.transparent << ", solid " << seen.solidShowingWindow << "/" << seen.solid;

    // And when it stops, cut again.
    compositor.terminate();
    compositor.waitForFinished();
    EXPECT_TRUE(WaitFor(shapedAndShowingThrough, 10000)) << "after xcompmgr stopped";
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}

namespace {
// The keys count of the first status line whose clicks count has reached `clicks`. A click sent
// after some keys is a marker: the server delivers events in order, so once the app has counted
// the click it has also seen the last key's release, which stops its repeat timer.
int KeysOnceClicksReach(App& app, int clicks)
{
    static const QRegularExpression status(QStringLiteral("listen_allowed=[^\n]* keys=(\\d+) clicks=(\\d+) [^\n]*\n"));
    QElapsedTimer t;
    t.start();
    do {
        for (auto it = status.globalMatch(app.err()); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(2).toInt() >= clicks)
                return m.captured(1).toInt();
        }
        app.pump(100);
    } while (t.elapsed() < 20000);
    return -1;
}

void Shell(const QString& script)
{
    run({QStringLiteral("sh"), QStringLiteral("-c"), script});
}

// The presses of the keys a and b that the X server delivers to a client, auto-repeats included,
// counted by xev on the root window (which has the keyboard while the pointer rests on it).
// xev also listens for button presses on the root, so a click marks the end of the keys.
class ServerKeyPresses {
public:
    ServerKeyPresses()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), g_display);
        m_xev.setProcessEnvironment(env);
        m_xev.start(QStringLiteral("xev"),
                    {QStringLiteral("-root"), QStringLiteral("-event"), QStringLiteral("keyboard"),
                     QStringLiteral("-event"), QStringLiteral("button")});
        m_xev.waitForStarted();
        // Listening once the server has its selection: the root's event masks of all clients
        // then include key and button presses (nothing else here selects them on the root).
        xcb_connection_t* c = xcb_connect(g_display.toLatin1().constData(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const uint32_t wanted = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS;
        m_listening = WaitFor(
                          [&] {
                              auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
                              const bool selected = a && (a->all_event_masks & wanted) == wanted;
                              free(a);
                              return selected || m_xev.state() != QProcess::Running;
                          },
                          10000)
            && m_xev.state() == QProcess::Running;
        xcb_disconnect(c);
    }
    bool listening() const { return m_listening; }
    // The count, once the marker click has reached xev.
    int stop()
    {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains("ButtonPress event") && t.elapsed() < 10000 && m_xev.state() == QProcess::Running) {
            m_xev.waitForReadyRead(100);
            out += m_xev.readAllStandardOutput();
        }
        m_xev.terminate();
        m_xev.waitForFinished();
        out += m_xev.readAllStandardOutput();
        if (!out.contains("ButtonPress event"))
            return -1;
        const QStringList blocks =
            QString::fromUtf8(out.left(out.indexOf("ButtonPress event"))).split(QStringLiteral("\n\n"));
        int presses = 0;
        for (const QString& b : blocks)
            if (b.trimmed().startsWith(QLatin1String("KeyPress event"))
                && (b.contains(QLatin1String("keysym 0x61, a)")) || b.contains(QLatin1String("keysym 0x62, b)"))))
                ++presses;
        return presses;
    }

private:
    QProcess m_xev;
    bool m_listening = false;
};
} // namespace

TEST_F(EndToEnd, AHeldKeyCountsTheRepeatsTheServerDelivers)
{
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success"))));
    xdo({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")});
    // Changed while the app runs: it follows the keyboard settings, not only reads them at start.
    Shell(QStringLiteral("xset r rate 200 20"));
    const struct {
        const char* what;
        const char* keys;
        int least, most; // the server's count must lie here too, or the case tests nothing
    } cases[] = {
        // 1 press + repeats at 200, 250, ... 1000 ms (and a little more: xdotool takes its time).
        {"one key held for a second", "xdotool keydown a; sleep 1; xdotool keyup a", 16, 24},
        {"shift held: nothing", "xdotool keydown shift; sleep 1; xdotool keyup shift", 0, 0},
        // Only the later key repeats and the earlier does not resume: about 2 + 7 + 7; with a
        // on through its last half second it would be about 10 more.
        {"two held keys",
         "xdotool keydown a; sleep 0.5; xdotool keydown b; sleep 0.5; xdotool keyup b; sleep 0.5; xdotool keyup a", 12,
         22},
        {"repeat switched off", "xset r off; xdotool keydown a; sleep 0.6; xdotool keyup a; xset r on", 1, 1},
    };
    // A key left down by an earlier test's interrupted typing goes on repeating; a press and release
    // of another key ends that, as it would for the user.
    xdo({QStringLiteral("key"), QStringLiteral("a")});
    int clicks = 0;
    xdo({QStringLiteral("click"), QStringLiteral("1")});
    int before = KeysOnceClicksReach(app, ++clicks);
    ASSERT_GE(before, 0) << app.err().toStdString();
    for (const auto& tc : cases) {
        ServerKeyPresses server;
        ASSERT_TRUE(server.listening()) << tc.what;
        Shell(QString::fromLatin1(tc.keys));
        xdo({QStringLiteral("click"), QStringLiteral("1")});
        const int delivered = server.stop();
        const int keys = KeysOnceClicksReach(app, ++clicks);
        ASSERT_GE(keys, 0) << tc.what << ": " << app.err().toStdString();
        const int counted = keys - before;
        before = keys;
        EXPECT_GE(delivered, tc.least) << tc.what;
        EXPECT_LE(delivered, tc.most) << tc.what;
        // The app's timer and the server's run side by side: a release seen late may add one.
        EXPECT_NEAR(counted, delivered, 1) << tc.what;
    }
    Shell(QStringLiteral("xset r rate"));
}

namespace {
// A headless Wayland compositor with Xwayland, the way a Wayland desktop runs X clients: weston
// with its own X window manager, on a private runtime directory.
class WestonSession {
public:
    WestonSession()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty())
            return;
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Xwayland's sockets live there; an X server creates it, weston does not.
        QDir().mkpath(QStringLiteral("/tmp/.X11-unix"));
        ::chmod("/tmp/.X11-unix", 01777);
        m_socket = QStringLiteral("zm-test-%1").arg(QCoreApplication::applicationPid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_proc.setProcessEnvironment(env);
        m_log = m_runtime.path() + QStringLiteral("/weston.log");
        m_proc.start(QStringLiteral("weston"), {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--xwayland"),
                                                QStringLiteral("--width=1280"), QStringLiteral("--height=800"),
                                                QStringLiteral("--socket=") + m_socket, QStringLiteral("--log=") + m_log});
        if (!m_proc.waitForStarted())
            return;
        // The X display weston opens for Xwayland is the first free one: its log names it.
        static const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000 && m_proc.state() == QProcess::Running) {
            QFile log(m_log);
            if (log.open(QIODevice::ReadOnly)) {
                const QRegularExpressionMatch m = listening.match(QString::fromUtf8(log.readAll()));
                if (m.hasMatch()) {
                    m_display = m.captured(1);
                    break;
                }
            }
            QThread::msleep(100);
        }
    }
    ~WestonSession()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(5000)) {
                m_proc.kill();
                m_proc.waitForFinished();
            }
        }
    }
    bool available() const { return !QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty(); }
    bool running() const { return m_proc.state() == QProcess::Running; }
    bool ok() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; }
    QString log() const
    {
        QFile f(m_log);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    // What a session started by a Wayland desktop hands its programs.
    QMap<QString, QString> environment() const
    {
        return {{QStringLiteral("WAYLAND_DISPLAY"), m_socket},
                {QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path()},
                {QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland")},
                {QStringLiteral("QT_QPA_PLATFORM"), QString()}};
    }

private:
    QTemporaryDir m_runtime;
    QProcess m_proc;
    QString m_socket;
    QString m_log;
    QString m_display;
};

WestonSession* g_weston = nullptr;

class WaylandSession : public ::testing::Test {
public:
    static void SetUpTestSuite() { g_weston = new WestonSession; }
    static void TearDownTestSuite()
    {
        delete g_weston;
        g_weston = nullptr;
    }

protected:
    void SetUp() override
    {
        if (!g_weston->available())
            GTEST_SKIP() << "weston is not installed (tools/install-deps.sh installs it): no Wayland session to test";
        ASSERT_TRUE(g_weston->ok()) << "weston did not open an Xwayland display:\n" << g_weston->log().toStdString();
        m_savedDisplay = g_display;
        g_display = g_weston->display(); // xdotool, xprop and the app talk to Xwayland
    }
    void TearDown() override
    {
        if (!m_savedDisplay.isNull())
            g_display = m_savedDisplay;
    }
    QString prop(const QString& window, const char* name)
    {
        return run({QStringLiteral("xprop"), QStringLiteral("-id"), window, QLatin1String(name)});
    }

    TempHome home;
    QString m_savedDisplay;
};
} // namespace

TEST_F(WaylandSession, TheWindowComesUpOnXwaylandWithoutAnAlertWhenAutostarted)
{
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")}, g_weston->environment());
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("listen_allowed=")))) << app.err().toStdString();
    // Each line exactly: no session-level source, no readable devices on this machine.
    const QStringList lines = app.err().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList expected = {
        QStringLiteral("note: wayland session: input of other apps is read only from the input devices"),
        QStringLiteral("tap_create=denied_or_unavailable"), // at start
        QStringLiteral("tap_create=denied_or_unavailable"), // the first permission check
        QStringLiteral("listen_allowed=0 tap_valid=0 tap_enabled=0 received=0 keys=0 clicks=0 scrolls=0 total=0"),
    };
    ASSERT_GE(lines.size(), expected.size()) << app.err().toStdString();
    EXPECT_EQ(lines.mid(0, expected.size()), expected) << app.err().toStdString();

    ASSERT_TRUE(waitForWindows(1)) << "the main window on Xwayland";
    EXPECT_EQ(mainWindows().size(), 1) << "no alert with --autostart";
    const QString window = mainWindows().first();
    // A Tool window, kept out of task lists. Weston's X window manager knows no "above" or
    // "sticky" state (it lists neither in _NET_SUPPORTED and rewrites _NET_WM_STATE), and has no
    // workspaces: whether the window stays on top is the compositor's decision there.
    EXPECT_TRUE(prop(window, "_NET_WM_WINDOW_TYPE").contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")))
        << prop(window, "_NET_WM_WINDOW_TYPE").toStdString();
    EXPECT_TRUE(prop(window, "WM_CLASS").contains(QStringLiteral("\"zorbel-merit\""))) << "the class the README's window rules match";
    const QString geometry = run({QStringLiteral("xdotool"), QStringLiteral("getwindowgeometry"), window});
    EXPECT_TRUE(geometry.contains(QStringLiteral("Geometry: 120x125"))) << geometry.toStdString();

    // Typing through Xwayland counts nothing: other clients' input is not observed on Wayland.
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("abc")});
    app.waitForNextStatus();
    app.waitForNextStatus();
    EXPECT_TRUE(app.lastStatus().endsWith(QStringLiteral("received=0 keys=0 clicks=0 scrolls=0 total=0"))) << app.lastStatus().toStdString();
}

TEST_F(WaylandSession, AManualLaunchExplainsInputAccessAndSurvivesTheAlertAndSigtermEndsItCleanly)
{
    // A total from an earlier run, and a position that the window is moved away from.
    const QString dir = home.path(QStringLiteral("home/.config/zorbel-merit"));
    QDir().mkpath(dir);
    QFile seed(dir + QStringLiteral("/preferences.json"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("{\"total\": 41}");
    seed.close();

    App app({QStringLiteral("--diagnostics")}, g_weston->environment());
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=denied_or_unavailable"))));
    ASSERT_TRUE(waitForWindows(2)) << "the main window and the explanation";
    // The poll goes on behind the modal alert.
    EXPECT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("listen_allowed=0 tap_valid=0 tap_enabled=0 received=0 keys=0 clicks=0 scrolls=0 total=41"))));
    // Weston's shell crashes on a dialog transient for a utility window: through Xwayland the
    // alert stands alone, and the session survives it.
    QString mainId, alertId;
    for (const QString& w : mainWindows()) {
        const QString geometry = run({QStringLiteral("xdotool"), QStringLiteral("getwindowgeometry"), w});
        (geometry.contains(QStringLiteral("Geometry: 120x125")) ? mainId : alertId) = w;
    }
    ASSERT_FALSE(mainId.isEmpty());
    ASSERT_FALSE(alertId.isEmpty());
    EXPECT_FALSE(prop(alertId, "WM_TRANSIENT_FOR").endsWith(QStringLiteral("0x%1").arg(mainId.toULongLong(), 0, 16)))
        << prop(alertId, "WM_TRANSIENT_FOR").toStdString();
    EXPECT_TRUE(g_weston->running()) << g_weston->log().toStdString();

    app.terminate(); // SIGTERM, as the session's end sends it
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(readPrefs(home).value(QStringLiteral("total")).toInteger(), 41);
}

// The X server dies (a crash, a logout without a session manager): the counts typed since
// the last save tick are on disk all the same, and the app says why it ended.
TEST_F(EndToEnd, WhenTheXServerDiesTheCountsAreOnDisk)
{
    auto own = std::make_unique<XvfbServer>();
    ASSERT_TRUE(own->ok());
    const QString shared = std::exchange(g_display, own->display());
    struct Restore {
        QString d;
        ~Restore() { g_display = d; }
    } restore{shared};
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("merit")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("total=5\n")))) << app.err().toStdString();
    own.reset(); // the server goes away well within the 5 s save tick
    ASSERT_TRUE(app.waitForExit());
    EXPECT_TRUE(app.err().contains(QStringLiteral("connection to the display was lost; the counts are saved")))
        << app.err().toStdString();
    EXPECT_EQ(readPrefs(home).value(QStringLiteral("total")).toInteger(), 5);
}

// Ten launches at once over a damaged store: only the one that holds the lock reads the
// store (so exactly one copy is kept aside), every other one hands over and quits, and
// the survivor saves what is typed.
TEST_F(EndToEnd, TenLaunchesAtOnceOverADamagedStoreLeaveOneSurvivorThatSaves)
{
    const QString dir = home.path(QStringLiteral("home/.config/zorbel-merit"));
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/preferences.json"));
    f.open(QIODevice::WriteOnly);
    f.write("{\"total\": 7, \"dai");
    f.close();
    std::vector<std::unique_ptr<App>> apps;
    for (int i = 0; i < 10; ++i)
        apps.push_back(std::make_unique<App>(QStringList{QStringLiteral("--diagnostics"), QStringLiteral("--autostart")}));
    const auto running = [&] {
        int n = 0;
        for (auto& a : apps)
            n += a->running() && !a->waitForExit(10) ? 1 : 0; // the wait notices an exit
        return n;
    };
    QElapsedTimer t;
    t.start();
    while (running() > 1 && t.elapsed() < 60000)
        QThread::msleep(100);
    ASSERT_EQ(running(), 1);
    App* survivor = nullptr;
    for (auto& a : apps)
        if (a->running())
            survivor = a.get();
    for (auto& a : apps) {
        if (a.get() == survivor)
            continue;
        EXPECT_EQ(a->exitCode(), 0) << a->err().toStdString();
        EXPECT_FALSE(a->err().contains(QStringLiteral("zorbel.store"))) << "a launch that quit touched the store: "
                                                                         << a->err().toStdString();
    }
    ASSERT_TRUE(survivor->waitForErr(QRegularExpression(QStringLiteral("tap_create=success"))));
    EXPECT_TRUE(survivor->err().contains(QStringLiteral("kept aside as"))) << survivor->err().toStdString();
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("preferences.json.*")}).size(), 1)
        << QDir(dir).entryList().join(QLatin1Char(' ')).toStdString();
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("ok")});
    ASSERT_TRUE(survivor->waitForErr(QRegularExpression(QStringLiteral("total=2\n"))));
    t.restart();
    while (readPrefs(home).value(QStringLiteral("total")).toInteger() != 2 && t.elapsed() < 8000)
        QThread::msleep(100);
    EXPECT_EQ(readPrefs(home).value(QStringLiteral("total")).toInteger(), 2) << "the save tick wrote the store";
}

namespace {
QString libfaketime()
{
    for (const QString& dir : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString lib = QStringLiteral("/usr/lib/%1/faketime/libfaketime.so.1").arg(dir);
        if (QFileInfo::exists(lib))
            return lib;
    }
    return QFileInfo::exists(QStringLiteral("/usr/lib/faketime/libfaketime.so.1"))
        ? QStringLiteral("/usr/lib/faketime/libfaketime.so.1")
        : QString();
}

// CPU time the process has used so far, in clock ticks.
long long cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}
} // namespace

// The wall clock steps back an hour while a strike runs (an NTP step, a manual change): the
// strike still ends on time, the app goes idle, and the next key strikes again. libfaketime
// moves only the wall clock, re-reading its control file on every call, as a real step would.
TEST_F(EndToEnd, AWallClockStepBackMidStrikeStillEndsTheStrikeOnTime)
{
    const QString lib = libfaketime();
    if (lib.isEmpty())
        GTEST_SKIP() << "libfaketime is not installed (tools/install-deps.sh installs it)";
    const QString control = home.path(QStringLiteral("faketime-offset"));
    // Replaced whole, so that the preloaded library never reads a half-written offset.
    const auto setOffset = [&](const QByteArray& offset) { ASSERT_TRUE(WriteFileAtomically(control, offset + '\n')); };
    setOffset("+0");
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    asan += QLatin1String(asan.isEmpty() ? "" : ":") + QLatin1String("verify_asan_link_order=0");
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")},
            {{QStringLiteral("LD_PRELOAD"), lib},
             {QStringLiteral("FAKETIME_TIMESTAMP_FILE"), control},
             {QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1")},
             {QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1")},
             {QStringLiteral("ASAN_OPTIONS"), asan}});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();

    const QRegularExpression started(QStringLiteral("strike=started wall=([0-9.]+) duration=([0-9.]+)\n"));
    const QRegularExpression ended(QStringLiteral("strike=ended wall=([0-9.]+)\n"));
    // The step must land inside the strike (at most a quarter second): it is made as soon as
    // the start shows, and a round where the strike was already over is tried again.
    bool steppedMidStrike = false;
    for (int round = 0; round < 5 && !steppedMidStrike; ++round) {
        setOffset("+0");
        const qsizetype from = app.err().size();
        xdo({QStringLiteral("key"), QStringLiteral("a")});
        QElapsedTimer t;
        t.start();
        while (!started.match(app.err().mid(from)).hasMatch() && t.elapsed() < 10000)
            app.pump(2);
        const auto start = started.match(app.err().mid(from));
        ASSERT_TRUE(start.hasMatch()) << app.err().toStdString();
        setOffset("-3600");
        QElapsedTimer sinceStep;
        sinceStep.start();
        while (!ended.match(app.err().mid(from)).hasMatch() && sinceStep.elapsed() < 3000)
            app.pump(10);
        const auto end = ended.match(app.err().mid(from));
        ASSERT_TRUE(end.hasMatch()) << "the strike never ended after the wall clock stepped back: "
                                    << app.err().mid(from).toStdString();
        const double wallGap = end.captured(1).toDouble() - start.captured(1).toDouble();
        if (wallGap > -3000)
            continue; // the strike ended before the step: not the case under test
        steppedMidStrike = true;
        EXPECT_LT(sinceStep.elapsed(), 1000) << "a strike of " << start.captured(2).toStdString() << " s";
    }
    ASSERT_TRUE(steppedMidStrike) << "no round stepped the clock while a strike ran";

    // Idle: the 60 Hz animation has stopped, so the process uses next to no CPU.
    const long long before = cpuTicks(app.pid());
    QThread::msleep(1000);
    const long long used = cpuTicks(app.pid()) - before;
    ASSERT_GE(before, 0);
    EXPECT_LT(double(used) / double(::sysconf(_SC_CLK_TCK)), 0.08) << "CPU seconds used in one idle second";

    // With the clock still an hour back, the next key strikes and the strike ends.
    const qsizetype from = app.err().size();
    xdo({QStringLiteral("key"), QStringLiteral("b")});
    QElapsedTimer t;
    t.start();
    while (!ended.match(app.err().mid(from)).hasMatch() && t.elapsed() < 5000)
        app.pump(10);
    EXPECT_TRUE(started.match(app.err().mid(from)).hasMatch()) << app.err().mid(from).toStdString();
    EXPECT_TRUE(ended.match(app.err().mid(from)).hasMatch()) << app.err().mid(from).toStdString();
}

namespace {
// What the X server delivers to a client that listens with XInput 2 on the root window, as
// `xinput test-xi2 --root` prints it: the master keyboard's key presses (auto-repeats included)
// and the master pointer's button presses, by button. The pointer rests on the root window,
// which then has the keyboard too. Pointer motion marks the start and the end.
class ServerInputEvents {
public:
    ServerInputEvents()
    {
        m_keyboard = run({QStringLiteral("xinput"), QStringLiteral("list"), QStringLiteral("--id-only"),
                          QStringLiteral("Virtual core keyboard")});
        m_pointer = run({QStringLiteral("xinput"), QStringLiteral("list"), QStringLiteral("--id-only"),
                         QStringLiteral("Virtual core pointer")});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), g_display);
        m_xinput.setProcessEnvironment(env);
        m_xinput.start(QStringLiteral("xinput"), {QStringLiteral("test-xi2"), QStringLiteral("--root")});
        m_xinput.waitForStarted();
        m_listening = waitForMotion(300);
    }
    ~ServerInputEvents()
    {
        m_xinput.kill();
        m_xinput.waitForFinished();
    }
    bool listening() const { return m_listening; }
    // Ends the listening once a last motion has come through after everything sent before it.
    bool stop()
    {
        const bool marked = waitForMotion(310);
        m_xinput.terminate();
        m_xinput.waitForFinished();
        m_out += m_xinput.readAllStandardOutput();
        return marked;
    }
    // Presses by the master devices: key presses, and button presses of one button.
    int keyPresses() const { return count(QStringLiteral("2 (KeyPress)"), m_keyboard, {}); }
    int buttonPresses(const QList<int>& buttons) const
    {
        return count(QStringLiteral("4 (ButtonPress)"), m_pointer, buttons);
    }

private:
    bool waitForMotion(int at)
    {
        QElapsedTimer t;
        t.start();
        const qsizetype seen = m_out.count("(Motion)");
        while (t.elapsed() < 10000 && m_xinput.state() == QProcess::Running) {
            xdo({QStringLiteral("mousemove"), QString::number(at), QString::number(at)});
            m_xinput.waitForReadyRead(200);
            m_out += m_xinput.readAllStandardOutput();
            if (m_out.count("(Motion)") > seen)
                return true;
            ++at;
        }
        return false;
    }
    int count(const QString& type, const QString& device, const QList<int>& buttons) const
    {
        int n = 0;
        for (const QString& block : QString::fromUtf8(m_out).split(QStringLiteral("EVENT type "), Qt::SkipEmptyParts)) {
            if (!block.startsWith(type) || !block.contains(QStringLiteral("device: ") + device + QStringLiteral(" (")))
                continue;
            static const QRegularExpression detail(QStringLiteral("detail: (\\d+)"));
            const int button = detail.match(block).captured(1).toInt();
            n += buttons.isEmpty() || buttons.contains(button);
        }
        return n;
    }

    QProcess m_xinput;
    QByteArray m_out;
    QString m_keyboard;
    QString m_pointer;
    bool m_listening = false;
};

// Every string in a JSON value, keys included.
void CollectStrings(const QJsonValue& v, QStringList& out)
{
    if (v.isString())
        out << v.toString();
    else if (v.isArray())
        for (const QJsonValue& e : v.toArray())
            CollectStrings(e, out);
    else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            out << it.key();
            CollectStrings(it.value(), out);
        }
    }
}
} // namespace

// What today's merits are made of, against what the X server delivered: five typed keys, a key
// held for a second (its auto-repeats are keys too), two clicks and one scroll gesture of three
// wheel steps. Today's kinds are those events, its merits their sum, and the punch card's cell
// of this hour holds them all. Nothing on disk says which keys they were.
TEST_F(EndToEnd, KeysClicksAndScrollsOfTodayAreWhatTheServerDelivered)
{
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();
    xdo({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("300")});
    Shell(QStringLiteral("xset r rate 200 20"));
    const double started = double(QDateTime::currentSecsSinceEpoch());
    int keys = 0, clicks = 0, wheel = 0;
    {
        ServerInputEvents server;
        ASSERT_TRUE(server.listening());
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("zqxjv")});
        Shell(QStringLiteral("xdotool keydown k; sleep 1; xdotool keyup k"));
        xdo({QStringLiteral("click"), QStringLiteral("1")});
        xdo({QStringLiteral("click"), QStringLiteral("3")});
        QThread::msleep(300);
        xdo({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("--delay"),
             QStringLiteral("30"), QStringLiteral("5")});
        ASSERT_TRUE(server.stop());
        keys = server.keyPresses();
        clicks = server.buttonPresses({1, 2, 3});
        wheel = server.buttonPresses({4, 5, 6, 7});
    }
    Shell(QStringLiteral("xset r rate"));
    const double ended = double(QDateTime::currentSecsSinceEpoch());
    // 5 typed, 1 press and about 16 repeats at 200 ms then 50 ms apart.
    EXPECT_GE(keys, 5 + 14);
    EXPECT_LE(keys, 5 + 24);
    ASSERT_EQ(clicks, 2);
    ASSERT_EQ(wheel, 3) << "three steps of one gesture";
    // Every event has reached the app once its status line counts the three wheel events.
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("clicks=2 scrolls=3 "))))
        << app.lastStatus().toStdString();
    app.terminate(); // saves at once
    ASSERT_TRUE(app.waitForExit());

    const QJsonObject prefs = readPrefs(home);
    const QString today = DateKeyForDate(ended);
    ASSERT_EQ(DateKeyForDate(started), today) << "the test ran across midnight";
    const QJsonObject kinds = prefs.value(QStringLiteral("dailyKinds")).toObject().value(today).toObject();
    const qint64 savedKeys = kinds.value(QStringLiteral("keys")).toInteger(-1);
    const qint64 savedClicks = kinds.value(QStringLiteral("clicks")).toInteger(-1);
    const qint64 savedScrolls = kinds.value(QStringLiteral("scrolls")).toInteger(-1);
    // The app repeats a held key on its own timer, beside the server's: a release seen late may
    // add one repeat.
    EXPECT_NEAR(savedKeys, keys, 1) << "the server delivered " << keys << " key presses";
    EXPECT_EQ(savedClicks, 2);
    EXPECT_EQ(savedScrolls, 1);
    const qint64 merits = savedKeys + savedClicks + savedScrolls;
    std::printf("the server delivered %d key presses, %d clicks and %d wheel steps; today holds %lld keys, "
                "%lld clicks and %lld scrolls\n",
                keys, clicks, wheel, savedKeys, savedClicks, savedScrolls);
    EXPECT_EQ(prefs.value(QStringLiteral("dailyTotals")).toObject().value(today).toInteger(), merits);
    EXPECT_EQ(prefs.value(QStringLiteral("total")).toInteger(), merits);

    // The card of this year: the hour (or the two hours, when one ended meanwhile) of the input.
    const QDateTime from = QDateTime::fromSecsSinceEpoch(qint64(started));
    const QDateTime to = QDateTime::fromSecsSinceEpoch(qint64(ended));
    const QJsonArray card =
        prefs.value(QStringLiteral("punchCards")).toObject().value(QString::number(from.date().year())).toArray();
    ASSERT_EQ(card.size(), 7);
    qint64 inTheHours = 0, elsewhere = 0;
    for (int weekday = 0; weekday < 7; ++weekday)
        for (int hour = 0; hour < 24; ++hour) {
            const qint64 n = card.at(weekday).toArray().at(hour).toInteger(-1);
            ASSERT_GE(n, 0);
            const bool ours = (weekday == from.date().dayOfWeek() - 1 && hour == from.time().hour())
                              || (weekday == to.date().dayOfWeek() - 1 && hour == to.time().hour());
            (ours ? inTheHours : elsewhere) += n;
        }
    EXPECT_EQ(inTheHours, merits);
    EXPECT_EQ(elsewhere, 0);

    // Privacy: the typed word is nowhere on disk, and the preferences hold nothing but their
    // keys, day keys, years, the three kinds and the window's place (no key names, codes or
    // characters).
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        const QByteArray data = f.readAll().toLower();
        EXPECT_FALSE(data.contains("zqxjv")) << f.fileName().toStdString();
        const QString utf16 = QStringLiteral("zqxjv");
        EXPECT_FALSE(data.contains(QByteArray(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2)))
            << f.fileName().toStdString();
    }
    QStringList strings;
    CollectStrings(prefs, strings);
    static const QRegularExpression allowed(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2}|\\d{4}|total|dailyTotals|dailyKinds|punchCards|keys|clicks|scrolls|selectedAppearanceId|"
        "selectedScene|builtin\\.woodfish|launchAtLoginConfigured|launchAtLoginEnabled|soundEnabled|"
        "ZorbelMeritPosition|x|y|width|height)$"));
    for (const QString& s : std::as_const(strings))
        EXPECT_TRUE(allowed.match(s).hasMatch()) << "stored: " << s.toStdString();
}

namespace {
QString storeDir(const TempHome& home)
{
    return home.path(QStringLiteral("home/.config/zorbel-merit"));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The store's temporary files in its folder.
QStringList storeTemporaries(const TempHome& home)
{
    return QDir(storeDir(home)).entryList({QStringLiteral(".preferences.json.*")}, QDir::Files | QDir::Hidden | QDir::System);
}

QString withAsanPreloadAllowed()
{
    QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    return asan + QLatin1String(asan.isEmpty() ? "" : ":") + QLatin1String("verify_asan_link_order=0");
}

// Clicks button `index` of the alert whose message starts with `message`, where the app last
// reported it after `from` (zorbel.ui debug output); the offset after that report, or -1.
qsizetype clickAlertButton(App& app, const QString& message, int index, qsizetype from)
{
    const QRegularExpression re(QStringLiteral("alert buttons: %1[^\n|]*\\|[^\n]*alertButton%2@(\\d+),(\\d+)")
                                    .arg(QRegularExpression::escape(message))
                                    .arg(index));
    const qsizetype at = waitForErrAfter(app, re, from);
    if (at < 0)
        return -1;
    QRegularExpressionMatch last;
    for (auto it = re.globalMatch(app.err(), from); it.hasNext();)
        last = it.next();
    xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), last.captured(1), last.captured(2)});
    xdo({QStringLiteral("click"), QStringLiteral("1")});
    return last.capturedEnd();
}

// Opens the fish's context menu with a right click and chooses its last item, Quit.
void chooseQuitInTheMenu(App& app)
{
    const QString window = mainWindows().value(0);
    const QString geometry = run({QStringLiteral("xdotool"), QStringLiteral("getwindowgeometry"), window});
    static const QRegularExpression position(QStringLiteral("Position: (\\d+),(\\d+)"));
    const QRegularExpressionMatch at = position.match(geometry);
    const auto visibleWindows = [&] {
        return run({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--pid"), QString::number(app.pid())})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size();
    };
    const qsizetype before = visibleWindows(); // a notice may be open already
    xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.captured(1).toInt() + 60),
         QString::number(at.captured(2).toInt() + 70)});
    xdo({QStringLiteral("click"), QStringLiteral("3")});
    // The menu is open once the app shows one more window.
    EXPECT_TRUE(WaitFor([&] { return visibleWindows() > before; })) << "no context menu";
    xdo({QStringLiteral("key"), QStringLiteral("Up")});
    xdo({QStringLiteral("key"), QStringLiteral("Return")});
}
} // namespace

// A file size limit put on the running app (prlimit) makes its next save fail with EFBIG, as a
// full disk would: the app neither dies nor loses a merit nor leaves a temporary file; it tells
// the person after the second failed tick and saves everything once there is room again.
TEST_F(EndToEnd, AFileSizeLimitMakesASaveFailNotTheAppDie)
{
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")},
            {{QStringLiteral("ZORBEL_UI_LANGUAGE"), QStringLiteral("en")}});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();
    const QString store = storeDir(home) + QStringLiteral("/preferences.json");
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(store); })) << "the settings of the first start";
    const QByteArray before = readFile(store);
    int rc = -1;
    run({QStringLiteral("prlimit"), QStringLiteral("--pid"), QString::number(app.pid()), QStringLiteral("--fsize=100:unlimited")}, &rc);
    ASSERT_EQ(rc, 0);

    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("abcdefghijklmnopqrst")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("total=20\n"))))
        << (app.running() ? "" : "the app ended: ") << app.err().toStdString();
    const qsizetype typed = app.err().size();
    ASSERT_GE(waitForErrAfter(app,
                              QRegularExpression(QStringLiteral("store_write=failed Could not write %1: The file is too large\n")
                                                     .arg(QRegularExpression::escape(store))),
                              typed, 12000),
              0)
        << (app.running() ? "" : "the app ended: ") << app.err().mid(typed).toStdString();
    EXPECT_TRUE(waitForWindows(2)) << "the notice after the second failed tick";
    EXPECT_TRUE(app.running());
    EXPECT_EQ(readFile(store), before) << "the store holds what it held";
    EXPECT_TRUE(storeTemporaries(home).isEmpty()) << storeTemporaries(home).join(QLatin1Char(' ')).toStdString();

    run({QStringLiteral("prlimit"), QStringLiteral("--pid"), QString::number(app.pid()), QStringLiteral("--fsize=unlimited")}, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(WaitFor([&] { return readPrefs(home).value(QStringLiteral("total")).toInteger() == 20; }, 8000))
        << "the next tick saved all the merit";
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.exitCode(), 0);
}

// A save killed between its flush and its rename leaves its temporary file beside the store.
// The next start removes it before it reads the store, and leaves other files alone.
TEST_F(EndToEnd, TheTemporaryFileOfAnInterruptedSaveIsRemovedAtTheNextStart)
{
    const QString dir = storeDir(home);
    QDir().mkpath(dir);
    {
        QFile f(dir + QStringLiteral("/preferences.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"total\": 7}");
        QFile mine(dir + QStringLiteral("/.preferences.json.bak"));
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
    }
    {
        // The first save of this run (the login settings, at start) is killed at its rename.
        App killed({QStringLiteral("--autostart")},
                   {{QStringLiteral("LD_PRELOAD"), QStringLiteral(ZM_KILL_AT_RENAME_LIB)},
                    {QStringLiteral("ZM_KILL_AT_RENAME"), QStringLiteral("/.preferences.json.")},
                    {QStringLiteral("ASAN_OPTIONS"), withAsanPreloadAllowed()}});
        ASSERT_TRUE(killed.waitForExit());
        ASSERT_TRUE(killed.killedBySignal()) << killed.err().toStdString();
    }
    QStringList leftovers = storeTemporaries(home);
    leftovers.removeAll(QStringLiteral(".preferences.json.bak"));
    ASSERT_EQ(leftovers.size(), 1) << "the interrupted save left its temporary file";

    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("listen_allowed=.*total=7\n")))) << app.err().toStdString();
    EXPECT_EQ(storeTemporaries(home), QStringList{QStringLiteral(".preferences.json.bak")})
        << storeTemporaries(home).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readFile(dir + QStringLiteral("/.preferences.json.bak")), "mine");
    EXPECT_TRUE(app.err().contains(QStringLiteral("left behind by an interrupted save"))) << app.err().toStdString();
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.exitCode(), 0);
}

// The config folder turns read-only, ten merits are typed, and SIGTERM comes a second later,
// before any save tick could tell: the app says which file it could not save and why, and
// ends with status 1 instead of 0.
TEST_F(EndToEnd, ASaveThatFailsWhenASignalEndsTheAppIsLoggedAndTheStatusIsOne)
{
    GiveToUnprivilegedUser(home);
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")},
            {{QStringLiteral("ZORBEL_UI_LANGUAGE"), QStringLiteral("en")}}, RunAs::Unprivileged);
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();
    const QString store = storeDir(home) + QStringLiteral("/preferences.json");
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(store); }));
    const QByteArray before = readFile(store);
    ASSERT_EQ(::chmod(QFile::encodeName(storeDir(home)).constData(), 0555), 0);
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("abcdefghij")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("total=10\n")))) << app.err().toStdString();
    QThread::msleep(1000);
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
    ::chmod(QFile::encodeName(storeDir(home)).constData(), 0755);
    EXPECT_FALSE(app.killedBySignal());
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_TRUE(app.err().contains(
        QStringLiteral("quitting without saving the latest merit: Could not write %1: Permission denied").arg(store)))
        << app.err().toStdString();
    EXPECT_EQ(readFile(store), before);
}

// Quit in the menu while the config folder is read-only: the app asks. Keep Running leaves it
// running and counting; Quit Anyway ends it, saying what was not saved, with status 1.
TEST_F(EndToEnd, QuitWithASaveThatFailsAsksAndKeepRunningGoesOnCounting)
{
    GiveToUnprivilegedUser(home);
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")},
            {{QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorbel.ui.debug=true")},
             {QStringLiteral("ZORBEL_UI_LANGUAGE"), QStringLiteral("en")},
             {QStringLiteral("QT_STYLE_OVERRIDE"), QStringLiteral("Fusion")}},
            RunAs::Unprivileged);
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();
    ASSERT_TRUE(waitForWindows(1));
    const QString store = storeDir(home) + QStringLiteral("/preferences.json");
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(store); }));
    ASSERT_EQ(::chmod(QFile::encodeName(storeDir(home)).constData(), 0555), 0);
    struct Restore {
        QString dir;
        ~Restore() { ::chmod(QFile::encodeName(dir).constData(), 0755); }
    } restore{storeDir(home)};
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("abc")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("total=3\n")))) << app.err().toStdString();
    const QString title = QStringLiteral("Unable to save merit before quitting");

    qsizetype from = app.err().size();
    chooseQuitInTheMenu(app);
    ASSERT_GE(clickAlertButton(app, title, 1, from), 0) << "no alert: " << app.err().mid(from).toStdString();
    // Still running, and still counting: two more keys reach the total.
    ASSERT_TRUE(app.waitForNextStatus()) << "no status line after Keep Running";
    const qint64 before = app.lastStatus().section(QStringLiteral("total="), 1).toLongLong();
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("zz")});
    EXPECT_TRUE(WaitFor(
        [&] {
            app.pump(50);
            return app.lastStatus().section(QStringLiteral("total="), 1).toLongLong() >= before + 2;
        },
        8000))
        << "counted " << before << " before the keys, then " << app.lastStatus().toStdString();
    EXPECT_TRUE(app.running());

    from = app.err().size();
    chooseQuitInTheMenu(app);
    ASSERT_GE(clickAlertButton(app, title, 0, from), 0) << "no alert: " << app.err().mid(from).toStdString();
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_TRUE(app.err().contains(
        QStringLiteral("quitting without saving the latest merit: Could not write %1: Permission denied").arg(store)))
        << app.err().toStdString();
}

// No socket pair can be made for the relay of quit signals (preloaded to fail, as with no
// descriptors left): the app says so, and SIGTERM still ends it through the shutdown path,
// saving what was typed since the last tick.
TEST_F(EndToEnd, WithoutASocketPairForTheSignalRelayASigtermStillSaves)
{
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")},
            {{QStringLiteral("LD_PRELOAD"), QStringLiteral(ZM_FAIL_SOCKETPAIR_LIB)},
             {QStringLiteral("ASAN_OPTIONS"), withAsanPreloadAllowed()}});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();
    EXPECT_TRUE(app.err().contains(QStringLiteral("cannot make the socket pair that relays quit signals")))
        << app.err().toStdString();
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("merit")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("total=5\n")))) << app.err().toStdString();
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
    EXPECT_FALSE(app.killedBySignal()) << "SIGTERM killed the app without the shutdown path";
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_EQ(readPrefs(home).value(QStringLiteral("total")).toInteger(), 5);
}

namespace {
// A uid that is not ours and has no account: enough for the kernel's checks.
constexpr uid_t kOtherUid = 64123;


// Where Qt would make this user's runtime folder under tmp when the session has none, made
// unusable: another user's (when this test runs as root), else open to everyone.
void spoilQtRuntimeFolder(const QString& tmp)
{
    ::chmod(QFile::encodeName(tmp).constData(), 01777);
    const struct passwd* pw = ::getpwuid(::geteuid());
    const QString dir = tmp + QStringLiteral("/runtime-") + QString::fromLocal8Bit(pw ? pw->pw_name : "");
    QDir().mkpath(dir);
    if (::geteuid() == 0 && ::chown(QFile::encodeName(dir).constData(), kOtherUid, kOtherUid) == 0)
        ::chmod(QFile::encodeName(dir).constData(), 0700);
    else
        ::chmod(QFile::encodeName(dir).constData(), 0777);
}

QString configFolder(const TempHome& home)
{
    return home.path(QStringLiteral("home/.config/zorbel-merit"));
}
} // namespace

// No private runtime folder (XDG_RUNTIME_DIR unset, and the folder Qt would fall back to taken):
// two launches over one store still exclude each other through the lock beside the store. The
// second hands over and quits, and every count reaches the store.
TEST_F(EndToEnd, WithoutAPrivateRuntimeFolderASecondLaunchStillHandsOverAndNoCountIsLost)
{
    QTemporaryDir tmp;
    spoilQtRuntimeFolder(tmp.path());
    const QMap<QString, QString> env = {{QStringLiteral("XDG_RUNTIME_DIR"), QString()},
                                        {QStringLiteral("TMPDIR"), tmp.path()}};
    App first({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")}, env);
    ASSERT_TRUE(first.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << first.err().toStdString();
    EXPECT_TRUE(first.err().contains(QStringLiteral("the instance lock goes in ") + configFolder(home)))
        << first.err().toStdString();
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("merit")});
    ASSERT_TRUE(first.waitForErr(QRegularExpression(QStringLiteral("total=5\n")))) << first.lastStatus().toStdString();

    {
        App second({QStringLiteral("--diagnostics")}, env);
        ASSERT_TRUE(second.waitForExit(20000)) << "a second instance runs over the same store";
        EXPECT_EQ(second.exitCode(), 0) << second.err().toStdString();
        EXPECT_FALSE(second.err().contains(QStringLiteral("tap_create"))) << "it never started counting";
    }
    EXPECT_EQ(mainWindows().size(), 1);
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("ok")});
    ASSERT_TRUE(first.waitForErr(QRegularExpression(QStringLiteral("total=7\n")))) << first.lastStatus().toStdString();
    first.terminate();
    ASSERT_TRUE(first.waitForExit());
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(readPrefs(home).value(QStringLiteral("total")).toInteger(), 7);
}

// A launch from another session over the same store (another private runtime folder, or
// none) finds the running instance by the lock beside the store, and does not start a second
// counter whose saves would overwrite the first's.
TEST_F(EndToEnd, ALaunchFromAnotherSessionOverTheSameStoreDoesNotStartASecondCounter)
{
    QTemporaryDir firstRuntime, otherRuntime, tmp;
    for (const QTemporaryDir* dir : {&firstRuntime, &otherRuntime})
        ASSERT_EQ(::chmod(QFile::encodeName(dir->path()).constData(), 0700), 0);
    spoilQtRuntimeFolder(tmp.path());
    App first({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")},
              {{QStringLiteral("XDG_RUNTIME_DIR"), firstRuntime.path()}});
    ASSERT_TRUE(first.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << first.err().toStdString();
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("merit")});
    ASSERT_TRUE(first.waitForErr(QRegularExpression(QStringLiteral("total=5\n")))) << first.lastStatus().toStdString();

    const QMap<QString, QString> sessions[] = {
        {{QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path()}, {QStringLiteral("ZORBEL_UI_LANGUAGE"), QStringLiteral("en")}},
        {{QStringLiteral("XDG_RUNTIME_DIR"), QString()},
         {QStringLiteral("TMPDIR"), tmp.path()},
         {QStringLiteral("ZORBEL_UI_LANGUAGE"), QStringLiteral("en")}},
    };
    for (const auto& env : sessions) {
        SCOPED_TRACE(env.value(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("(none)")).toStdString());
        App second({QStringLiteral("--diagnostics")}, env);
        ASSERT_TRUE(second.waitForExit(20000)) << "a second instance runs over the same store";
        EXPECT_EQ(second.exitCode(), 1) << second.err().toStdString();
        EXPECT_TRUE(second.err().contains(QStringLiteral("not starting a second one over the same merits")))
            << second.err().toStdString();
        EXPECT_FALSE(second.err().contains(QStringLiteral("tap_create"))) << "it never started counting";
    }
    EXPECT_EQ(mainWindows().size(), 1);
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("ok")});
    ASSERT_TRUE(first.waitForErr(QRegularExpression(QStringLiteral("total=7\n")))) << first.lastStatus().toStdString();
    first.terminate();
    ASSERT_TRUE(first.waitForExit());
    EXPECT_EQ(readPrefs(home).value(QStringLiteral("total")).toInteger(), 7);
}

// Another user's lock (held) and socket in the runtime folder, whether the folder is open to
// everyone or a private one of ours: the app does not take that for a running instance of its
// own (it used to quit at once, silently, with status 0), talks to nobody, and starts.
TEST_F(EndToEnd, ALockAndSocketOfAnotherUserInTheRuntimeFolderAreNeverUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of a second user";
    const QString ours = QStringLiteral("%1-%2").arg(QStringLiteral(ZM_APP_ID)).arg(::geteuid());
    for (const mode_t mode : {mode_t(0777), mode_t(0700)}) {
        SCOPED_TRACE(mode == 0777 ? "a world-writable runtime folder" : "a private runtime folder");
        QTemporaryDir run;
        ::chmod(QFile::encodeName(run.path()).constData(), 0777);
        const QString lock = run.path() + QLatin1Char('/') + ours + QStringLiteral(".lock");
        const QString socket = run.path() + QLatin1Char('/') + ours + QStringLiteral(".socket");
        // The other user makes our lock and holds it, and listens on our socket's name.
        QProcess holder;
        holder.start(QStringLiteral("setpriv"),
                     {QStringLiteral("--reuid=%1").arg(kOtherUid), QStringLiteral("--regid=%1").arg(kOtherUid),
                      QStringLiteral("--clear-groups"), QStringLiteral("flock"), lock, QStringLiteral("-c"),
                      QStringLiteral("echo locked; exec sleep 60")});
        ASSERT_TRUE(holder.waitForReadyRead(5000)) << holder.readAllStandardError().toStdString();
        QProcess impostor;
        impostor.start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid=%1").arg(kOtherUid), QStringLiteral("--regid=%1").arg(kOtherUid),
                        QStringLiteral("--clear-groups"), QStringLiteral(ZM_TEST_BIN_DIR "/zm_single_instance_peer"),
                        QStringLiteral("impostor"), socket});
        ASSERT_TRUE(impostor.waitForReadyRead(5000));
        ASSERT_TRUE(impostor.readAllStandardOutput().startsWith("listening"));
        ASSERT_EQ(QFileInfo(lock).ownerId(), kOtherUid);
        // Closed again by its owner (us), the foreign files still in it.
        ::chmod(QFile::encodeName(run.path()).constData(), mode);

        App app({QStringLiteral("--diagnostics")}, {{QStringLiteral("XDG_RUNTIME_DIR"), run.path()}});
        ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success"))))
            << "exit code " << app.exitCode() << ": " << app.err().toStdString();
        EXPECT_TRUE(waitForWindows(1));
        EXPECT_TRUE(app.err().contains(QStringLiteral("the instance lock goes in ") + configFolder(home)))
            << app.err().toStdString();
        if (mode == 0700) {
            EXPECT_TRUE(app.err().contains(QStringLiteral("belongs to another user (%1)").arg(kOtherUid)))
                << app.err().toStdString();
        }
        EXPECT_FALSE(impostor.readAllStandardOutput().contains("connected")) << "nobody talked to the impostor";
        app.terminate();
        ASSERT_TRUE(app.waitForExit());
        EXPECT_EQ(app.exitCode(), 0);
        for (QProcess* p : {&holder, &impostor}) {
            p->kill();
            p->waitForFinished();
        }
    }
}

// No lock of the user's own can be had anywhere: the app says why, on standard error and in an
// alert, and ends with status 1 without reading the store or counting.
TEST_F(EndToEnd, WhenNoLockOfTheUsersOwnCanBeHadTheAppSaysWhyAndDoesNotStart)
{
    QTemporaryDir tmp;
    spoilQtRuntimeFolder(tmp.path());
    const QString blocker = home.path(QStringLiteral("blocker"));
    QFile(blocker).open(QIODevice::WriteOnly); // a file where the config folder's parent should be
    const QMap<QString, QString> env = {
        {QStringLiteral("XDG_RUNTIME_DIR"), QString()},
        {QStringLiteral("TMPDIR"), tmp.path()},
        {QStringLiteral("XDG_CONFIG_HOME"), blocker + QStringLiteral("/config")},
        {QStringLiteral("ZORBEL_UI_LANGUAGE"), QStringLiteral("en")},
        {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorbel.ui.debug=true")},
    };
    App app({QStringLiteral("--diagnostics")}, env);
    ASSERT_TRUE(app.waitForErr(QRegularExpression(
        QStringLiteral("zorbel-merit: Could not make sure that only one instance runs \\S*blocker/config/zorbel-merit: A "
                       "part of the path is not a folder\n\nWithout this lock two instances running at once would "
                       "overwrite each other's merits, so the app does not start."))))
        << app.err().toStdString();
    ASSERT_GE(clickAlertButton(app, QStringLiteral("Zorbel Merit Cannot Start"), 0, 0), 0) << app.err().toStdString();
    ASSERT_TRUE(app.waitForExit());
    EXPECT_EQ(app.exitCode(), 1);
    EXPECT_FALSE(app.killedBySignal());
    EXPECT_FALSE(app.err().contains(QStringLiteral("tap_create"))) << "it never started counting";
}

// A later launch that hands over files hears the outcome as soon as the running instance knows
// it (a refused file: before the person dismisses the alert), gives up after 10 s when the
// running instance does not answer, and ends at once on SIGTERM while it waits.
TEST_F(EndToEnd, ALaterLaunchHearsTheImportsOutcomeAtOnceAndNeverWaitsForever)
{
    const QMap<QString, QString> env = {{QStringLiteral("ZORBEL_UI_LANGUAGE"), QStringLiteral("en")},
                                        {QStringLiteral("QT_LOGGING_RULES"),
                                         QStringLiteral("zorbel.ui.debug=true;zorbel.app.debug=true")}};
    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")}, env);
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();

    const QString bad = home.path(QStringLiteral("bad.zbxpack"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a zip archive");
    }
    {
        App opener({bad}, env);
        ASSERT_TRUE(opener.waitForExit(8000)) << "the launch waits for the alert to be dismissed";
        EXPECT_EQ(opener.exitCode(), 1);
        EXPECT_TRUE(opener.err().contains(QStringLiteral("could not import the file"))) << opener.err().toStdString();
    }
    EXPECT_EQ(mainWindows().size(), 2) << "the failure alert is still open in the running app";
    ASSERT_GE(clickAlertButton(app, QStringLiteral("Unable to Import Appearance Pack"), 0, 0), 0)
        << app.err().toStdString();
    EXPECT_TRUE(WaitFor([] { return mainWindows().size() == 1; }, 10000));

    // The running instance stops answering (stopped, as a debugger or a hung disk would).
    const QString pack = QStringLiteral(ZM_TEST_SOURCE_DIR "/resources/sample-packs/sample.bell.zbxpack");
    ASSERT_EQ(::kill(pid_t(app.pid()), SIGSTOP), 0);
    {
        QElapsedTimer t;
        t.start();
        App waiting({pack}, env);
        ASSERT_TRUE(waiting.waitForExit(25000)) << "the launch waits forever";
        EXPECT_GE(t.elapsed(), 9500);
        EXPECT_EQ(waiting.exitCode(), 1);
        EXPECT_TRUE(waiting.err().contains(QStringLiteral("the running instance did not answer within 10 s")))
            << waiting.err().toStdString();
    }
    {
        App interrupted({pack}, env);
        ASSERT_TRUE(interrupted.waitForErr(QRegularExpression(QStringLiteral("waiting for the running instance's answer"))))
            << interrupted.err().toStdString();
        QElapsedTimer t;
        t.start();
        interrupted.terminate();
        ASSERT_TRUE(interrupted.waitForExit(5000)) << "SIGTERM is ignored while the launch waits";
        EXPECT_LT(t.elapsed(), 3000);
        EXPECT_FALSE(interrupted.killedBySignal());
        EXPECT_EQ(interrupted.exitCode(), 1);
        EXPECT_TRUE(interrupted.err().contains(QStringLiteral("stopped waiting for the running instance")))
            << interrupted.err().toStdString();
    }
    ::kill(pid_t(app.pid()), SIGCONT);
    app.terminate();
    EXPECT_TRUE(app.waitForExit());
}

// "Enable Global Counting" with no grant to give: the help page is handed to xdg-open, and its
// text is shown in the app whenever xdg-open cannot show it (no browser: exit status 3).
TEST_F(EndToEnd, EnableGlobalCountingShowsTheHelpTextWhenxdgOpenCannotShowThePage)
{
    for (const int status : {3, 0}) {
        SCOPED_TRACE(status == 3 ? "xdg-open finds no browser" : "xdg-open shows the page");
        QTemporaryDir bin;
        {
            QFile f(bin.path() + QStringLiteral("/xdg-open"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1/opened'\nexit %2\n")
                        .arg(bin.path())
                        .arg(status)
                        .toUtf8());
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // A Wayland session as the app sees it, on a machine with no readable input devices: the
        // explanation comes up at a manual launch, and no grant can be given at once.
        const QMap<QString, QString> env = {
            {QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland")},
            {QStringLiteral("PATH"), bin.path() + QLatin1Char(':') + qEnvironmentVariable("PATH")},
            {QStringLiteral("ZORBEL_UI_LANGUAGE"), QStringLiteral("en")},
            {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorbel.ui.debug=true")},
        };
        App app({QStringLiteral("--diagnostics")}, env);
        const qsizetype at = clickAlertButton(app, QStringLiteral("Input Monitoring Permission Required"), 0, 0);
        ASSERT_GE(at, 0) << app.err().toStdString();
        QFile opened(bin.path() + QStringLiteral("/opened"));
        ASSERT_TRUE(WaitFor([&] { return opened.exists(); }, 10000)) << "xdg-open was not run";
        ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
        EXPECT_TRUE(opened.readAll().trimmed().endsWith("/help/input-access.html"));
        const QRegularExpression help(QStringLiteral("alert buttons: How to Enable Global Counting"));
        if (status != 0) {
            ASSERT_GE(clickAlertButton(app, QStringLiteral("How to Enable Global Counting"), 0, at), 0)
                << "no help text in the app: " << app.err().toStdString();
            EXPECT_TRUE(app.err().contains(QStringLiteral("xdg-open exited with 3"))) << app.err().toStdString();
        } else {
            EXPECT_LT(waitForErrAfter(app, help, at, 3000), 0) << "the page was shown: no help text needed";
        }
        EXPECT_TRUE(WaitFor([] { return mainWindows().size() == 1; }, 10000)) << "every alert is closed";
        app.terminate();
        ASSERT_TRUE(app.waitForExit());
    }
}

// Two monitors; the window on the right one. When that monitor goes away, or shrinks under the
// window, the start-up rule places the window again at the default place of the one left; the
// place the person chose stays remembered for the next start.
TEST_F(EndToEnd, WhenItsMonitorGoesAwayOrShrinksTheWindowComesBackToTheDefaultPlace)
{
    auto own = std::make_unique<XvfbServer>(QStringList{QStringLiteral("-screen"), QStringLiteral("0"),
                                                        QStringLiteral("2560x800x24")});
    ASSERT_TRUE(own->ok());
    const QString shared = std::exchange(g_display, own->display());
    struct Restore {
        QString d;
        ~Restore() { g_display = d; }
    } restore{shared};
    const auto xrandr = [](const QStringList& args) {
        int code = -1;
        run(QStringList{QStringLiteral("xrandr")} + args, &code);
        return code;
    };
    const QString right = QStringLiteral("1280/338x800/211+1280+0");
    ASSERT_EQ(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("L"), QStringLiteral("1280/338x800/211+0+0"),
                      QStringLiteral("screen")}),
              0);
    ASSERT_EQ(xrandr({QStringLiteral("--setmonitor"), QStringLiteral("R"), right, QStringLiteral("none")}), 0);

    QDir().mkpath(configFolder(home));
    QFile seed(configFolder(home) + QStringLiteral("/preferences.json"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write(R"({"ZorbelMeritPosition": {"x": 2000, "y": 300, "width": 120, "height": 125}})");
    seed.close();
    const auto position = [] {
        const QStringList w = mainWindows();
        return w.isEmpty() ? QString()
                           : run({QStringLiteral("xdotool"), QStringLiteral("getwindowgeometry"), w.first()})
                                 .section(QLatin1Char('\n'), 1, 1)
                                 .trimmed();
    };
    const auto savedPosition = [&] {
        const QJsonObject o = readPrefs(home).value(QStringLiteral("ZorbelMeritPosition")).toObject();
        return QPoint(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt());
    };

    App app({QStringLiteral("--diagnostics"), QStringLiteral("--autostart")});
    ASSERT_TRUE(app.waitForErr(QRegularExpression(QStringLiteral("tap_create=success")))) << app.err().toStdString();
    ASSERT_TRUE(waitForWindows(1));
    EXPECT_TRUE(WaitFor([&] { return position().startsWith(QStringLiteral("Position: 2000,300")); }))
        << position().toStdString();

    ASSERT_EQ(xrandr({QStringLiteral("--delmonitor"), QStringLiteral("R")}), 0);
    EXPECT_TRUE(WaitFor([&] { return position().startsWith(QStringLiteral("Position: 1140,10")); }, 10000))
        << position().toStdString() << "\n" << app.err().toStdString();
    QThread::msleep(1000); // longer than the pause before a moved window's place is written
    EXPECT_EQ(savedPosition(), QPoint(2000, 300)) << "the place the person chose is kept";

    // One monitor over the whole output again; the person drags the window to its right; then
    // the output's resolution shrinks to a width that leaves the window outside.
    ASSERT_EQ(xrandr({QStringLiteral("--delmonitor"), QStringLiteral("L")}), 0);
    xdo({QStringLiteral("windowmove"), mainWindows().first(), QStringLiteral("2000"), QStringLiteral("300")});
    ASSERT_TRUE(WaitFor([&] { return position().startsWith(QStringLiteral("Position: 2000,300")); }))
        << position().toStdString();
    QThread::msleep(500);
    EXPECT_TRUE(position().startsWith(QStringLiteral("Position: 2000,300"))) << "a window on a screen stays";
    ASSERT_EQ(xrandr({QStringLiteral("--newmode"), QStringLiteral("1600x800"), QStringLiteral("0"), QStringLiteral("1600"),
                      QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("800"),
                      QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}),
              0);
    ASSERT_EQ(xrandr({QStringLiteral("--addmode"), QStringLiteral("screen"), QStringLiteral("1600x800")}), 0);
    ASSERT_EQ(xrandr({QStringLiteral("--output"), QStringLiteral("screen"), QStringLiteral("--mode"),
                      QStringLiteral("1600x800")}),
              0);
    EXPECT_TRUE(WaitFor([&] { return position().startsWith(QStringLiteral("Position: 1460,10")); }, 10000))
        << position().toStdString() << "\n" << app.err().toStdString();
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
}

// A Wayland session without Xwayland: the app says that it needs Xwayland and ends with status 1,
// instead of Qt's abort.
TEST(WaylandWithoutXwayland, TheAppSaysItNeedsXwaylandAndEndsWithStatusOne)
{
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
        GTEST_SKIP() << "weston is not installed (tools/install-deps.sh installs it)";
    TempHome home;
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString socket = QStringLiteral("zm-noxw-%1").arg(QCoreApplication::applicationPid());
    QProcess weston;
    QProcessEnvironment wenv = QProcessEnvironment::systemEnvironment();
    wenv.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    wenv.remove(QStringLiteral("DISPLAY"));
    wenv.remove(QStringLiteral("WAYLAND_DISPLAY"));
    weston.setProcessEnvironment(wenv);
    weston.setProcessChannelMode(QProcess::MergedChannels);
    weston.start(QStringLiteral("weston"), {QStringLiteral("--backend=headless-backend.so"),
                                             QStringLiteral("--socket=") + socket,
                                             QStringLiteral("--log=") + runtime.path() + QStringLiteral("/weston.log")});
    ASSERT_TRUE(weston.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(runtime.path() + QLatin1Char('/') + socket); }, 20000))
        << weston.readAll().toStdString();

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("ZORBEL_RESOURCE_DIR"));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(ZM_TEST_BIN_DIR "/zorbel-merit"), {QStringLiteral("--autostart")});
    ASSERT_TRUE(app.waitForFinished(30000));
    const QString err = QString::fromUtf8(app.readAllStandardError());
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(app.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("a Wayland session without Xwayland"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("install Xwayland"))) << err.toStdString();
    weston.terminate();
    weston.waitForFinished(5000);
}
