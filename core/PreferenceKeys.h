// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <array>

#include "core/BuiltinAppearance.h"

// Every key of the preference store; PreferenceOptions() below gives what each reads as while missing.
namespace PrefKey {
inline const QString total = QStringLiteral("total");
inline const QString dailyTotals = QStringLiteral("dailyTotals");
inline const QString selectedAppearanceId = QStringLiteral("selectedAppearanceId");
inline const QString selectedScene = QStringLiteral("selectedScene");
inline const QString launchAtLoginConfigured = QStringLiteral("launchAtLoginConfigured");
inline const QString launchAtLoginEnabled = QStringLiteral("launchAtLoginEnabled");
inline const QString soundEnabled = QStringLiteral("soundEnabled");
inline const QString windowPosition = QStringLiteral("ZorbelMeritPosition");
inline const QString windowScale = QStringLiteral("windowScale");
inline const QString windowOpacity = QStringLiteral("windowOpacity");
inline const QString fadeOnHover = QStringLiteral("fadeOnHover");
inline const QString showTrayIcon = QStringLiteral("showTrayIcon");
inline const QString fishHidden = QStringLiteral("fishHidden");
} // namespace PrefKey

// One row per key: the value the typed getters of PreferenceStore answer while the key is
// missing. Keep every default here, not at the places that read the key.
struct PreferenceOption {
    QString key;
    QJsonValue missingValue;
    // A number that may only take these values (the window's size and opacity steps); any
    // other stored value reads as missingValue. Empty: no such limit.
    QList<double> choices = {};
};

inline const std::array<PreferenceOption, 13>& PreferenceOptions()
{
    static const std::array<PreferenceOption, 13> options{{
        {PrefKey::total, 0},
        {PrefKey::dailyTotals, QJsonObject()},
        {PrefKey::selectedAppearanceId, kWoodfishAppearanceId},
        {PrefKey::selectedScene, 0},
        // Off until the first start: the start turns it on when it was never configured.
        {PrefKey::launchAtLoginConfigured, false},
        {PrefKey::launchAtLoginEnabled, false},
        {PrefKey::soundEnabled, false},
        // No position: the window goes to its default place.
        {PrefKey::windowPosition, QJsonValue()},
        // The window's size as a factor of 120 x 125 points, and its opacity over a compositor.
        {PrefKey::windowScale, 1.0, {0.75, 1.0, 1.5, 2.0}},
        {PrefKey::windowOpacity, 1.0, {1.0, 0.8, 0.6, 0.4}},
        {PrefKey::fadeOnHover, false},
        {PrefKey::showTrayIcon, true},
        // Hidden from the tray's menu; shown again at start when there is no tray to bring it back.
        {PrefKey::fishHidden, false},
    }};
    return options;
}

// The row of a key (null for a key that is not in the table).
inline const PreferenceOption* PreferenceOptionFor(const QString& key)
{
    for (const PreferenceOption& option : PreferenceOptions())
        if (option.key == key)
            return &option;
    return nullptr;
}

// The missing value of a key (undefined for a key that is not in the table).
inline QJsonValue PreferenceDefault(const QString& key)
{
    const PreferenceOption* option = PreferenceOptionFor(key);
    return option ? option->missingValue : QJsonValue(QJsonValue::Undefined);
}
