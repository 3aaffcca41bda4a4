// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// Desktop Entry Specification helpers for the autostart entry.
namespace DesktopEntry {

// One argument of an Exec line, always quoted, with the quoting rules of the Exec key
// (", `, $ and \ escaped; % doubled).
QString QuoteExecArgument(const QString& argument);
// The Exec value written into the file: the string escapes (\\, \n, \t, \r) applied.
QString EscapeStringValue(const QString& value);
// Inverse of both: the program and arguments an Exec value starts; nullopt when malformed.
std::optional<QStringList> ParseExecValue(const QString& fileValue);

// The whole autostart entry that starts program with "--autostart" once. TryExec names the
// program too, so a session skips the entry quietly once the program is gone.
QString AutostartEntry(const QString& programPath);
// True when the entry was switched off in the desktop's session settings, which mark it with
// Hidden=true (or, on GNOME, X-GNOME-Autostart-enabled=false) instead of deleting it.
bool IsSwitchedOff(const QString& fileContents);
// The program the entry must start. An AppImage runs its payload from a mount at APPDIR and
// names the image in APPIMAGE; only then is the image what must start again. Both variables
// are inherited by child processes, so APPIMAGE counts only when the running executable lies
// inside APPDIR.
QString AutostartProgram(const QString& appImage, const QString& appDir, const QString& runningExecutable);
// The value of a key in the [Desktop Entry] group, unescaped as a string; nullopt when missing.
std::optional<QString> ReadKey(const QString& fileContents, const QString& key);

} // namespace DesktopEntry
