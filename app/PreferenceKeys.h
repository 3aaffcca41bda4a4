// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// Every key of the preference store.
namespace PrefKey {
inline const QString total = QStringLiteral("total");
inline const QString dailyTotals = QStringLiteral("dailyTotals");
inline const QString selectedAppearanceId = QStringLiteral("selectedAppearanceId");
inline const QString selectedScene = QStringLiteral("selectedScene");
inline const QString launchAtLoginConfigured = QStringLiteral("launchAtLoginConfigured");
inline const QString launchAtLoginEnabled = QStringLiteral("launchAtLoginEnabled");
inline const QString soundEnabled = QStringLiteral("soundEnabled");
inline const QString windowPosition = QStringLiteral("ZorbelMeritPosition");
} // namespace PrefKey
