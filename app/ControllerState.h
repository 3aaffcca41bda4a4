// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>

#include "core/DailyTotals.h"

// Lifetime and daily merit, and whether they still have to reach the store.
struct LedgerState {
    qint64 total = 0;
    qint64 todayTotal = 0; // always the entry of dailyTotals under currentDayKey
    QString currentDayKey; // "yyyy-MM-dd" of the day merits are counted for
    DailyTotals dailyTotals;
    bool dirty = false; // changed since the last successful save
};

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
