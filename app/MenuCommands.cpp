// SPDX-License-Identifier: GPL-3.0-or-later
// The scene's context menu and the About panel.
#include "app/MeritController.h"
#include "ui/AboutPanel.h"
#include "ui/ContextMenu.h"
#include "ui/ModalDialogs.h"

QList<MenuItemSpec> MeritController::contextMenuItems()
{
    ContextMenuState state;
    state.startAtLogin = isLaunchAtLoginEnabled();
    state.soundOn = isSoundEnabled();
    ContextMenuActions actions;
    actions.about = [this] { showAbout(); };
    actions.toggleStartAtLogin = [this] { toggleLaunchAtLogin(); };
    actions.changeAppearance = [this] { showAppearancePicker(); };
    actions.toggleSound = [this] { toggleSound(); };
    actions.showCalendar = [this] { showMeritCalendar(); };
    actions.showYear = [this] { showMeritYear(); };
    actions.quit = [this] { terminate(); };
    return ContextMenuItems(state, actions);
}

void MeritController::showContextMenu(const QPoint& globalPos)
{
    dialogs().popUpMenu(contextMenuItems(), globalPos);
}

void MeritController::showAbout()
{
    if (!m_about)
        m_about = std::make_unique<AboutPanel>(dialogs());
    m_about->run([this] { return inputMonitoringAuthorized(); }, [this] { requestListenPermission(); });
}
