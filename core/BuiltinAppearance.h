// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// The appearance that needs no pack: the woodfish drawn by the app itself. Its identifier is
// stored as the selected appearance like a pack's id.
inline const QString kWoodfishAppearanceId = QStringLiteral("builtin.woodfish");

// The appearance a stored identifier stands for: an installed pack's identifier (any that does
// not begin with "builtin.") or the woodfish, which also replaces an empty identifier and any
// other built-in one.
inline QString NormalizedAppearanceId(const QString& stored)
{
    if (stored.isEmpty() || (stored.startsWith(QLatin1String("builtin.")) && stored != kWoodfishAppearanceId))
        return kWoodfishAppearanceId;
    return stored;
}
