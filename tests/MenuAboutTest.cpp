// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "core/PreferenceKeys.h"
#include "scene/MeritView.h"
#include "ui/AboutText.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>

namespace {
// Drives the context menu, the About panel and the shutdown through a controller that is already
// started, and checks the results in the test doubles around it. A test first scripts the dialogs'
// answer or menu callback, then calls the controller, then reads the recorded dialogs, the request
// count or the stored preferences. The script has to be in place before the call, because it runs
// while the dialog or menu is being shown. Member order matters: c refers into f and so is
// declared after it, and home is built before both and destroyed after them.
struct Menu : ::testing::Test {
    TempHome home;
    ControllerFixture f;
    MeritController& c = f.c();
    void SetUp() override { f.start(); }
};
} // namespace

TEST_F(Menu, ItemsOrderTextsAndCheckMarkInBothLanguages)
{
    const struct {
        const char* lang;
        QStringList titles;
    } cases[] = {
        {"en", {QStringLiteral("About Zorbel Merit"), QStringLiteral("Start at Login"), QStringLiteral("Change Appearance"),
                QStringLiteral("Sound"), QStringLiteral("Merit Calendar…"), QStringLiteral("Merit Year…"), QString(),
                QStringLiteral("Size"), QStringLiteral("Opacity"), QStringLiteral("Fade When Hovered"),
                QStringLiteral("Show Tray Icon"), QString(), QStringLiteral("Quit")}},
        {"zh", {QStringLiteral("关于Zorbel电子功德"), QStringLiteral("登录后自动启动"), QStringLiteral("更换形象"),
                QStringLiteral("声音"), QStringLiteral("功德日历…"), QStringLiteral("功德年历…"), QString(),
                QStringLiteral("大小"), QStringLiteral("不透明度"), QStringLiteral("悬停时淡出"),
                QStringLiteral("显示托盘图标"), QString(), QStringLiteral("退出")}},
    };
    for (const auto& tc : cases) {
        // The guard lasts for one pass of the loop and is set before the items are built, since
        // the titles are fixed at that moment.
        EnvGuard lang("ZORBEL_UI_LANGUAGE", QByteArray(tc.lang));
        const auto items = c.contextMenuItems();
        QStringList titles;
        for (const auto& i : items)
            titles << i.title;
        EXPECT_EQ(titles, tc.titles);
        EXPECT_TRUE(items[1].checked) << "on by default after the first start";
        EXPECT_TRUE(items[10].checked) << "the tray icon is shown by default";
        // Counts top-level marks only. With items 1 and 10 marked, a count of 2 also proves that
        // Sound and Fade When Hovered start unmarked.
        EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const MenuItemSpec& i) { return i.checked; }), 2);
        // The defaults marked in the submenus: normal size, fully opaque.
        EXPECT_TRUE(items[7].submenu[1].checked);
        // back() finds the 40% step without a fixed index, because a note and a separator can
        // precede the steps when there is no compositing.
        EXPECT_TRUE(items[8].submenu.back().title == QStringLiteral("40%") && !items[8].submenu.back().checked);
    }
}

TEST_F(Menu, RightClickOnTheViewOpensTheMenuAndTheToggleFlipsTheMark)
{
    // The callback runs while the menu is being shown and chooses item 1, Start at Login.
    f.dialogs.onMenu = [](const QList<MenuItemSpec>& items) { items[1].action(); };
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(60, 60), QPointF(60, 60), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c.view(), &press);
    ASSERT_EQ(f.dialogs.menus.size(), 1u);
    // The recorded list keeps the mark it had on opening, although the action has already switched
    // the setting off by now.
    EXPECT_TRUE(f.dialogs.menus[0][1].checked);
    EXPECT_FALSE(c.isLaunchAtLoginEnabled());
    // Without a callback the second click only records the menu; leaving it set would toggle the
    // setting again.
    f.dialogs.onMenu = nullptr;
    QCoreApplication::sendEvent(c.view(), &press);
    ASSERT_EQ(f.dialogs.menus.size(), 2u);
    EXPECT_FALSE(f.dialogs.menus[1][1].checked);
}

TEST_F(Menu, AboutTextHasTheLinesAndNoProjectPage)
{
    EnvGuard lang("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    const QStringList lines = AboutInformativeText().split(QLatin1Char('\n'));
    // split() keeps empty parts, so the blank second line counts, and a trailing newline would
    // make this 7.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QStringLiteral("Version 0.7.0"));
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_EQ(lines[5], QStringLiteral("Client source code is available under GPLv3."));
    EXPECT_FALSE(AboutInformativeText().endsWith(QLatin1Char('\n')));
    EXPECT_FALSE(AboutInformativeText().contains(QStringLiteral("Project page")));
}

TEST_F(Menu, AboutButtonsFollowThePermissionAndItIsReadAgainAfterClosing)
{
    // Missing permission: two buttons; "OK" requests nothing.
    f.dialogs.answer(kFirstButton);
    c.showAbout();
    EXPECT_EQ(f.dialogs.shown.back().buttons.size(), 2);
    EXPECT_EQ(f.input.requests, 0);

    // Granted while the panel is open, then "Enable Input Monitoring": no request.
    f.dialogs.answer([&](const AlertRequest&) {
        // Access changes inside the answer, after the buttons were chosen, so the panel still
        // shows the second button although it is no longer needed.
        f.input.access = true;
        c.checkPermission();
        return kSecondButton;
    });
    c.showAbout();
    // The second button was pressed, yet nothing is requested: the permission is read again once
    // the dialog has been answered.
    EXPECT_EQ(f.input.requests, 0);

    // With the permission: one button.
    f.dialogs.answer(kFirstButton);
    c.showAbout();
    EXPECT_EQ(f.dialogs.shown.back().buttons.size(), 1);

    // Missing again and the second button: the request is made.
    f.input.access = false;
    // The input's flag alone does not touch the controller, so the tap is removed as well before
    // the panel is opened again.
    c.removeEventTap();
    f.dialogs.answer(kSecondButton);
    c.showAbout();
    // The counter is not reset in this test, so 1 means that the three earlier panels added
    // nothing.
    EXPECT_EQ(f.input.requests, 1);
}

TEST_F(Menu, QuitRunsTheShutdownPathAndSavesTheTotals)
{
    // Running: the three housekeeping timers at their intervals.
    ASSERT_NE(c.saveTimer(), nullptr);
    ASSERT_NE(c.dayTimer(), nullptr);
    ASSERT_NE(c.permissionPollTimer(), nullptr);
    EXPECT_EQ(c.saveTimer()->interval(), 5000);
    EXPECT_EQ(c.dayTimer()->interval(), 30000);
    EXPECT_EQ(c.permissionPollTimer()->interval(), 2000);
    // One count makes the total 1 and leaves it unsaved; the shutdown below has to store it
    // without waiting for the 5000 ms save timer.
    c.count();
    EXPECT_TRUE(c.dirty());
    c.applicationWillTerminate();
    EXPECT_FALSE(c.dirty());
    EXPECT_EQ(f.prefs.integerForKey(QStringLiteral("total")), 1);
    EXPECT_EQ(c.permissionPollTimer(), nullptr);
    EXPECT_EQ(c.dayTimer(), nullptr);
    EXPECT_EQ(c.eventTap(), nullptr);
}

TEST_F(Menu, AboutAskedForAgainWhileItIsOpenStaysOnePanel)
{
    int inner = 0;
    f.dialogs.answer([&](const AlertRequest&) {
        // What a forwarded launch or a menu click would do while the panel is open.
        c.showAbout();
        // Reached only after the nested showAbout has returned, so inner also shows that the
        // second call came back instead of waiting for an answer.
        ++inner;
        return kFirstButton;
    });
    c.showAbout();
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(f.dialogs.shown.size(), 1u);
    EXPECT_EQ(f.dialogs.maxDepth, 1) << "no second panel stacked on the first";
    // Closed, it opens again.
    f.dialogs.answer(kFirstButton);
    c.showAbout();
    EXPECT_EQ(f.dialogs.shown.size(), 2u);
}

TEST_F(Menu, SoundFollowsChangeAppearanceAndShowsTheSetting)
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
            // The preference is written behind the controller's back, so the mark is right only if
            // the items read it afresh on each call.
            f.prefs.setBool(PrefKey::soundEnabled, on);
            const auto items = c.contextMenuItems();
            // Stays -1 when the title is missing; the two assertions below then stop the test
            // before items is indexed out of range.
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
    f.prefs.setBool(PrefKey::soundEnabled, false);
    // No language is forced here, so the callback accepts the title in either one.
    f.dialogs.onMenu = [](const QList<MenuItemSpec>& items) {
        for (const auto& i : items)
            if (i.title == QLatin1String("Sound") || i.title == QStringLiteral("声音"))
                i.action();
    };
    c.showContextMenu(QPoint(10, 10));
    EXPECT_TRUE(c.isSoundEnabled());
}
