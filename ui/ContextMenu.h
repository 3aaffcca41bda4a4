// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QList>
#include <functional>

#include "ui/ModalDialogs.h"

// The switches the context menu shows with a check mark, as they are at the right click.
struct ContextMenuState {
    bool startAtLogin = false;
    bool soundOn = false;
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
};

// The context menu's items in order, built afresh for each right click.
QList<MenuItemSpec> ContextMenuItems(const ContextMenuState& state, const ContextMenuActions& actions);
