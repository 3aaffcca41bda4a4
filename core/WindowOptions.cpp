// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/WindowOptions.h"

#include "core/PreferenceKeys.h"
#include "core/PreferenceStore.h"

#include <cmath>

double ChoiceValue(const QString& key, const QJsonValue& stored)
{
    const PreferenceOption* option = PreferenceOptionFor(key);
    const double fallback = option ? option->missingValue.toDouble() : 0;
    if (!option || !stored.isDouble())
        return fallback;
    const double v = stored.toDouble();
    // JSON keeps the steps exactly (each is written in its shortest form and read back the same),
    // so anything else, a near miss too, was not written by us and reads as the default.
    for (const double choice : option->choices)
        if (v == choice)
            return choice;
    return fallback;
}

bool SwitchValue(const QString& key, const QJsonValue& stored)
{
    if (stored.isBool())
        return stored.toBool();
    return PreferenceDefault(key).toBool();
}

WindowOptions ReadWindowOptions(const PreferenceStore& store)
{
    WindowOptions o;
    o.scale = ChoiceValue(PrefKey::windowScale, store.objectForKey(PrefKey::windowScale));
    o.opacity = ChoiceValue(PrefKey::windowOpacity, store.objectForKey(PrefKey::windowOpacity));
    o.fadeOnHover = SwitchValue(PrefKey::fadeOnHover, store.objectForKey(PrefKey::fadeOnHover));
    o.showTrayIcon = SwitchValue(PrefKey::showTrayIcon, store.objectForKey(PrefKey::showTrayIcon));
    o.fishHidden = SwitchValue(PrefKey::fishHidden, store.objectForKey(PrefKey::fishHidden));
    return o;
}

QSize ScaledWindowSize(double scale)
{
    return QSize(int(std::lround(kSceneSize.width() * scale)), int(std::lround(kSceneSize.height() * scale)));
}

QString PercentText(double factor)
{
    return QString::number(std::lround(factor * 100)) + QLatin1Char('%');
}
