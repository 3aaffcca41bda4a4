// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

#include "core/SceneGeometry.h"

namespace WindowPlacement {

// The main window shows the scene at its natural size.
inline constexpr QSize kWindowSize = kSceneSize;
// The least overlap with a screen's usable area for a saved place to be kept.
inline constexpr int kMinVisible = 24;
// The default place: this far from the right edge and from the top of the usable area.
inline constexpr int kDefaultRightMargin = 20;
inline constexpr int kDefaultTopMargin = 10;

// True when the frame overlaps one of the screens' usable areas by at least 24 x 24.
bool isVisibleOnScreens(const QRect& frame, const QList<QRect>& availableGeometries);

// The top-right default for a window of the given size.
QPoint defaultOrigin(const QRect& primaryAvailable, QSize windowSize = kWindowSize);

// Where the window goes: the saved origin (with the window's own size, whatever size was
// saved) when it is still visible enough, else the default.
QPoint chooseOrigin(std::optional<QPoint> savedOrigin, const QList<QRect>& availableGeometries,
                    const QRect& primaryAvailable, QSize windowSize = kWindowSize);

// The origin of a window that changes its size in place: its top-right corner stays where it is
// (the default place is measured from the right, and so is what the user sees of it), unless
// the resized window would then not be visible enough: it is then moved just inside the screen
// that showed most of it (the default place when no screen showed any of it).
QPoint resizedOrigin(const QRect& frame, QSize newSize, const QList<QRect>& availableGeometries,
                     const QRect& primaryAvailable);

// How far an alert keeps from the fish.
inline constexpr int kAlertClearance = 24;

// Where an alert about the fish opens: centred on the usable area of the fish's screen; when
// that would cover the fish, the nearest place beside it that lies on that area and clears the
// fish by kAlertClearance (an alert too large for any of them: where it covers the fish least).
QPoint alertOrigin(QSize alert, const QRect& fish, const QRect& fishScreenArea);

// Where an alert that belongs to another window opens: centred over that window, moved as
// little as needed to lie on the usable area of its screen.
QPoint alertOriginOver(QSize alert, const QRect& owner, const QRect& ownerScreenArea);

// After the screens changed under a shown window (one removed, one resized or moved): the
// default place when the frame is no longer visible enough by the rule above, else nothing, as
// the window may stay where it is.
std::optional<QPoint> originAfterScreensChanged(const QRect& frame, const QList<QRect>& availableGeometries,
                                                const QRect& primaryAvailable);

} // namespace WindowPlacement
