// SPDX-License-Identifier: GPL-3.0-or-later
// Start at login: the menu's switch and the check at start, kept in the preferences and in
// the autostart entry.
#include "app/MeritController.h"
#include "core/Logging.h"
#include "core/PreferenceKeys.h"
#include "login/AutostartEntry.h"
#include "ui/ModalDialogs.h"
#include "core/UiText.h"

QString MeritController::launchAgentURL() const
{
    return AutostartEntry::DefaultPath();
}

bool MeritController::isLaunchAtLoginEnabled() const
{
    return preferences().boolForKey(PrefKey::launchAtLoginEnabled) && AutostartEntry(launchAgentURL()).isActive();
}

bool MeritController::setLaunchAtLoginEnabled(bool enabled, bool showError)
{
    const AutostartEntry entry(launchAgentURL());
    const QString program = m_services.launchProgram ? m_services.launchProgram() : QString();
    const Status changed = enabled ? entry.write(AutostartEntry::ProgramPath(program)) : entry.remove();
    if (changed) {
        preferences().setBool(PrefKey::launchAtLoginConfigured, true);
        preferences().setBool(PrefKey::launchAtLoginEnabled, enabled);
        syncSettings("the login setting");
        return true;
    }
    if (showError) {
        dialogs().runAlert(
            OkAlert(UiText(QStringLiteral("无法修改登录启动项"), QStringLiteral("Unable to change login startup")),
                    changed.failure().describe(),
                    false));
    }
    return false;
}

void MeritController::configureLaunchAtLogin()
{
    // Switched off in the session settings: that is the user's choice, and rewriting the
    // entry at start would silently switch it back on.
    const AutostartEntry entry(launchAgentURL());
    if (entry.isSwitchedOff()) {
        qCInfo(lcLogin).noquote() << "the autostart entry" << entry.path()
                                  << "is switched off in the session settings; left as it is";
        return;
    }
    if (preferences().objectForKey(PrefKey::launchAtLoginConfigured).isUndefined()
        || preferences().boolForKey(PrefKey::launchAtLoginEnabled))
        setLaunchAtLoginEnabled(true, false);
}

void MeritController::toggleLaunchAtLogin()
{
    setLaunchAtLoginEnabled(!isLaunchAtLoginEnabled(), true);
}
