// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ContextMenu.h"

#include "core/UiText.h"
#include "core/WindowOptions.h"

#include <cmath>

namespace {

bool sameStep(double a, double b) { return std::abs(a - b) < 1e-6; }

MenuItemSpec sizeMenu(const ContextMenuState& state, const ContextMenuActions& actions)
{
    const QString zh[] = {QStringLiteral("小"), QStringLiteral("标准"), QStringLiteral("大"), QStringLiteral("特大")};
    const QString en[] = {QStringLiteral("Small"), QStringLiteral("Normal"), QStringLiteral("Large"),
                          QStringLiteral("Largest")};
    MenuItemSpec menu{UiText(QStringLiteral("大小"), QStringLiteral("Size")), false, false, {}};
    menu.exclusive = true;
    for (qsizetype i = 0; i < kWindowScales.size(); ++i) {
        const double scale = kWindowScales[i];
        const QString percent = PercentText(scale);
        menu.submenu.push_back({UiText(zh[i] + QStringLiteral("（") + percent + QStringLiteral("）"),
                                       en[i] + QStringLiteral(" (") + percent + QLatin1Char(')')),
                                sameStep(state.windowScale, scale), true, [actions, scale] {
                                    if (actions.setWindowScale)
                                        actions.setWindowScale(scale);
                                }});
    }
    return menu;
}

MenuItemSpec opacityMenu(const ContextMenuState& state, const ContextMenuActions& actions)
{
    MenuItemSpec menu{UiText(QStringLiteral("不透明度"), QStringLiteral("Opacity")), false, false, {}};
    menu.exclusive = true;
    if (!state.compositing) {
        // Without a compositing manager an X window has no see-through pixels: say so rather
        // than offer steps that would change nothing.
        MenuItemSpec note{UiText(QStringLiteral("需要窗口合成器才能生效"), QStringLiteral("Needs a compositing manager")),
                          false, false, {}};
        note.enabled = false;
        menu.submenu.push_back(note);
        menu.submenu.push_back({QString(), false, false, {}});
    }
    for (const double opacity : kWindowOpacities) {
        MenuItemSpec step{PercentText(opacity), sameStep(state.windowOpacity, opacity), true, [actions, opacity] {
                              if (actions.setWindowOpacity)
                                  actions.setWindowOpacity(opacity);
                          }};
        step.enabled = state.compositing;
        menu.submenu.push_back(step);
    }
    return menu;
}

} // namespace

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
        sizeMenu(state, actions),
        opacityMenu(state, actions),
        {UiText(QStringLiteral("悬停时淡出"), QStringLiteral("Fade When Hovered")), state.fadeOnHover, true,
         actions.toggleFadeOnHover},
        {UiText(QStringLiteral("显示托盘图标"), QStringLiteral("Show Tray Icon")), state.showTrayIcon, true,
         actions.toggleTrayIcon},
        {QString(), false, false, {}},
        {UiText(QStringLiteral("退出"), QStringLiteral("Quit")), false, false, actions.quit},
    };
}

QList<MenuItemSpec> TrayMenuItems(const ContextMenuState& state, const ContextMenuActions& actions, bool fishShown,
                                  const std::function<void()>& showFish, const std::function<void()>& hideFish)
{
    QList<MenuItemSpec> items;
    if (fishShown)
        items.append({UiText(QStringLiteral("隐藏木鱼"), QStringLiteral("Hide Fish")), false, false, hideFish});
    else
        items.append({UiText(QStringLiteral("显示木鱼"), QStringLiteral("Show Fish")), false, false, showFish});
    items.append({QString(), false, false, {}});
    items.append(ContextMenuItems(state, actions));
    return items;
}
