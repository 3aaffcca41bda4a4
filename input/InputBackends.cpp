// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/LinuxInputSources.h"

#include "app/AppInfo.h"

std::unique_ptr<InputSource> LinuxInputBackend::createSource(InputLocation location)
{
    if (location == InputLocation::Device)
        return CreateLibinputSource();
    // Through Xwayland only X clients' input is visible: no session-level source there.
    if (isWaylandSession())
        return nullptr;
    return CreateXInput2Source();
}

bool LinuxInputBackend::preflightAccess() { return InputDevicesReadable(); }

// There is no prompt to show: access is granted by group membership.
bool LinuxInputBackend::requestAccess() { return InputDevicesReadable(); }

QUrl LinuxInputBackend::accessHelpUrl()
{
    return QUrl::fromLocalFile(AppInfo::resourcePath(QStringLiteral("help/input-access.html")));
}

bool LinuxInputBackend::isWaylandSession() const
{
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
