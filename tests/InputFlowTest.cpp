// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "input/EventKinds.h"
#include "input/EventTap.h"
#include "input/LibinputLibrary.h"
#include "input/PermissionFlow.h"
#include "input/PermissionTexts.h"
#include "input/LinuxInputSources.h"

#include "core/PreferenceKeys.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <csignal>
#include <libinput.h>
#include <xcb/xinput.h>

// The pressed flag decides only for the key and button rows; the wheel, finger and continuous rows
// pass false and still give Scroll, since a scroll has no release. POINTER_AXIS must stay Ignored
// because libinput sends that older event alongside the newer scroll ones, so counting both would
// count one movement twice.
TEST(EventKinds, LibinputTable)
{
    const struct {
        int type;
        bool pressed;
        InputKind kind;
    } cases[] = {
        {LIBINPUT_EVENT_KEYBOARD_KEY, true, InputKind::Key},
        {LIBINPUT_EVENT_KEYBOARD_KEY, false, InputKind::Ignored},
        {LIBINPUT_EVENT_POINTER_BUTTON, true, InputKind::Click},
        {LIBINPUT_EVENT_POINTER_BUTTON, false, InputKind::Ignored},
        {LIBINPUT_EVENT_POINTER_SCROLL_WHEEL, false, InputKind::Scroll},
        {LIBINPUT_EVENT_POINTER_SCROLL_FINGER, false, InputKind::Scroll},
        {LIBINPUT_EVENT_POINTER_SCROLL_CONTINUOUS, false, InputKind::Scroll},
        {LIBINPUT_EVENT_POINTER_AXIS, false, InputKind::Ignored},
        {LIBINPUT_EVENT_POINTER_MOTION, false, InputKind::Ignored},
        {LIBINPUT_EVENT_POINTER_MOTION_ABSOLUTE, false, InputKind::Ignored},
        {LIBINPUT_EVENT_DEVICE_ADDED, false, InputKind::Ignored},
        {LIBINPUT_EVENT_TOUCH_DOWN, false, InputKind::Ignored},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(ClassifyLibinputEvent(tc.type, tc.pressed), tc.kind) << tc.type << " " << tc.pressed;
    EXPECT_EQ(ClassifyLibinputEvent(LIBINPUT_EVENT_KEYBOARD_KEY, true, /*modifierKey=*/true), InputKind::Ignored);
    EXPECT_TRUE(IsEvdevModifierKey(42));   // left shift
    EXPECT_TRUE(IsEvdevModifierKey(58));   // caps lock
    EXPECT_FALSE(IsEvdevModifierKey(30));  // A
}

// The second argument is the event's detail: a keycode for keys, a button number for buttons. X
// keycodes are evdev codes plus 8, so 38 is the A key (30 + 8) and 50 is left shift (42 + 8), the
// same keys as in the libinput checks above.
TEST(EventKinds, XInputRawTable)
{
    EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_KEY_PRESS, 38), InputKind::Key);
    EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_KEY_RELEASE, 38), InputKind::Ignored);
    EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_KEY_PRESS, 50, /*modifierKey=*/true), InputKind::Ignored);
    // X has no separate raw event for the wheel: it arrives as presses of buttons 4 to 7, so the
    // button number alone separates a click from a scroll. 8 and 9 are the side buttons and count
    // as clicks.
    for (uint32_t b : {1u, 2u, 3u, 8u, 9u})
        EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_BUTTON_PRESS, b), InputKind::Click) << b;
    for (uint32_t b : {4u, 5u, 6u, 7u})
        EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_BUTTON_PRESS, b), InputKind::Scroll) << b;
    EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_BUTTON_RELEASE, 1), InputKind::Ignored);
    EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_MOTION, 0), InputKind::Ignored);
}

TEST(InputDevices, ReadableOnlyWhenAnEventDeviceCanBeRead)
{
    // Goes through the cases in order: a directory that does not exist, one that is empty, then
    // the same one holding a readable entry. An ordinary empty file named like an event device is
    // enough for true, so the test needs no real device.
    QTemporaryDir dir;
    EXPECT_FALSE(InputDevicesReadable(dir.path() + QStringLiteral("/missing")));
    EXPECT_FALSE(InputDevicesReadable(dir.path()));
    QFile f(dir.path() + QStringLiteral("/event3"));
    f.open(QIODevice::WriteOnly);
    f.close();
    EXPECT_TRUE(InputDevicesReadable(dir.path()));
}

namespace {
// Member order matters: home comes first so that it is in place before f is built and goes away
// after it, and c is a reference obtained from f, so it has to be declared below it.
struct Flow : ::testing::Test {
    TempHome home;
    ControllerFixture f;
    MeritController& c = f.c();
};
} // namespace

TEST_F(Flow, ReportsBecomeMeritsByKind)
{
    f.input.access = true;
    f.start();
    ASSERT_TRUE(c.inputMonitoringAuthorized());
    FakeInputSource* src = f.input.last;
    src->report(InputKind::Key);
    src->report(InputKind::Click);
    src->report(InputKind::Scroll);
    // Only 0.05 s passes, so the second scroll joins the first one's gesture. It is still
    // received, which is why there are 4 received events (key, click, two scrolls) but 3 merits.
    // The Ignored report adds to neither number.
    f.clock.advance(0.05);
    src->report(InputKind::Scroll); // same gesture
    src->report(InputKind::Ignored);
    EXPECT_EQ(c.total(), 3);
    EXPECT_EQ(c.receivedEvents(), 4u);
    EXPECT_EQ(c.receivedKeys(), 1u);
    EXPECT_EQ(c.receivedClicks(), 1u);
    EXPECT_EQ(c.receivedScrolls(), 2u);
}

TEST_F(Flow, DeviceLevelFirstThenSessionLevel)
{
    // Without device access the session level is the fallback. The second fixture offers both
    // levels at once, which shows that the device level is preferred and not just used when it is
    // the sole choice.
    f.input.access = false;
    f.input.sessionAvailable = true;
    f.start();
    EXPECT_TRUE(c.inputMonitoringAuthorized());
    EXPECT_EQ(f.input.lastLocation, InputLocation::Session);

    ControllerFixture g;
    g.input.access = true;
    g.input.sessionAvailable = true;
    g.start();
    EXPECT_EQ(g.input.lastLocation, InputLocation::Device);
}

TEST_F(Flow, NotNowLeavesCountingOffAndTheIntroComesAtEveryManualLaunch)
{
    // Answers are queued before start() because the intro is shown, and answered, while start()
    // runs. The second button is "Not Now", so no access request is made and no help page is
    // opened afterwards.
    f.dialogs.answer(kSecondButton);
    f.start(/*autostart=*/false);
    ASSERT_EQ(f.dialogs.shown.size(), 1u);
    EXPECT_EQ(f.dialogs.shown[0].buttons.size(), 2);
    EXPECT_FALSE(f.dialogs.shown[0].informative.contains(QStringLiteral("macOS")));
    EXPECT_FALSE(f.dialogs.shown[0].informative.contains(QStringLiteral("Mac")));
    EXPECT_FALSE(c.inputMonitoringAuthorized());
    EXPECT_EQ(f.input.requests, 0);
    EXPECT_TRUE(f.dialogs.opened.empty());
}

TEST_F(Flow, AutostartShowsNoIntroAndALaterGrantIsPickedUpByThePoll)
{
    f.start(/*autostart=*/true);
    EXPECT_TRUE(f.dialogs.shown.empty());
    EXPECT_FALSE(c.inputMonitoringAuthorized());
    f.input.access = true; // granted elsewhere
    // Calling checkPermission() by hand does what the timed poll would do, so the test need not
    // wait for it.
    c.checkPermission();
    EXPECT_TRUE(c.inputMonitoringAuthorized());
}

TEST_F(Flow, EnableWithoutAGrantOpensTheHelpPage)
{
    // Access is never granted here, so the one request fails and the flow falls through to the
    // help page, whose address comes from the backend.
    f.dialogs.answer(kFirstButton);
    f.start(false);
    EXPECT_EQ(f.input.requests, 1);
    ASSERT_EQ(f.dialogs.opened.size(), 1u);
    EXPECT_EQ(f.dialogs.opened[0], f.input.accessHelpUrl());
}

TEST(FlowHelp, WhenNoProgramOpensTheHelpPageItsTextIsShownInTheApp)
{
    const struct {
        const char* language;
        const char* title;
        const char* button;
    } cases[] = {
        {"en", "How to Enable Global Counting", "OK"},
        {"zh", "如何开启全局计数", "知道了"},
    };
    for (const auto& tc : cases) {
        // The guard is made before the controller so that the texts are chosen under this
        // language. Each round has its own home, controller and dialogs, so the counts below start
        // from zero for both languages.
        EnvGuard language("ZORBEL_UI_LANGUAGE", QByteArray(tc.language));
        TempHome home;
        ControllerFixture f;
        f.dialogs.openUrlSucceeds = false; // no xdg-open, or it failed
        f.dialogs.answer(kFirstButton);    // "Enable Global Counting"
        f.dialogs.answer(kFirstButton);    // the help text's button
        f.start(false);
        ASSERT_EQ(f.dialogs.opened.size(), 1u) << tc.language << ": the page is tried first";
        ASSERT_EQ(f.dialogs.shown.size(), 2u) << tc.language;
        // Entry 0 is the intro and entry 1 is the help text, matching the two answers queued
        // above.
        const AlertRequest& help = f.dialogs.shown[1];
        EXPECT_EQ(help.message, QString::fromUtf8(tc.title));
        EXPECT_TRUE(help.informative.contains(QStringLiteral("sudo adduser \"$USER\" input"))) << help.informative.toStdString();
        EXPECT_TRUE(help.informative.contains(QStringLiteral("/help/input-access.html"))) << "where the full page is";
        EXPECT_EQ(help.buttons, QStringList{QString::fromUtf8(tc.button)});
        EXPECT_FALSE(f.c().inputMonitoringAuthorized());
    }
}

TEST_F(Flow, EnableWithAnImmediateGrantStartsCountingWithoutHelpPage)
{
    // The grant comes during the request itself, so access is there when the flow looks at the
    // result and the help page is skipped.
    f.input.grantOnRequest = true;
    f.dialogs.answer(kFirstButton);
    f.start(false);
    EXPECT_TRUE(c.inputMonitoringAuthorized());
    EXPECT_TRUE(f.dialogs.opened.empty());
}

TEST_F(Flow, AGrantWhileTheAlertIsOpenIsPickedUpByThePollBehindIt)
{
    // The callback runs while the alert is still open and start() has not returned, so the grant
    // can be noticed only by the poll. The 5000 ms limit leaves room for two poll periods.
    f.dialogs.answer([&](const AlertRequest&) {
        f.input.access = true;
        // The 2 s poll keeps running under the modal alert.
        EXPECT_TRUE(WaitFor([&] { return c.inputMonitoringAuthorized(); }, 5000));
        // Answering "Not Now" after the grant must not undo it: counting is already on and stays
        // on.
        return kSecondButton;
    });
    f.start(false);
    EXPECT_TRUE(c.inputMonitoringAuthorized());
}

TEST_F(Flow, ABrokenSourceIsRemovedAndRecreatedByTheNextPoll)
{
    f.input.access = true;
    f.start();
    FakeInputSource* first = f.input.last;
    // With access still granted, one checkPermission() both drops the invalid source and makes its
    // replacement, so counting is on again when the call returns. The count of 2 is the source
    // from start() plus this one.
    first->valid = false;
    c.checkPermission();
    EXPECT_TRUE(c.inputMonitoringAuthorized());
    EXPECT_EQ(f.input.created, 2);
    EXPECT_NE(c.eventTap(), first);

    // A source that cannot be enabled again is removed; with no access left, counting stops.
    f.input.last->refuseEnable = true;
    f.input.last->enabled = false;
    // Access is withdrawn as well, because otherwise the same poll would make a new source as it
    // did above and counting would go on.
    f.input.access = false;
    c.checkPermission();
    EXPECT_FALSE(c.inputMonitoringAuthorized());
    EXPECT_EQ(c.eventTap(), nullptr);
}

// There is no checkPermission() call here: the source's own notification must bring it back,
// without waiting for the next poll.
TEST_F(Flow, SwitchedOffBySystemIsReEnabledFromTheNotification)
{
    f.input.access = true;
    f.start();
    f.input.last->switchOff();
    EXPECT_TRUE(c.inputMonitoringAuthorized());
    EXPECT_TRUE(f.input.last->enabled);
}

namespace {
// Only the app's own diagnostics lines (the platform may add notes of its own).
std::string diagnosticsOnly(const std::string& err)
{
    // Keeps lines by their prefix and puts back the newline that split() removed, so the expected
    // text can be compared whole. The input_source= line is not among the prefixes; the helper
    // test that needs it looks at the raw output instead.
    std::string out;
    for (const QString& line : QString::fromStdString(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.startsWith(QLatin1String("tap_create=")) || line.startsWith(QLatin1String("listen_allowed=")))
            out += line.toStdString() + "\n";
    return out;
}
} // namespace

TEST_F(Flow, DiagnosticsLinesAtStartAndOnEveryPoll)
{
    testing::internal::CaptureStderr();
    f.start(true, /*diagnostics=*/true);
    c.checkPermission();
    const std::string err = diagnosticsOnly(testing::internal::GetCapturedStderr());
    // The first line comes from start(). The poll tries again, fails again and then writes its
    // status line, which makes two tap_create lines before the single listen_allowed one.
    EXPECT_EQ(err, "tap_create=denied_or_unavailable\n"
                   "tap_create=denied_or_unavailable\n"
                   "listen_allowed=0 tap_valid=0 tap_enabled=0 received=0 keys=0 clicks=0 scrolls=0 total=0\n");

    ControllerFixture g;
    g.input.access = true;
    testing::internal::CaptureStderr();
    g.start(true, true);
    g.input.last->report(InputKind::Key);
    g.c().checkPermission();
    // The source made at start is still valid, so the poll does not create another and tap_create
    // appears once. The one key reported in between shows up as received=1, keys=1 and total=1.
    EXPECT_EQ(diagnosticsOnly(testing::internal::GetCapturedStderr()),
              "tap_create=success\nlisten_allowed=1 tap_valid=1 tap_enabled=1 received=1 keys=1 clicks=0 scrolls=0 total=1\n");

    ControllerFixture quiet;
    testing::internal::CaptureStderr();
    quiet.start(true, false);
    quiet.c().checkPermission();
    EXPECT_EQ(diagnosticsOnly(testing::internal::GetCapturedStderr()), "");
}

// The input units on their own, without the controller.
TEST(EventTapUnit, DeviceLevelFirstThenSessionLevelAndInstallIsOncePerSource)
{
    const struct {
        bool access;
        bool sessionAvailable;
        EventTap::Install result;
        InputLocation location;
    } cases[] = {
        {true, true, EventTap::Install::Created, InputLocation::Device},
        {false, true, EventTap::Install::Created, InputLocation::Session},
        {false, false, EventTap::Install::NotCreated, InputLocation::Device},
    };
    for (const auto& tc : cases) {
        FakeInputBackend backend;
        backend.access = tc.access;
        backend.sessionAvailable = tc.sessionAvailable;
        EventTap tap(&backend);
        EXPECT_EQ(tap.install(), tc.result) << tc.access << tc.sessionAvailable;
        const bool made = tc.result == EventTap::Install::Created;
        EXPECT_EQ(tap.isListening(), made);
        EXPECT_EQ(tap.source() != nullptr, made);
        // In the last row nothing is created, so its location is just a filler and is not
        // compared.
        if (made) {
            EXPECT_EQ(backend.lastLocation, tc.location);
        }
        const int created = backend.created;
        // Installing again is harmless either way: with a source in place it says
        // AlreadyInstalled, and without one it tries again and fails again. In both cases the
        // backend's creation count stays where the first install left it.
        EXPECT_EQ(tap.install(), made ? EventTap::Install::AlreadyInstalled : EventTap::Install::NotCreated);
        EXPECT_EQ(backend.created, created) << "a second install keeps the source";
    }
    // A tap without a backend is allowed: install() reports NotCreated and the tap is simply not
    // listening.
    EventTap none(nullptr);
    EXPECT_EQ(none.install(), EventTap::Install::NotCreated);
    EXPECT_FALSE(none.isListening());
}

TEST(EventTapUnit, ForwardsKindsAndTheSystemSwitchOffAndRepairsOrDropsItsSource)
{
    FakeInputBackend backend;
    backend.access = true;
    EventTap tap(&backend);
    std::vector<InputKind> kinds;
    int switchedOff = 0;
    QObject::connect(&tap, &EventTap::inputOccurred, [&](InputKind k) { kinds.push_back(k); });
    QObject::connect(&tap, &EventTap::disabledBySystem, [&] { ++switchedOff; });
    ASSERT_EQ(tap.install(), EventTap::Install::Created);
    FakeInputSource* src = backend.last;
    src->report(InputKind::Click);
    src->report(InputKind::Scroll);
    EXPECT_EQ(kinds, (std::vector<InputKind>{InputKind::Click, InputKind::Scroll}));

    // The tap passes the switch-off on but does not turn the source on again by itself. Its owner
    // has to call reenable(), as the controller does in the notification test above.
    src->switchOff();
    EXPECT_EQ(switchedOff, 1);
    EXPECT_FALSE(tap.isListening());
    tap.reenable();
    EXPECT_TRUE(tap.isListening());

    // Off but valid: the repair enables it again.
    src->enabled = false;
    tap.repair();
    // The same pointer shows that a source which is merely off is repaired in place and not
    // replaced.
    EXPECT_EQ(tap.source(), src);
    EXPECT_TRUE(tap.isListening());

    // Broken: dropped (deleted once control is back in the event loop), and not re-enabled.
    QPointer<InputSource> dropped = src;
    src->enabled = false;
    src->valid = false;
    // reenable() leaves an invalid source off and does not remove it; dropping it is the job of
    // repair().
    tap.reenable();
    EXPECT_FALSE(src->enabled);
    tap.repair();
    EXPECT_EQ(tap.source(), nullptr);
    EXPECT_FALSE(tap.isListening());
    // No event loop runs in this test, so the pending deletion is carried out by hand. Until then
    // the object still exists, and after it the QPointer has turned null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dropped.isNull());

    // Valid but refusing to be enabled again: dropped too.
    ASSERT_EQ(tap.install(), EventTap::Install::Created);
    // The install above made a new source, so backend.last now points to that one and src must no
    // longer be used.
    backend.last->enabled = false;
    backend.last->refuseEnable = true;
    tap.repair();
    EXPECT_EQ(tap.source(), nullptr);
}

TEST(PermissionFlowUnit, IntroRequestAndHelpWithoutTheController)
{
    FakeInputBackend backend;
    backend.wayland = true;
    EventTap tap(&backend);
    ScriptedDialogs dialogs;
    PermissionFlow flow(&backend, tap, dialogs);

    dialogs.answer(kFirstButton);
    EXPECT_TRUE(flow.askToEnable());
    dialogs.answer(kSecondButton);
    EXPECT_FALSE(flow.askToEnable());
    ASSERT_EQ(dialogs.shown.size(), 2u);
    // The argument true matches backend.wayland set above: the intro has its own wording for a
    // Wayland session.
    EXPECT_EQ(dialogs.shown[0].informative, PermissionTexts::text(true));
    EXPECT_EQ(dialogs.shown[0].buttons, (QStringList{PermissionTexts::enableButton(), PermissionTexts::notNowButton()}));

    // No grant: the help page opens; when it cannot, its text is shown.
    EXPECT_FALSE(flow.request());
    EXPECT_EQ(dialogs.opened, std::vector<QUrl>{backend.accessHelpUrl()});
    EXPECT_EQ(dialogs.shown.size(), 2u);
    dialogs.openUrlSucceeds = false;
    dialogs.answer(kFirstButton);
    EXPECT_FALSE(flow.request());
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[2].message, PermissionTexts::helpTitle());

    // A grant on request: no page, no alert.
    backend.grantOnRequest = true;
    EXPECT_TRUE(flow.request());
    // Three requests were made: one that opened the page, one where the page failed to open, and
    // this granted one. The failed opening is recorded too, so opened holds 2 entries.
    EXPECT_EQ(backend.requests, 3);
    EXPECT_EQ(dialogs.opened.size(), 2u);
    EXPECT_EQ(dialogs.shown.size(), 3u);

    // The poll answers the grant and drops a broken source.
    ASSERT_EQ(tap.install(), EventTap::Install::Created);
    backend.last->valid = false;
    // The result tells whether access is granted, not whether the tap listens: it is true here
    // even though the same call drops the broken source.
    EXPECT_TRUE(flow.poll());
    EXPECT_EQ(tap.source(), nullptr);
    backend.access = false;
    EXPECT_FALSE(flow.poll());

    // Without a backend both calls return false and show nothing, so the number of alerts stays at
    // 3.
    PermissionFlow none(nullptr, tap, dialogs);
    EXPECT_FALSE(none.request());
    EXPECT_FALSE(none.poll());
    EXPECT_EQ(dialogs.shown.size(), 3u);
}

// The input helper on a Wayland session, through the real backend: a stand-in helper runs as a
// real process on real pipes.
namespace {

// Run N of the stand-in writes the bytes of records.N and notes its process id in pid.N; then it
// ends with status 3 when exit.N exists, or else copies what the app tells it into stdin.N until
// its input ends.
class StandInHelper {
public:
    StandInHelper()
    {
        QFile script(path(QStringLiteral("helper.sh")));
        script.open(QIODevice::WriteOnly);
        // The script carries its directory in its text, so it needs no arguments or environment to
        // find the files that the test writes and reads.
        script.write(QStringLiteral("dir='%1'\n").arg(m_dir.path()).toUtf8());
        // The run number is the last one in "runs" plus one, so a missing file gives run 1. The
        // final exec keeps the shell's process id, so pid.N remains right for the copying cat.
        // Descriptor 3 must be copied before standard output is sent to the file, or it would
        // point at the file instead of the pipe.
        script.write("n=$(( $(cat \"$dir/runs\" 2>/dev/null || echo 0) + 1 ))\n"
                     "echo \"$n\" > \"$dir/runs\"\n"
                     "echo \"$$\" > \"$dir/pid.$n\"\n"
                     "cat \"$dir/records.$n\" 2>/dev/null\n"
                     "[ -e \"$dir/exit.$n\" ] && exit 3\n"
                     // Its output stays open (as descriptor 3) while it copies.
                     "exec cat 3>&1 > \"$dir/stdin.$n\"\n");
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Must be called before run N starts, as the script reads the file once. A run with no records
    // file writes nothing. The exit file is only tested for existence, so opening it is enough.
    void records(int run, const QByteArray& bytes, bool thenExit = false)
    {
        QFile f(path(QStringLiteral("records.%1").arg(run)));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        if (thenExit) {
            QFile e(path(QStringLiteral("exit.%1").arg(run)));
            e.open(QIODevice::WriteOnly);
        }
    }
    QByteArray read(const QString& name) const
    {
        // A file that is not there yet reads as empty, so runs() is 0 before the first start and
        // received() can be polled with WaitFor.
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int runs() const { return read(QStringLiteral("runs")).trimmed().toInt(); }
    QByteArray received(int run) const { return read(QStringLiteral("stdin.%1").arg(run)); }
    // Gives 0 until the run has written its id, so use it only for a run known to have started:
    // kill() with 0 would signal the test's own process group.
    pid_t pid(int run) const { return pid_t(read(QStringLiteral("pid.%1").arg(run)).trimmed().toInt()); }

    LinuxInputBackend::Options options(ControllerFixture& f, bool installed = true) const
    {
        LinuxInputBackend::Options o;
        o.devInputDir = m_devices.path(); // no device this user may read
        if (installed)
            o.helper.command = {QStringLiteral("/bin/sh"), {m_dir.filePath(QStringLiteral("helper.sh"))}};
        // The backend shares the fixture's clock and preferences, so advancing the clock moves the
        // restart delay and the test can read what the helper leaves remembered. Both are plain
        // pointers into f.
        o.helper.clock = &f.clock;
        o.helper.preferences = &f.prefs;
        return o;
    }

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_devices;
};

// The input log's lines while it lives.
class InputLog {
public:
    InputLog()
    {
        s_lines = &m_lines;
        // A message handler is a plain function, so the lambda cannot capture and reaches the list
        // through the static s_lines. That allows one InputLog at a time. While it lives, messages
        // of other categories are dropped and not passed on.
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            if (s_lines && context.category && QByteArray(context.category) == "zorbel.input")
                s_lines->append(message);
        });
    }
    ~InputLog()
    {
        // The handler is put back first, so that it is no longer installed when its list goes
        // away.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    const QStringList& lines() const { return m_lines; }

private:
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// The environment guards come before the app, which each test builds later through app(), so the
// backend finds a Wayland session and no display when it is made. The helper outlives the app
// because the test's local app is destroyed first.
struct HelperFlow : ::testing::Test {
    TempHome home;
    EnvGuard session{"XDG_SESSION_TYPE", QByteArray("wayland")};
    EnvGuard waylandDisplay{"WAYLAND_DISPLAY", std::nullopt};
    // No X server: the helper is told the X server's default repeat settings.
    EnvGuard display{"DISPLAY", std::nullopt};
    StandInHelper helper;

    std::unique_ptr<ControllerFixture> app(bool installed = true)
    {
        // The backend is built by a callback because its options need the clock and preferences of
        // the very fixture that will hold it.
        return std::make_unique<ControllerFixture>([this, installed](ControllerFixture& f) {
            return std::make_unique<LinuxInputBackend>(helper.options(f, installed));
        });
    }
};

} // namespace

TEST_F(HelperFlow, CountsWhatTheHelperHandsOverAndRestartsADeadOneAtMostOnceAMinute)
{
    InputLog log;
    helper.records(1, "rkkcsx"); // 'x' is no record: ignored
    helper.records(2, "rk", /*thenExit=*/true);
    helper.records(3, "rc");
    auto app = this->app();
    ControllerFixture& f = *app;
    MeritController& c = f.c();
    f.start(/*autostart=*/true);
    EXPECT_EQ(helper.runs(), 0) << "not started before the person asks for it";
    EXPECT_FALSE(c.inputMonitoringAuthorized());

    c.requestListenPermission(); // "Enable Global Counting"
    EXPECT_TRUE(f.dialogs.opened.empty()) << "no help page: the helper is the grant";
    // 'r' opens the records and is not counted itself, so "rkkcsx" gives two keys, one click and
    // one scroll: 4. The wait is needed because the bytes come from a real process.
    ASSERT_TRUE(WaitFor([&] { return c.total() == 4; })) << c.total();
    EXPECT_EQ(c.receivedKeys(), 2u);
    EXPECT_EQ(c.receivedClicks(), 1u);
    EXPECT_EQ(c.receivedScrolls(), 1u);
    EXPECT_EQ(c.receivedEvents(), 4u);
    EXPECT_TRUE(c.inputMonitoringAuthorized());
    ASSERT_NE(c.eventTap(), nullptr);
    EXPECT_EQ(c.eventTap()->sourceName(), "helper");
    EXPECT_TRUE(f.prefs.boolForKey(PrefKey::inputHelperWorked)) << "remembered once it worked";
    EXPECT_TRUE(WaitFor([&] { return helper.received(1) == "repeat 660 40\n"; })) << helper.received(1).constData();

    // The helper dies: counting stops, and it is started again a minute after its last start.
    ASSERT_EQ(::kill(helper.pid(1), SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return !c.inputMonitoringAuthorized(); }));
    // 2.0 + 57.9 is 59.9 s after the first start, just short of the minute; the 0.1 s step below
    // completes it. The clock is moved by hand, so no real time is spent.
    for (double step : {2.0, 57.9}) {
        f.clock.advance(step);
        c.checkPermission();
        EXPECT_EQ(c.eventTap(), nullptr) << "not started again within the minute";
    }
    f.clock.advance(0.1);
    c.checkPermission();
    EXPECT_NE(c.eventTap(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return helper.runs() == 2; }));
    // Its records count on top; then it ends by itself at once.
    ASSERT_TRUE(WaitFor([&] { return c.total() == 5 && !c.inputMonitoringAuthorized(); })) << c.total();
    // Run 2 began at 60 s, so the minute is counted anew from there: 2 s is too early, and 2 + 58
    // reaches 120 s, when run 3 may start.
    f.clock.advance(2);
    c.checkPermission();
    EXPECT_EQ(c.eventTap(), nullptr) << "a helper that ends at once is not started again at once";
    f.clock.advance(58);
    c.checkPermission();
    EXPECT_TRUE(WaitFor([&] { return helper.runs() == 3; }));
    ASSERT_TRUE(WaitFor([&] { return c.total() == 6; })) << c.total();
    EXPECT_TRUE(c.inputMonitoringAuthorized());
    // Totals over all runs: keys 2 + 1 + 0 and clicks 1 + 0 + 1, which with the one scroll make
    // the 6 merits above. A restart does not reset the counts.
    EXPECT_EQ(c.receivedKeys(), 3u);
    EXPECT_EQ(c.receivedClicks(), 2u);

    QStringList ended;
    for (const QString& line : log.lines())
        if (line.contains(QLatin1String("input helper ended")))
            ended << line;
    // Two runs have ended and the third is still copying its input. A process ended by a signal is
    // logged as 128 plus the signal number, so SIGKILL (9) gives 137; the 3 is the script's own
    // exit status.
    ASSERT_EQ(ended.size(), 2) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(ended[0].contains(QLatin1String("exit status 137"))) << ended[0].toStdString();
    EXPECT_TRUE(ended[1].contains(QLatin1String("exit status 3"))) << ended[1].toStdString();
}

TEST_F(HelperFlow, AHelperThatNeverBecameReadyWaitsUntilThePersonAsksAgain)
{
    InputLog log;
    helper.records(1, "", /*thenExit=*/true); // pkexec refused, or the request was dismissed
    helper.records(2, "rk");
    auto app = this->app();
    ControllerFixture& f = *app;
    MeritController& c = f.c();
    f.start(true);
    c.requestListenPermission();
    ASSERT_TRUE(WaitFor([&] { return helper.runs() == 1 && !c.inputMonitoringAuthorized(); }));
    // Ten minutes is far beyond the one-minute delay that applies to a helper which had been
    // ready. This run ended without writing 'r', so time alone does not bring it back.
    f.clock.advance(600);
    c.checkPermission();
    EXPECT_EQ(c.eventTap(), nullptr) << "not asked again behind the person's back";
    EXPECT_EQ(helper.runs(), 1);
    EXPECT_FALSE(f.prefs.boolForKey(PrefKey::inputHelperWorked));
    EXPECT_EQ(log.lines().filter(QStringLiteral("did not start")).size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();

    c.requestListenPermission(); // asked again: started at once
    // No clock step is needed after the request. Run 2 then writes 'r', and that is what sets the
    // remembered preference; the failed run left it unset.
    EXPECT_TRUE(WaitFor([&] { return helper.runs() == 2; }));
    ASSERT_TRUE(WaitFor([&] { return c.total() == 1; }));
    EXPECT_TRUE(f.prefs.boolForKey(PrefKey::inputHelperWorked));
}

TEST_F(HelperFlow, OnceItHasWorkedItStartsAtEveryStartWithoutAskingAndDiagnosticsNameIt)
{
    helper.records(1, "rk");
    helper.records(2, "rkk");
    for (const bool autostart : {true, false}) {
        auto app = this->app();
        ControllerFixture& f = *app;
        // Set before start(), which is where the app decides whether to start the helper without
        // being asked.
        f.prefs.setBool(PrefKey::inputHelperWorked, true);
        testing::internal::CaptureStderr();
        f.start(autostart, /*diagnostics=*/true);
        const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
        EXPECT_TRUE(err.contains(QLatin1String("tap_create=success\ninput_source=helper\n"))) << err.toStdString();
        EXPECT_TRUE(f.dialogs.shown.empty()) << "no explanation while the helper starts, also on a manual launch";
        ASSERT_TRUE(WaitFor([&] { return f.c().total() == (autostart ? 1 : 2); }));
    }
}

TEST_F(HelperFlow, AManualFirstStartExplainsAndEnableStartsTheHelperWithoutTheHelpPage)
{
    helper.records(1, "rc");
    auto app = this->app();
    ControllerFixture& f = *app;
    // Pressing the first button leads straight into the access request, and with a helper
    // installed that starts it, so the intro stays the one alert and no page opens.
    f.dialogs.answer(kFirstButton); // "Enable Global Counting"
    f.start(/*autostart=*/false);
    ASSERT_EQ(f.dialogs.shown.size(), 1u);
    EXPECT_EQ(f.dialogs.shown[0].buttons.first(), PermissionTexts::enableButton());
    EXPECT_TRUE(f.dialogs.opened.empty());
    EXPECT_TRUE(WaitFor([&] { return helper.runs() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return f.c().total() == 1; }));
}

TEST_F(HelperFlow, WithoutAnInstalledHelperOrWithReadableDevicesNoHelperStarts)
{
    {
        // Not installed (or no pkexec): the button opens the help page, as before.
        auto app = this->app(/*installed=*/false);
        ControllerFixture& f = *app;
        f.start(true);
        f.c().requestListenPermission();
        EXPECT_EQ(f.dialogs.opened.size(), 1u);
        EXPECT_FALSE(f.c().inputMonitoringAuthorized());
    }
    // The group "input": the devices themselves are read, the helper is not needed.
    QTemporaryDir devices;
    QFile event(devices.filePath(QStringLiteral("event0")));
    ASSERT_TRUE(event.open(QIODevice::WriteOnly));
    event.close();
    ControllerFixture f([&](ControllerFixture& fx) {
        LinuxInputBackend::Options o = helper.options(fx);
        o.devInputDir = devices.path();
        return std::make_unique<LinuxInputBackend>(o);
    });
    // The helper is installed, remembered as working and asked for below, so everything else
    // speaks for starting it. The readable device alone must keep runs() at 0.
    f.prefs.setBool(PrefKey::inputHelperWorked, true);
    f.start(true);
    f.c().requestListenPermission();
    f.c().checkPermission();
    EXPECT_EQ(helper.runs(), 0);
    EXPECT_TRUE(f.dialogs.opened.empty());
}

// libinput and libudev are opened when the devices are first read, not linked: the system's
// resolve in full, once for the run.
TEST(LibinputAtRunTime, TheSystemsLibrariesResolveInFull)
{
    QString problem;
    const LibinputLibrary* lib = LibinputLibrary::system(&problem);
    ASSERT_NE(lib, nullptr) << problem.toStdString();
    // Getting the same pointer back shows that the table is shared, and that passing null for the
    // problem text is allowed.
    EXPECT_EQ(LibinputLibrary::system(nullptr), lib) << "opened once for the run";
// The two lists apply this macro to each function name they hold, so a function added to a list is
// checked here without further change. The semicolon is part of the macro because the uses below
// have none, and #name puts the unresolved function into the failure message.
#define ZM_EXPECT_RESOLVED(name) EXPECT_NE(lib->name, nullptr) << #name;
    ZM_LIBINPUT_FUNCTIONS(ZM_EXPECT_RESOLVED)
    ZM_UDEV_FUNCTIONS(ZM_EXPECT_RESOLVED)
#undef ZM_EXPECT_RESOLVED
    // A udev context made and released through the table.
    udev* u = lib->udev_new();
    ASSERT_NE(u, nullptr);
    // udev_unref() returns null, so this checks that the call through the table works and also
    // releases the context made above.
    EXPECT_EQ(lib->udev_unref(u), nullptr);
}
