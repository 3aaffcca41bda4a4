// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QList>
#include <functional>

#include "ui/ModalDialogs.h"

// The app's icon in the desktop's tray: a StatusNotifierItem where the desktop has a watcher
// for them, the XEmbed tray otherwise. Tests replace it.
class StatusIcon {
public:
    virtual ~StatusIcon() = default;
    // A tray exists right now to show the icon in (on a desktop without one, the icon is never
    // seen and nothing may depend on it).
    virtual bool trayAvailable() const = 0;
    // Asks afresh whether the tray is still there (it may have gone since the icon was used).
    virtual bool trayStillThere() = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // The icon's menu, replaced whole. An item's action runs once the menu has closed.
    virtual void setMenu(const QList<MenuItemSpec>& items) = 0;
    // A click on the icon itself.
    std::function<void()> activated;
};
