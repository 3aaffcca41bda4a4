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

// The whole autostart entry that starts program with "--autostart" once.
QString AutostartEntry(const QString& programPath);
// The value of a key in the [Desktop Entry] group, unescaped as a string; nullopt when missing.
std::optional<QString> ReadKey(const QString& fileContents, const QString& key);

} // namespace DesktopEntry
