// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

#include "core/Failure.h"

// The per-user XDG autostart entry that starts the app once at login with "--autostart".
// Each call reads or changes the file as it is on disk at that moment.
class AutostartEntry {
public:
    // The entry's file in the user's autostart folder (XDG_CONFIG_HOME/autostart).
    static QString DefaultPath();
    // The program the entry starts: configured when not empty; otherwise the running
    // executable, or the AppImage it runs from.
    static QString ProgramPath(const QString& configured);

    explicit AutostartEntry(QString path = DefaultPath());
    const QString& path() const { return m_path; }

    // The entry's bytes; nullopt when there is none (or it cannot be read).
    std::optional<QByteArray> read() const;
    // The entry is there and switched off in the desktop's session settings.
    bool isSwitchedOff() const;
    // The entry is there and not switched off.
    bool isActive() const;
    // Writes the entry that starts programPath, with its folder; an entry that is already
    // right is left alone.
    Status write(const QString& programPath) const;
    // Removes the entry; no entry counts as done.
    Status remove() const;

private:
    QString m_path;
};
