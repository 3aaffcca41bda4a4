// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/LinuxInputSources.h"

#include "core/AppInfo.h"
#include "input/XkbRepeatWatcher.h"

#include <QFileInfo>
#include <QStandardPaths>

InputHelperCommand InstalledInputHelperCommand()
{
    // The polkit action allows exactly this path; a helper anywhere else would need a
    // password for every start.
    const QString helper = QStringLiteral(ZM_INPUT_HELPER_PATH);
    const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (pkexec.isEmpty() || !QFileInfo(helper).isExecutable())
        return {};
    // No agent of pkexec's own on a terminal the app was started from: the desktop's agent
    // asks, when anything has to be asked at all.
    return {pkexec, {QStringLiteral("--disable-internal-agent"), helper}};
}

LinuxInputBackend::LinuxInputBackend(const Options& options)
    : m_devInputDir(options.devInputDir), m_helper(options.helper)
{ }

std::unique_ptr<InputSource> LinuxInputBackend::createSource(InputLocation location)
{
    if (location == InputLocation::Device) {
        if (InputDevicesReadable(m_devInputDir))
            return CreateLibinputSource(m_devInputDir);
        if (!isWaylandSession())
            return nullptr;
        std::unique_ptr<InputHelperSource> helper = m_helper.createSource();
        if (helper) {
            // The helper makes the repeats of held keys itself, at the desktop's delay and
            // rate, which Xwayland publishes as an X server does.
            auto* watcher = new XkbRepeatWatcher(helper.get());
            helper->setRepeatSettings(watcher->settings());
            QObject::connect(watcher, &XkbRepeatWatcher::changed, helper.get(), &InputHelperSource::setRepeatSettings);
        }
        return helper;
    }
    // Through Xwayland only X clients' input is visible: no session-level source there.
    if (isWaylandSession())
        return nullptr;
    return CreateXInput2Source();
}

// Whether some source can count: the input devices can be read, the input helper reads them
// for us, or (outside Wayland) the X server hands out every client's raw input, which needs
// no grant at all.
bool LinuxInputBackend::preflightAccess()
{
    return InputDevicesReadable(m_devInputDir) || m_helper.counting() || (!isWaylandSession() && XInput2Available());
}

// On a Wayland session the grant is the input helper, which polkit lets the person at the
// seat start: the next source made is the helper. Elsewhere, or without the helper, there is
// no prompt to show (device access is granted by group membership).
bool LinuxInputBackend::requestAccess()
{
    if (preflightAccess())
        return true;
    if (isWaylandSession() && m_helper.available()) {
        m_helper.request();
        return true;
    }
    return false;
}

QUrl LinuxInputBackend::accessHelpUrl()
{
    return QUrl::fromLocalFile(AppInfo::resourcePath(QStringLiteral("help/input-access.html")));
}

bool LinuxInputBackend::isWaylandSession() const
{
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
