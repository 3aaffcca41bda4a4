// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QHash>
#include <QList>
#include <functional>

#include "ui/ModalDialogs.h"

class QAction;
class QMenu;

// Fills a Qt menu with the items: separators, check marks, greyed-out items and submenus (radio
// marks for an exclusive one). Answers each action's work, by action, for whoever runs it when
// the action is chosen: QMenu::exec answers the chosen action, a lasting menu's triggered()
// signal names it too, from whatever submenu.
QHash<QAction*, std::function<void()>> FillMenu(QMenu& menu, const QList<MenuItemSpec>& items);

// Writes where each item of the menu is on the screen whenever it is shown (zorbel.ui debug
// output), the way alerts report their buttons: how the end-to-end tests find the items.
void ReportMenuPlaces(QMenu& menu);
