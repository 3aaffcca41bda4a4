// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/WindowPlacement.h"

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

std::optional<QPoint> originAfterScreensChanged(const QRect& frame, const QList<QRect>& availableGeometries,
                                                const QRect& primaryAvailable)
{
    if (isVisibleOnScreens(frame, availableGeometries))
        return std::nullopt;
    return defaultOrigin(primaryAvailable, frame.size());
}

} // namespace WindowPlacement
