// SPDX-License-Identifier: GPL-3.0-or-later
// The scene's context menu and the About panel.
#include "app/MeritController.h"
#include "ui/AboutPanel.h"
#include "ui/ContextMenu.h"
#include "ui/ModalDialogs.h"
#include "core/UiText.h"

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
    actions.quit = [this] { quitFromMenu(); };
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

void MeritController::quitFromMenu()
{
    const Status saved = saveBeforeQuitting();
    if (!saved) {
        AlertRequest alert;
        alert.message = UiText(QStringLiteral("退出前无法保存功德"), QStringLiteral("Unable to save merit before quitting"));
        alert.informative = saved.failure().describe() + QStringLiteral("\n\n")
            + UiText(QStringLiteral("如果现在退出，上次保存之后的功德将会丢失。继续运行时会自动重试保存。"),
                     QStringLiteral("If you quit now, the merit counted since the last save is lost. "
                                    "While the app keeps running, saving is retried automatically."));
        alert.buttons = {UiText(QStringLiteral("仍然退出"), QStringLiteral("Quit Anyway")),
                         UiText(QStringLiteral("继续运行"), QStringLiteral("Keep Running"))};
        alert.warning = true;
        // Closing the alert without a button keeps the app running too: nothing is lost then.
        if (dialogs().runAlert(alert) != kFirstButton)
            return;
    }
    terminate();
}
