// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

namespace AppInfo {
// Reverse-DNS identifier: preference domain, single-instance socket, autostart label, error domain.
QString applicationId();
QString version();
// Directory with the shipped resources (artwork, help page, sample packs).
// Looked up relative to the running executable, then the source tree of a development build.
QString resourceDirectory();
QString resourcePath(const QString& name);
// $XDG_CONFIG_HOME or ~/.config; $XDG_DATA_HOME or ~/.local/share.
QString configHome();
QString dataHome();
} // namespace AppInfo
