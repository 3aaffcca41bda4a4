// SPDX-License-Identifier: GPL-3.0-or-later
// The context menu's items and the About panel on their own: state and actions come in
// from outside, answers from the scripted dialogs.
#include "CoreTestSupport.h"

#include "ui/AboutPanel.h"
#include "ui/AboutText.h"
#include "ui/ContextMenu.h"

#include <QCoreApplication>

// Checks the functions that turn a state and a set of actions into menu entries, and the About
// panel that asks its questions through a dialog interface. The menu tests build a list, compare
// titles, marks and enabled flags, then call the actions directly and look at what they recorded.
// The panel tests pass in one callable that reads the permission and one that requests it, and
// change the permission from inside the scripted answer. Titles follow the language variable, so
// tests that compare them set its guard before building anything.
TEST(ContextMenu, EachItemRunsItsOwnActionAndShowsItsOwnSwitch)
{
    EnvGuard lang("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    QStringList ran;
    // The inner lambda keeps name by value and refers to the test's own ran, so it stays valid
    // after record has returned.
    const auto record = [&ran](const char* name) { return [&ran, name] { ran << QString::fromUtf8(name); }; };
    // The first seven actions are filled by position, so this order has to match the member order
    // of ContextMenuActions; the others are set by name below.
    ContextMenuActions actions{record("about"),    record("login"), record("appearance"), record("sound"),
                               record("calendar"), record("year"),  record("quit")};
    actions.toggleFadeOnHover = record("fade");
    actions.toggleTrayIcon = record("tray");
    // Over the four rows each switch is seen both on and off.
    const struct {
        bool login, sound, fade, tray;
    } states[] = {{false, false, false, true}, {true, false, true, false}, {false, true, false, false},
                  {true, true, true, true}};
    for (const auto& s : states) {
        SCOPED_TRACE(testing::Message() << "login " << s.login << ", sound " << s.sound << ", fade " << s.fade
                                        << ", tray " << s.tray);
        ContextMenuState state;
        state.startAtLogin = s.login;
        state.soundOn = s.sound;
        state.fadeOnHover = s.fade;
        state.showTrayIcon = s.tray;
        const QList<MenuItemSpec> items = ContextMenuItems(state, actions);
        // Stops the test on a wrong count, since the checks below index up to 12.
        ASSERT_EQ(items.size(), 13);
        EXPECT_EQ(items[1].title, QStringLiteral("Start at Login"));
        EXPECT_EQ(items[1].checked, s.login);
        EXPECT_EQ(items[3].title, QStringLiteral("Sound"));
        EXPECT_EQ(items[3].checked, s.sound);
        EXPECT_EQ(items[9].title, QStringLiteral("Fade When Hovered"));
        EXPECT_EQ(items[9].checked, s.fade);
        EXPECT_EQ(items[10].title, QStringLiteral("Show Tray Icon"));
        EXPECT_EQ(items[10].checked, s.tray);
        // The nine items that are not switches: plain commands, the two submenus (7 and 8) and the
        // two separators (6 and 11).
        for (int i : {0, 2, 4, 5, 6, 7, 8, 11, 12})
            EXPECT_FALSE(items[i].checked || items[i].checkable) << i;
        EXPECT_TRUE(items[1].checkable && items[3].checkable && items[9].checkable && items[10].checkable);
        for (int i : {6, 11})
            EXPECT_TRUE(items[i].title.isEmpty() && !items[i].action) << "the separator " << i << " does nothing";
        EXPECT_EQ(items.last().title, QStringLiteral("Quit")) << "Quit stays last";
        // Cleared for each state, so the list below holds one run only. Of 13 items, two
        // separators and two submenus have no action, which leaves nine names in menu order.
        ran.clear();
        for (const MenuItemSpec& item : items)
            if (item.action)
                item.action();
        EXPECT_EQ(ran,
                  (QStringList{QStringLiteral("about"), QStringLiteral("login"), QStringLiteral("appearance"),
                               QStringLiteral("sound"), QStringLiteral("calendar"), QStringLiteral("year"),
                               QStringLiteral("fade"), QStringLiteral("tray"), QStringLiteral("quit")}));
    }
}

namespace {
// Separators have an empty title and stay in the result as empty strings, so a comparison also
// checks where they stand.
QStringList titles(const std::vector<MenuItemSpec>& items)
{
    QStringList out;
    for (const MenuItemSpec& i : items)
        out << i.title;
    return out;
}
} // namespace

TEST(ContextMenu, SizeAndOpacityAreOneChoiceEachWithTheCurrentStepMarked)
{
    const struct {
        const char* lang;
        QString size, opacity;
        QStringList sizes;
        QString note;
    } languages[] = {
        {"en", QStringLiteral("Size"), QStringLiteral("Opacity"),
         {QStringLiteral("Small (75%)"), QStringLiteral("Normal (100%)"), QStringLiteral("Large (150%)"),
          QStringLiteral("Largest (200%)")},
         QStringLiteral("Needs a compositing manager")},
        {"zh", QStringLiteral("大小"), QStringLiteral("不透明度"),
         {QStringLiteral("小（75%）"), QStringLiteral("标准（100%）"), QStringLiteral("大（150%）"),
          QStringLiteral("特大（200%）")},
         QStringLiteral("需要窗口合成器才能生效")},
    };
    for (const auto& lang : languages) {
        EnvGuard guard("ZORBEL_UI_LANGUAGE", QByteArray(lang.lang));
        std::vector<double> scales, opacities;
        ContextMenuActions actions;
        actions.setWindowScale = [&](double s) { scales.push_back(s); };
        actions.setWindowOpacity = [&](double o) { opacities.push_back(o); };
        for (const bool compositing : {true, false}) {
            SCOPED_TRACE(testing::Message() << lang.lang << (compositing ? " with" : " without") << " a compositor");
            ContextMenuState state;
            // Both values are the third step of their submenu, so one test, i == 2, serves for the
            // two marks below.
            state.windowScale = 1.5;
            state.windowOpacity = 0.6;
            state.compositing = compositing;
            const QList<MenuItemSpec> items = ContextMenuItems(state, actions);
            const MenuItemSpec& size = items[7];
            EXPECT_EQ(size.title, lang.size);
            // Exclusive marks the submenu as a choice of one, unlike the independent switches of
            // the top level.
            EXPECT_TRUE(size.exclusive);
            EXPECT_FALSE(size.action) << "a submenu does nothing by itself";
            EXPECT_EQ(titles(size.submenu), lang.sizes);
            const MenuItemSpec& opacity = items[8];
            EXPECT_EQ(opacity.title, lang.opacity);
            EXPECT_TRUE(opacity.exclusive);
            const QStringList steps{QStringLiteral("100%"), QStringLiteral("80%"), QStringLiteral("60%"),
                                    QStringLiteral("40%")};
            // Without a compositing manager the menu says why the steps are greyed out.
            const QStringList expected = compositing ? steps : QStringList{lang.note, QString()} + steps;
            EXPECT_EQ(titles(opacity.submenu), expected);
            // Index of the first real step: 0 with compositing, 2 without, where the note and a
            // separator come first and the steps are entries 2 to 5.
            const size_t first = compositing ? 0 : 2;
            if (!compositing) {
                EXPECT_FALSE(opacity.submenu[0].enabled);
                EXPECT_FALSE(opacity.submenu[0].action);
            }
            for (size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(size.submenu[i].checked, i == 2) << i;
                // Size does not depend on compositing, so its steps stay enabled in both rounds,
                // while the opacity steps below are enabled only with it.
                EXPECT_TRUE(size.submenu[i].checkable && size.submenu[i].enabled);
                const MenuItemSpec& step = opacity.submenu[first + i];
                EXPECT_EQ(step.checked, i == 2) << "60 % marked, whether it works here or not";
                EXPECT_EQ(step.enabled, compositing);
            }
            // The vectors are shared by both compositing rounds and must be emptied, or the second
            // round would see eight values.
            scales.clear();
            opacities.clear();
            for (const MenuItemSpec& i : size.submenu)
                i.action();
            // Starts at the first step because the note has no action to call. Disabled steps
            // still carry theirs, so the same four values are expected in both rounds.
            for (size_t i = first; i < opacity.submenu.size(); ++i)
                opacity.submenu[i].action();
            // Exact comparison: each step must pass on its own value, in menu order.
            EXPECT_EQ(scales, (std::vector<double>{0.75, 1.0, 1.5, 2.0}));
            EXPECT_EQ(opacities, (std::vector<double>{1.0, 0.8, 0.6, 0.4}));
        }
    }
}

TEST(ContextMenu, TheTrayMenuOffersWhatChangesSomethingThenTheSameItems)
{
    EnvGuard lang("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    QStringList ran;
    // Seven actions that do nothing are enough, because only the titles of these items are
    // compared.
    const ContextMenuActions actions{[] {}, [] {}, [] {}, [] {}, [] {}, [] {}, [] {}};
    const ContextMenuState state;
    const QList<MenuItemSpec> context = ContextMenuItems(state, actions);
    for (const bool shown : {true, false}) {
        const QList<MenuItemSpec> tray = TrayMenuItems(state, actions, shown, [&] { ran << QStringLiteral("show"); },
                                                       [&] { ran << QStringLiteral("hide"); });
        // The tray menu adds two entries in front, the show or hide command and a separator, so
        // context item i is found at i + 2.
        ASSERT_EQ(tray.size(), context.size() + 2);
        // The title names what the command would do, not the present state: while shown is true it
        // offers to hide.
        EXPECT_EQ(tray[0].title, shown ? QStringLiteral("Hide Fish") : QStringLiteral("Show Fish"));
        EXPECT_TRUE(tray[1].title.isEmpty());
        for (qsizetype i = 0; i < context.size(); ++i)
            EXPECT_EQ(tray[i + 2].title, context[i].title) << i;
        ran.clear();
        tray[0].action();
        EXPECT_EQ(ran, QStringList{shown ? QStringLiteral("hide") : QStringLiteral("show")});
    }
    // Set on top of the English guard, which is still alive; zh is destroyed first, so the two
    // unwind in order.
    EnvGuard zh("ZORBEL_UI_LANGUAGE", QByteArray("zh"));
    EXPECT_EQ(TrayMenuItems(state, actions, true, {}, {})[0].title, QStringLiteral("隐藏木鱼"));
    EXPECT_EQ(TrayMenuItems(state, actions, false, {}, {})[0].title, QStringLiteral("显示木鱼"));
}

TEST(AboutPanel, TextsButtonsAndTheRequestWhileStillOpen)
{
    EnvGuard lang("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    ScriptedDialogs dialogs;
    AboutPanel panel(dialogs);
    bool allowed = false;
    int enabled = 0;
    bool openDuringRequest = false;
    // Reads the variable at the time of each call, so a change made while the dialog is open is
    // seen by the panel's next reading.
    const auto allowedNow = [&] { return allowed; };
    const auto enable = [&] {
        ++enabled;
        // Notes whether the panel counts as open at the moment of the request, which cannot be
        // seen from outside after run() has returned.
        openDuringRequest = panel.isOpen();
    };
    struct Case {
        const char* name;
        bool allowedAtOpen;
        bool allowedMeanwhile;
        int answer;
        QStringList buttons;
        int requests;
    };
    const QStringList two = {QStringLiteral("OK"), QStringLiteral("Enable Input Monitoring")};
    const QStringList one = {QStringLiteral("OK")};
    // The third case tells the two readings apart: not allowed on opening gives two buttons,
    // allowed by the time of the answer gives no request although the second button was chosen.
    for (const Case& c : {Case{"not allowed, OK", false, false, kFirstButton, two, 0},
                          Case{"not allowed, enable", false, false, kSecondButton, two, 1},
                          Case{"allowed while open, enable", false, true, kSecondButton, two, 0},
                          Case{"allowed", true, true, kFirstButton, one, 0}}) {
        SCOPED_TRACE(c.name);
        allowed = c.allowedAtOpen;
        enabled = 0;
        // The answer runs between the two readings of the permission: allowedAtOpen decides the
        // buttons, allowedMeanwhile decides whether the second button leads to a request.
        dialogs.answer([&](const AlertRequest&) {
            EXPECT_TRUE(panel.isOpen());
            allowed = c.allowedMeanwhile;
            return c.answer;
        });
        panel.run(allowedNow, enable);
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_EQ(dialogs.shown.back().message, QStringLiteral("Zorbel Merit"));
        EXPECT_EQ(dialogs.shown.back().informative, AboutInformativeText());
        EXPECT_EQ(dialogs.shown.back().buttons, c.buttons);
        EXPECT_EQ(enabled, c.requests);
        // openDuringRequest is written only by a request and is not reset between cases, so it is
        // looked at only when one was expected.
        if (c.requests) {
            EXPECT_TRUE(openDuringRequest) << "a request made from the panel still counts it open";
        }
        EXPECT_FALSE(panel.isOpen());
    }
}

TEST(AboutPanel, ARequestWhileOpenShowsNoSecondPanel)
{
    ScriptedDialogs dialogs;
    AboutPanel panel(dialogs);
    const auto allowed = [] { return true; };
    // Calls run() again from inside the open dialog. If that opened a panel, this answer would be
    // asked for again and both shown and maxDepth would grow.
    dialogs.answer([&](const AlertRequest&) {
        panel.run(allowed, {});
        return kFirstButton;
    });
    panel.run(allowed, {});
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.maxDepth, 1);
    // An answer without the nested call, so the count of 2 comes from this run alone.
    dialogs.answer(kFirstButton);
    panel.run(allowed, {});
    EXPECT_EQ(dialogs.shown.size(), 2u) << "closed, it opens again";
}
