// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QList>
#include <functional>

#include "ui/ModalDialogs.h"

// The switches and choices the context menu shows marked, as they are at the right click.
struct ContextMenuState {
    bool startAtLogin = false;
    bool soundOn = false;
    double windowScale = 1;
    double windowOpacity = 1;
    bool fadeOnHover = false;
    bool showTrayIcon = true;
    // A compositing manager runs: without one the window cannot be see-through.
    bool compositing = false;
};

// What the context menu's items do.
struct ContextMenuActions {
    std::function<void()> about;
    std::function<void()> toggleStartAtLogin;
    std::function<void()> changeAppearance;
    std::function<void()> toggleSound;
    std::function<void()> showCalendar;
    std::function<void()> showYear;
    std::function<void()> quit;
    std::function<void(double scale)> setWindowScale = {};
    std::function<void(double opacity)> setWindowOpacity = {};
    std::function<void()> toggleFadeOnHover = {};
    std::function<void()> toggleTrayIcon = {};
};

// The context menu's items in order, built afresh for each right click: the app's commands,
// then how its window is shown (size, opacity, fading, the tray icon), then Quit.
QList<MenuItemSpec> ContextMenuItems(const ContextMenuState& state, const ContextMenuActions& actions);

// The tray icon's menu: Show Fish or Hide Fish (whichever changes something), then the
// context menu's items.
QList<MenuItemSpec> TrayMenuItems(const ContextMenuState& state, const ContextMenuActions& actions, bool fishShown,
                                  const std::function<void()>& showFish, const std::function<void()>& hideFish);
