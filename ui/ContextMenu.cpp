// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ContextMenu.h"

#include "core/UiText.h"

QList<MenuItemSpec> ContextMenuItems(const ContextMenuState& state, const ContextMenuActions& actions)
{
    return {
        {UiText(QStringLiteral("关于Zorbel电子功德"), QStringLiteral("About Zorbel Merit")), false, false,
         actions.about},
        {UiText(QStringLiteral("登录后自动启动"), QStringLiteral("Start at Login")), state.startAtLogin, true,
         actions.toggleStartAtLogin},
        {UiText(QStringLiteral("更换形象"), QStringLiteral("Change Appearance")), false, false,
         actions.changeAppearance},
        {UiText(QStringLiteral("声音"), QStringLiteral("Sound")), state.soundOn, true, actions.toggleSound},
        {UiText(QStringLiteral("功德日历…"), QStringLiteral("Merit Calendar…")), false, false, actions.showCalendar},
        {UiText(QStringLiteral("功德年历…"), QStringLiteral("Merit Year…")), false, false, actions.showYear},
        {QString(), false, false, {}},
        {UiText(QStringLiteral("退出"), QStringLiteral("Quit")), false, false, actions.quit},
    };
}
