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
inline const QString windowScale = QStringLiteral("windowScale");
inline const QString windowOpacity = QStringLiteral("windowOpacity");
inline const QString fadeOnHover = QStringLiteral("fadeOnHover");
inline const QString showTrayIcon = QStringLiteral("showTrayIcon");
inline const QString fishHidden = QStringLiteral("fishHidden");
inline const QString inputHelperWorked = QStringLiteral("inputHelperWorked");
} // namespace PrefKey

// What a key holds. A stored value of another kind is still read by the typed getters of
// PreferenceStore (a number read as text gives nothing, text read as a number gives 0), but the
// store keeps a copy of the file first: reading it so would lose what the user had.
enum class PreferenceType {
    Integer, // a number with an exact 64-bit integer value
    Number, // any number (a step of the window's size or opacity)
    Bool,
    String,
    DayTotals, // an object of day entries, each an integer (or an integer written as text)
    // An object of day entries, each {"keys": n, "clicks": n, "scrolls": n} and nothing more,
    // every n a whole number of zero or more.
    DayKinds,
    // An object of years ("yyyy"), each 7 arrays (Monday first) of 24 whole numbers of zero
    // or more.
    PunchCards,
    Object,
};

// One row per key: what it holds, and the value the typed getters of PreferenceStore answer
// while the key is missing. Keep every default here, not at the places that read the key.
struct PreferenceOption {
    QString key;
    PreferenceType type;
    QJsonValue missingValue;
    // A number that may only take these values (the window's size and opacity steps); any
    // other stored value reads as missingValue. Empty: no such limit.
    QList<double> choices = {};
};

inline const std::array<PreferenceOption, 16>& PreferenceOptions()
{
    static const std::array<PreferenceOption, 16> options{{
        {PrefKey::total, PreferenceType::Integer, 0},
        {PrefKey::dailyTotals, PreferenceType::DayTotals, QJsonObject()},
        // Missing in a store of a release that did not keep them: no day has known kinds.
        {PrefKey::dailyKinds, PreferenceType::DayKinds, QJsonObject()},
        {PrefKey::punchCards, PreferenceType::PunchCards, QJsonObject()},
        {PrefKey::selectedAppearanceId, PreferenceType::String, kWoodfishAppearanceId},
        {PrefKey::selectedScene, PreferenceType::Integer, 0},
        // Off until the first start: the start turns it on when it was never configured.
        {PrefKey::launchAtLoginConfigured, PreferenceType::Bool, false},
        {PrefKey::launchAtLoginEnabled, PreferenceType::Bool, false},
        {PrefKey::soundEnabled, PreferenceType::Bool, false},
        // No position: the window goes to its default place.
        {PrefKey::windowPosition, PreferenceType::Object, QJsonValue()},
        // The window's size as a factor of 120 x 125 points, and its opacity over a compositor.
        {PrefKey::windowScale, PreferenceType::Number, 1.0, {0.75, 1.0, 1.5, 2.0}},
        {PrefKey::windowOpacity, PreferenceType::Number, 1.0, {1.0, 0.8, 0.6, 0.4}},
        {PrefKey::fadeOnHover, PreferenceType::Bool, false},
        {PrefKey::showTrayIcon, PreferenceType::Bool, true},
        // Hidden from the tray's menu; shown again at start when there is no tray to bring it back.
        {PrefKey::fishHidden, PreferenceType::Bool, false},
        // The input helper has counted once: on a Wayland session it is started at every
        // start from then on (until then, only when the person enables counting).
        {PrefKey::inputHelperWorked, PreferenceType::Bool, false},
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
