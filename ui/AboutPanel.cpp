// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/AboutPanel.h"

#include "ui/AboutText.h"
#include "ui/ModalDialogs.h"
#include "core/UiText.h"

void AboutPanel::run(const std::function<bool()>& inputMonitoringAllowed,
                     const std::function<void()>& enableInputMonitoring)
{
    if (m_open)
        return;
    m_open = true;
    struct Open {
        bool& flag;
        ~Open() { flag = false; }
    } open{m_open};
    AlertRequest alert;
    alert.message = UiText(QStringLiteral("Zorbel电子功德"), QStringLiteral("Zorbel Merit"));
    alert.informative = AboutInformativeText();
    alert.buttons = {OkButtonTitle()};
    if (!inputMonitoringAllowed())
        alert.buttons << UiText(QStringLiteral("开启输入监控"), QStringLiteral("Enable Input Monitoring"));
    const int result = m_dialogs.runAlert(alert);
    if (!inputMonitoringAllowed() && result == kSecondButton && enableInputMonitoring)
        enableInputMonitoring();
}
