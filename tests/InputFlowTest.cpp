// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "input/EventKinds.h"
#include "input/EventTap.h"
#include "input/PermissionFlow.h"
#include "input/PermissionTexts.h"
#include "input/LinuxInputSources.h"

#include <QCoreApplication>
#include <QPointer>
#include <libinput.h>
#include <xcb/xinput.h>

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

TEST(EventKinds, XInputRawTable)
{
    EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_KEY_PRESS, 38), InputKind::Key);
    EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_KEY_RELEASE, 38), InputKind::Ignored);
    EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_KEY_PRESS, 50, /*modifierKey=*/true), InputKind::Ignored);
    for (uint32_t b : {1u, 2u, 3u, 8u, 9u})
        EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_BUTTON_PRESS, b), InputKind::Click) << b;
    for (uint32_t b : {4u, 5u, 6u, 7u})
        EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_BUTTON_PRESS, b), InputKind::Scroll) << b;
    EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_BUTTON_RELEASE, 1), InputKind::Ignored);
    EXPECT_EQ(ClassifyXIRawEvent(XCB_INPUT_RAW_MOTION, 0), InputKind::Ignored);
}

TEST(InputDevices, ReadableOnlyWhenAnEventDeviceCanBeRead)
{
    QTemporaryDir dir;
    EXPECT_FALSE(InputDevicesReadable(dir.path() + QStringLiteral("/missing")));
    EXPECT_FALSE(InputDevicesReadable(dir.path()));
    QFile f(dir.path() + QStringLiteral("/event3"));
    f.open(QIODevice::WriteOnly);
    f.close();
    EXPECT_TRUE(InputDevicesReadable(dir.path()));
}

namespace {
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
    c.checkPermission();
    EXPECT_TRUE(c.inputMonitoringAuthorized());
}

TEST_F(Flow, EnableWithoutAGrantOpensTheHelpPage)
{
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
        EnvGuard language("ZORBEL_UI_LANGUAGE", QByteArray(tc.language));
        TempHome home;
        ControllerFixture f;
        f.dialogs.openUrlSucceeds = false; // no xdg-open, or it failed
        f.dialogs.answer(kFirstButton);    // "Enable Global Counting"
        f.dialogs.answer(kFirstButton);    // the help text's button
        f.start(false);
        ASSERT_EQ(f.dialogs.opened.size(), 1u) << tc.language << ": the page is tried first";
        ASSERT_EQ(f.dialogs.shown.size(), 2u) << tc.language;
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
    f.input.grantOnRequest = true;
    f.dialogs.answer(kFirstButton);
    f.start(false);
    EXPECT_TRUE(c.inputMonitoringAuthorized());
    EXPECT_TRUE(f.dialogs.opened.empty());
}

TEST_F(Flow, AGrantWhileTheAlertIsOpenIsPickedUpByThePollBehindIt)
{
    f.dialogs.answer([&](const AlertRequest&) {
        f.input.access = true;
        // The 2 s poll keeps running under the modal alert.
        EXPECT_TRUE(WaitFor([&] { return c.inputMonitoringAuthorized(); }, 5000));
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
    first->valid = false;
    c.checkPermission();
    EXPECT_TRUE(c.inputMonitoringAuthorized());
    EXPECT_EQ(f.input.created, 2);
    EXPECT_NE(c.eventTap(), first);

    // A source that cannot be enabled again is removed; with no access left, counting stops.
    f.input.last->refuseEnable = true;
    f.input.last->enabled = false;
    f.input.access = false;
    c.checkPermission();
    EXPECT_FALSE(c.inputMonitoringAuthorized());
    EXPECT_EQ(c.eventTap(), nullptr);
}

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
    EXPECT_EQ(err, "tap_create=denied_or_unavailable\n"
                   "tap_create=denied_or_unavailable\n"
                   "listen_allowed=0 tap_valid=0 tap_enabled=0 received=0 keys=0 clicks=0 scrolls=0 total=0\n");

    ControllerFixture g;
    g.input.access = true;
    testing::internal::CaptureStderr();
    g.start(true, true);
    g.input.last->report(InputKind::Key);
    g.c().checkPermission();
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
        if (made) {
            EXPECT_EQ(backend.lastLocation, tc.location);
        }
        const int created = backend.created;
        EXPECT_EQ(tap.install(), made ? EventTap::Install::AlreadyInstalled : EventTap::Install::NotCreated);
        EXPECT_EQ(backend.created, created) << "a second install keeps the source";
    }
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

    src->switchOff();
    EXPECT_EQ(switchedOff, 1);
    EXPECT_FALSE(tap.isListening());
    tap.reenable();
    EXPECT_TRUE(tap.isListening());

    // Off but valid: the repair enables it again.
    src->enabled = false;
    tap.repair();
    EXPECT_EQ(tap.source(), src);
    EXPECT_TRUE(tap.isListening());

    // Broken: dropped (deleted once control is back in the event loop), and not re-enabled.
    QPointer<InputSource> dropped = src;
    src->enabled = false;
    src->valid = false;
    tap.reenable();
    EXPECT_FALSE(src->enabled);
    tap.repair();
    EXPECT_EQ(tap.source(), nullptr);
    EXPECT_FALSE(tap.isListening());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dropped.isNull());

    // Valid but refusing to be enabled again: dropped too.
    ASSERT_EQ(tap.install(), EventTap::Install::Created);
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
    EXPECT_EQ(backend.requests, 3);
    EXPECT_EQ(dialogs.opened.size(), 2u);
    EXPECT_EQ(dialogs.shown.size(), 3u);

    // The poll answers the grant and drops a broken source.
    ASSERT_EQ(tap.install(), EventTap::Install::Created);
    backend.last->valid = false;
    EXPECT_TRUE(flow.poll());
    EXPECT_EQ(tap.source(), nullptr);
    backend.access = false;
    EXPECT_FALSE(flow.poll());

    PermissionFlow none(nullptr, tap, dialogs);
    EXPECT_FALSE(none.request());
    EXPECT_FALSE(none.poll());
    EXPECT_EQ(dialogs.shown.size(), 3u);
}
