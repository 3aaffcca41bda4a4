// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/PermissionFlow.h"

#include "input/EventTap.h"
#include "input/PermissionTexts.h"
#include "ui/ModalDialogs.h"

PermissionFlow::PermissionFlow(InputBackend* backend, EventTap& tap, ModalDialogs& dialogs)
    : m_backend(backend), m_tap(tap), m_dialogs(dialogs)
{ }

bool PermissionFlow::askToEnable()
{
    const bool wayland = m_backend && m_backend->isWaylandSession();
    AlertRequest alert;
    alert.message = PermissionTexts::title();
    alert.informative = PermissionTexts::text(wayland);
    alert.buttons = {PermissionTexts::enableButton(), PermissionTexts::notNowButton()};
    return m_dialogs.runAlert(alert) == kFirstButton;
}

bool PermissionFlow::request()
{
    if (!m_backend)
        return false;
    if (m_backend->requestAccess())
        return true;
    // Without a program that shows the page (no xdg-open, no browser) the button would do
    // nothing visible: show what the page says here instead.
    const QUrl help = m_backend->accessHelpUrl();
    m_dialogs.openUrl(help, [this, alive = std::weak_ptr<int>(m_alive), help](bool shown) {
        if (shown || alive.expired())
            return;
        AlertRequest alert;
        alert.message = PermissionTexts::helpTitle();
        alert.informative = PermissionTexts::helpText(help.isLocalFile() ? help.toLocalFile() : help.toString());
        alert.buttons = {PermissionTexts::okButton()};
        m_dialogs.runAlert(alert);
    });
    return false;
}

bool PermissionFlow::poll()
{
    const bool listenAllowed = m_backend && m_backend->preflightAccess();
    m_tap.repair();
    return listenAllowed;
}
