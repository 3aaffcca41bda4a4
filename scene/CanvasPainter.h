// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QImage>
#include <QPainter>
#include <QRectF>

// The scene canvas has its origin bottom-left and y up; images and text are drawn
// upright by flipping locally around their rectangle.
inline void DrawImageUpright(QPainter& p, const QRectF& rect, const QImage& image, const QRectF& source = QRectF())
{
    if (image.isNull())
        return;
    p.save();
    p.translate(rect.x(), rect.y() + rect.height());
    p.scale(1, -1);
    const QRectF target(0, 0, rect.width(), rect.height());
    if (source.isNull())
        p.drawImage(target, image);
    else
        p.drawImage(target, image, source);
    p.restore();
}
