// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/WindowPlacement.h"

#include <algorithm>

namespace WindowPlacement {

bool isVisibleOnScreens(const QRect& frame, const QList<QRect>& availableGeometries)
{
    for (const QRect& screen : availableGeometries) {
        const QRect overlap = frame.intersected(screen);
        if (overlap.width() >= kMinVisible && overlap.height() >= kMinVisible)
            return true;
    }
    return false;
}

QPoint defaultOrigin(const QRect& primaryAvailable, QSize windowSize)
{
    // QRect::right() is the last column inside; x + width is the edge.
    const int rightEdge = primaryAvailable.x() + primaryAvailable.width();
    return {rightEdge - kDefaultRightMargin - windowSize.width(), primaryAvailable.y() + kDefaultTopMargin};
}

QPoint chooseOrigin(std::optional<QPoint> savedOrigin, const QList<QRect>& availableGeometries,
                    const QRect& primaryAvailable, QSize windowSize)
{
    if (savedOrigin && isVisibleOnScreens(QRect(*savedOrigin, windowSize), availableGeometries))
        return *savedOrigin;
    return defaultOrigin(primaryAvailable, windowSize);
}

namespace {

// The origin moved as little as needed for the size to lie on the area (its top-left corner
// when it is larger).
QPoint keptOn(QPoint origin, QSize size, const QRect& area)
{
    const int x = std::max(area.x(), std::min(origin.x(), area.x() + area.width() - size.width()));
    const int y = std::max(area.y(), std::min(origin.y(), area.y() + area.height() - size.height()));
    return {x, y};
}

} // namespace

QPoint resizedOrigin(const QRect& frame, QSize newSize, const QList<QRect>& availableGeometries,
                     const QRect& primaryAvailable)
{
    const QPoint anchored(frame.x() + frame.width() - newSize.width(), frame.y());
    if (isVisibleOnScreens(QRect(anchored, newSize), availableGeometries))
        return anchored;
    // Half off an edge and made smaller, the corner would leave nothing on the screen: the
    // window stays on the screen it was on, pulled just inside it.
    const QRect* on = nullptr;
    qint64 most = 0;
    for (const QRect& area : availableGeometries) {
        const QRect overlap = frame & area;
        const qint64 shown = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (shown > most) {
            most = shown;
            on = &area;
        }
    }
    return on ? keptOn(anchored, newSize, *on) : defaultOrigin(primaryAvailable, newSize);
}

namespace {

QPoint centredOn(QSize size, const QRect& r)
{
    return {r.x() + (r.width() - size.width()) / 2, r.y() + (r.height() - size.height()) / 2};
}

} // namespace

QPoint alertOrigin(QSize alert, const QRect& fish, const QRect& fishScreenArea)
{
    const QPoint centre = keptOn(centredOn(alert, fishScreenArea), alert, fishScreenArea);
    const QRect zone = fish.adjusted(-kAlertClearance, -kAlertClearance, kAlertClearance, kAlertClearance);
    // Beside the fish on each side, as near the centre as the other axis allows.
    const QPoint candidates[] = {
        centre,
        {zone.x() - alert.width(), centre.y()},
        {zone.x() + zone.width(), centre.y()},
        {centre.x(), zone.y() - alert.height()},
        {centre.x(), zone.y() + zone.height()},
    };
    QPoint best = centre;
    qint64 bestCover = -1;
    qint64 bestDistance = 0;
    for (const QPoint& candidate : candidates) {
        const QPoint origin = keptOn(candidate, alert, fishScreenArea);
        const QRect covered = QRect(origin, alert) & zone;
        const qint64 cover = covered.isEmpty() ? 0 : qint64(covered.width()) * covered.height();
        const QPoint d = origin - centre;
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (bestCover < 0 || cover < bestCover || (cover == bestCover && distance < bestDistance)) {
            best = origin;
            bestCover = cover;
            bestDistance = distance;
        }
    }
    return best;
}

QPoint alertOriginOver(QSize alert, const QRect& owner, const QRect& ownerScreenArea)
{
    return keptOn(centredOn(alert, owner), alert, ownerScreenArea);
}

std::optional<QPoint> originAfterScreensChanged(const QRect& frame, const QList<QRect>& availableGeometries,
                                                const QRect& primaryAvailable)
{
    if (isVisibleOnScreens(frame, availableGeometries))
        return std::nullopt;
    return defaultOrigin(primaryAvailable, frame.size());
}

} // namespace WindowPlacement
