// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// The appearance that needs no pack: the woodfish drawn by the app itself. Its identifier is
// stored as the selected appearance like a pack's id.
inline const QString kWoodfishAppearanceId = QStringLiteral("builtin.woodfish");
