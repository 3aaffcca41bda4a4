// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>

// Whether counting works, and how many events of each counted kind arrived since start.
struct InputCounters {
    bool inputMonitoringAuthorized = false; // an input source exists and is enabled
    quint64 receivedEvents = 0;
    quint64 receivedKeys = 0;
    quint64 receivedClicks = 0;
    quint64 receivedScrolls = 0;
};

// The appearance shown, and the picker's choice while it is open.
struct AppearanceSelection {
    QString selectedAppearanceId;
    qint64 selectedScene = 0;
    QString pendingAppearanceId; // the tile marked in the open picker
    std::optional<QString> suggestedAppearanceId; // a pack just imported, marked when the picker opens
};
