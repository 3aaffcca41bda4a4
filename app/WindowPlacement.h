// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

#include "scene/SceneGeometry.h"

namespace WindowPlacement {

inline constexpr QSize kWindowSize = kSceneSize;
inline constexpr int kMinVisible = 24;

// True when the frame overlaps one of the screens' usable areas by at least 24 x 24.
bool isVisibleOnScreens(const QRect& frame, const QList<QRect>& availableGeometries);

// Top-right default: 20 points from the right edge, 10 from the top of the usable area.
QPoint defaultOrigin(const QRect& primaryAvailable);

// Where the window goes: the saved origin (size reset to 120 x 125) when it is still
// visible enough, else the default.
QPoint chooseOrigin(std::optional<QPoint> savedOrigin, const QList<QRect>& availableGeometries,
                    const QRect& primaryAvailable);

} // namespace WindowPlacement
