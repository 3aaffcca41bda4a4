// SPDX-License-Identifier: GPL-3.0-or-later
// The context menu's items and the About panel on their own: state and actions come in
// from outside, answers from the scripted dialogs.
#include "CoreTestSupport.h"

#include "ui/AboutPanel.h"
#include "ui/AboutText.h"
#include "ui/ContextMenu.h"

#include <QCoreApplication>

TEST(ContextMenu, EachItemRunsItsOwnActionAndShowsItsOwnSwitch)
{
    EnvGuard lang("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    QStringList ran;
    const auto record = [&ran](const char* name) { return [&ran, name] { ran << QString::fromUtf8(name); }; };
    ContextMenuActions actions{record("about"),    record("login"), record("appearance"), record("sound"),
                               record("calendar"), record("year"),  record("quit")};
    const struct {
        bool login, sound;
    } states[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& s : states) {
        SCOPED_TRACE(testing::Message() << "login " << s.login << ", sound " << s.sound);
        const QList<MenuItemSpec> items = ContextMenuItems({s.login, s.sound}, actions);
        ASSERT_EQ(items.size(), 8);
        EXPECT_EQ(items[1].title, QStringLiteral("Start at Login"));
        EXPECT_EQ(items[1].checked, s.login);
        EXPECT_EQ(items[3].title, QStringLiteral("Sound"));
        EXPECT_EQ(items[3].checked, s.sound);
        for (int i : {0, 2, 4, 5, 6, 7})
            EXPECT_FALSE(items[i].checked || items[i].checkable) << i;
        EXPECT_TRUE(items[1].checkable && items[3].checkable);
        EXPECT_TRUE(items[6].title.isEmpty() && !items[6].action) << "the separator does nothing";
        ran.clear();
        for (const MenuItemSpec& item : items)
            if (item.action)
                item.action();
        EXPECT_EQ(ran,
                  (QStringList{QStringLiteral("about"), QStringLiteral("login"), QStringLiteral("appearance"),
                               QStringLiteral("sound"), QStringLiteral("calendar"), QStringLiteral("year"),
                               QStringLiteral("quit")}));
    }
}

TEST(AboutPanel, TextsButtonsAndTheRequestWhileStillOpen)
{
    EnvGuard lang("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    ScriptedDialogs dialogs;
    AboutPanel panel(dialogs);
    bool allowed = false;
    int enabled = 0;
    bool openDuringRequest = false;
    const auto allowedNow = [&] { return allowed; };
    const auto enable = [&] {
        ++enabled;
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
    for (const Case& c : {Case{"not allowed, OK", false, false, kFirstButton, two, 0},
                          Case{"not allowed, enable", false, false, kSecondButton, two, 1},
                          Case{"allowed while open, enable", false, true, kSecondButton, two, 0},
                          Case{"allowed", true, true, kFirstButton, one, 0}}) {
        SCOPED_TRACE(c.name);
        allowed = c.allowedAtOpen;
        enabled = 0;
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
    dialogs.answer([&](const AlertRequest&) {
        panel.run(allowed, {});
        return kFirstButton;
    });
    panel.run(allowed, {});
    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.maxDepth, 1);
    dialogs.answer(kFirstButton);
    panel.run(allowed, {});
    EXPECT_EQ(dialogs.shown.size(), 2u) << "closed, it opens again";
}
