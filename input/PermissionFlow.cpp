// SPDX-License-Identifier: GPL-3.0-or-later
// Asking for input access, and the 2 s poll that creates a missing source and repairs a broken one.
#include "app/MeritController.h"
#include "input/PermissionTexts.h"
#include "ui/ModalDialogs.h"

#include <QTimer>

void MeritController::showPermissionIntroIfNeeded()
{
    if (inputMonitoringAuthorized())
        return;
    const bool wayland = m_services.input && m_services.input->isWaylandSession();
    AlertRequest alert;
    alert.message = PermissionTexts::title();
    alert.informative = PermissionTexts::text(wayland);
    alert.buttons = {PermissionTexts::enableButton(), PermissionTexts::notNowButton()};
    if (dialogs().runAlert(alert) == kFirstButton)
        requestListenPermission();
}

void MeritController::requestListenPermission()
{
    if (m_services.input && m_services.input->requestAccess()) {
        checkPermission();
        return;
    }
    if (!m_services.input)
        return;
    // Without a program that opens the page (no xdg-open, no browser) the button would do
    // nothing visible: show what the page says here instead.
    const QUrl help = m_services.input->accessHelpUrl();
    if (dialogs().openUrl(help))
        return;
    AlertRequest alert;
    alert.message = PermissionTexts::helpTitle();
    alert.informative = PermissionTexts::helpText(help.isLocalFile() ? help.toLocalFile() : help.toString());
    alert.buttons = {PermissionTexts::okButton()};
    dialogs().runAlert(alert);
}

void MeritController::checkPermission()
{
    const bool listenAllowed = m_services.input && m_services.input->preflightAccess();
    if (m_eventTap && !m_eventTap->isValid())
        removeEventTap();
    if (m_eventTap && !m_eventTap->isEnabled())
        m_eventTap->setEnabled(true);
    if (m_eventTap && !m_eventTap->isEnabled())
        removeEventTap();
    installEventTap();
    setInputMonitoringAuthorized(m_eventTap && m_eventTap->isEnabled());
    if (diagnostics())
        writeDiagnosticLine(eventTapStatusLine(listenAllowed).toLatin1());
}

void MeritController::stopPermissionPoll()
{
    if (!m_permissionPollTimer)
        return;
    m_permissionPollTimer->stop();
    delete m_permissionPollTimer;
    m_permissionPollTimer = nullptr;
}
