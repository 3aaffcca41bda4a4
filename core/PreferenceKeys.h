// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <array>

#include "core/BuiltinAppearance.h"

// Every key of the preference store; PreferenceOptions() below gives what each reads as while missing.
namespace PrefKey {
inline const QString total = QStringLiteral("total");
inline const QString dailyTotals = QStringLiteral("dailyTotals");
// What each day's merits were made of, and a punch card of each year: beside the totals, in
// the same file, so that one atomic write keeps them in agreement.
inline const QString dailyKinds = QStringLiteral("dailyKinds");
inline const QString punchCards = QStringLiteral("punchCards");
inline const QString selectedAppearanceId = QStringLiteral("selectedAppearanceId");
inline const QString selectedScene = QStringLiteral("selectedScene");
inline const QString launchAtLoginConfigured = QStringLiteral("launchAtLoginConfigured");
inline const QString launchAtLoginEnabled = QStringLiteral("launchAtLoginEnabled");
inline const QString soundEnabled = QStringLiteral("soundEnabled");
inline const QString windowPosition = QStringLiteral("ZorbelMeritPosition");
inline const QString inputHelperWorked = QStringLiteral("inputHelperWorked");
} // namespace PrefKey

// One row per key: the value the typed getters of PreferenceStore answer while the key is
// missing. Keep every default here, not at the places that read the key.
struct PreferenceOption {
    QString key;
    QJsonValue missingValue;
};

inline const std::array<PreferenceOption, 11>& PreferenceOptions()
{
    static const std::array<PreferenceOption, 11> options{{
        {PrefKey::total, 0},
        {PrefKey::dailyTotals, QJsonObject()},
        // Missing in a store of a release that did not keep them: no day has known kinds.
        {PrefKey::dailyKinds, QJsonObject()},
        {PrefKey::punchCards, QJsonObject()},
        {PrefKey::selectedAppearanceId, kWoodfishAppearanceId},
        {PrefKey::selectedScene, 0},
        // Off until the first start: the start turns it on when it was never configured.
        {PrefKey::launchAtLoginConfigured, false},
        {PrefKey::launchAtLoginEnabled, false},
        {PrefKey::soundEnabled, false},
        // No position: the window goes to its default place.
        {PrefKey::windowPosition, QJsonValue()},
        // The input helper has counted once: on a Wayland session it is started at every
        // start from then on (until then, only when the person enables counting).
        {PrefKey::inputHelperWorked, false},
    }};
    return options;
}

// The missing value of a key (undefined for a key that is not in the table).
inline QJsonValue PreferenceDefault(const QString& key)
{
    for (const PreferenceOption& option : PreferenceOptions())
        if (option.key == key)
            return option.missingValue;
    return QJsonValue(QJsonValue::Undefined);
}
