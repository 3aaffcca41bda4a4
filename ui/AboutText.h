// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QList>
#include <QString>

#include "ui/ModalDialogs.h"

class MeritController;

// The informative text of the About panel (no project page: that line is left out).
QString AboutInformativeText();
// The context menu's items, built afresh for each right click.
QList<MenuItemSpec> ContextMenuItems(MeritController* controller);
