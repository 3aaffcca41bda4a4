// SPDX-License-Identifier: GPL-3.0-or-later
// The scene's context menu and the About panel.
#include "app/MainWindow.h"
#include "app/MeritController.h"
#include "ui/AboutPanel.h"
#include "ui/ContextMenu.h"
#include "ui/ModalDialogs.h"
#include "core/UiText.h"

// Builds the context menu and the tray menu from one snapshot of the settings and one set of
// actions, so both show the same marks and run the same commands. The snapshot is taken anew each
// time a menu's items are built, and the actions call back into the controller, which therefore
// has to outlive them. Quitting saves first and asks the user only when the save fails.
ContextMenuState MeritController::contextMenuState() const
{
    ContextMenuState state;
    state.startAtLogin = isLaunchAtLoginEnabled();
    state.soundOn = isSoundEnabled();
    state.windowScale = m_windowOptions.scale;
    state.windowOpacity = m_windowOptions.opacity;
    state.fadeOnHover = m_windowOptions.fadeOnHover;
    state.showTrayIcon = m_windowOptions.showTrayIcon;
    // Without a window this is false, the same as without a compositing manager.
    state.compositing = m_window && m_window->compositing();
    return state;
}

ContextMenuActions MeritController::contextMenuActions()
{
    // The tray's menu lasts between clicks: after any command its marks are brought up to date.
    const auto then = [this](std::function<void()> command) {
        // The command is captured by value because the returned function runs long after then()
        // has ended.
        return [this, command] {
            command();
            refreshTrayMenu();
        };
    };
    ContextMenuActions actions;
    actions.about = then([this] { showAbout(); });
    actions.toggleStartAtLogin = then([this] { toggleLaunchAtLogin(); });
    actions.changeAppearance = then([this] { showAppearancePicker(); });
    actions.toggleSound = then([this] { toggleSound(); });
    actions.showCalendar = then([this] { showMeritCalendar(); });
    actions.showYear = then([this] { showMeritYear(); });
    // From here on the commands are stored unwrapped, so no tray refresh is added after them;
    // quitting may end in terminate().
    actions.quit = [this] { quitFromMenu(); };
    actions.setWindowScale = [this](double scale) { setWindowScale(scale); };
    actions.setWindowOpacity = [this](double opacity) { setWindowOpacity(opacity); };
    actions.toggleFadeOnHover = [this] { toggleFadeOnHover(); };
    actions.toggleTrayIcon = [this] { toggleTrayIcon(); };
    return actions;
}

QList<MenuItemSpec> MeritController::contextMenuItems()
{
    return ContextMenuItems(contextMenuState(), contextMenuActions());
}

QList<MenuItemSpec> MeritController::trayMenuItems()
{
    return TrayMenuItems(contextMenuState(), contextMenuActions(), fishShown(), [this] { showFish(); },
                         [this] { hideFish(); });
}

void MeritController::showContextMenu(const QPoint& globalPos)
{
    dialogs().popUpMenu(contextMenuItems(), globalPos);
}

void MeritController::showAbout()
{
    // Created at first use and kept for later calls.
    if (!m_about)
        m_about = std::make_unique<AboutPanel>(dialogs());
    // Passed as functions, so the panel can ask for the current permission whenever it calls them,
    // not just get the value from when it opened.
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
        // The order matters: the check below takes the first button as the decision to quit, so
        // swapping these two would turn the answers round.
        alert.buttons = {UiText(QStringLiteral("仍然退出"), QStringLiteral("Quit Anyway")),
                         UiText(QStringLiteral("继续运行"), QStringLiteral("Keep Running"))};
        alert.warning = true;
        // Closing the alert without a button keeps the app running too: nothing is lost then.
        if (dialogs().runAlert(alert) != kFirstButton)
            return;
    }
    // Reached after a successful save, or after a failed one when the user chose to quit anyway.
    terminate();
}
