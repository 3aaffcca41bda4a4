// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/LinuxInputSources.h"

#include "core/AppInfo.h"

std::unique_ptr<InputSource> LinuxInputBackend::createSource(InputLocation location)
{
    if (location == InputLocation::Device)
        return CreateLibinputSource();
    // Through Xwayland only X clients' input is visible: no session-level source there.
    if (isWaylandSession())
        return nullptr;
    return CreateXInput2Source();
}

// Whether some source can count: the input devices can be read, or (outside Wayland) the X
// server hands out every client's raw input, which needs no grant at all.
bool LinuxInputBackend::preflightAccess()
{
    return InputDevicesReadable() || (!isWaylandSession() && XInput2Available());
}

// There is no prompt to show: device access is granted by group membership.
bool LinuxInputBackend::requestAccess()
{
    return preflightAccess();
}

QUrl LinuxInputBackend::accessHelpUrl()
{
    return QUrl::fromLocalFile(AppInfo::resourcePath(QStringLiteral("help/input-access.html")));
}

bool LinuxInputBackend::isWaylandSession() const
{
    return qgetenv("XDG_SESSION_TYPE") == "wayland" || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}
