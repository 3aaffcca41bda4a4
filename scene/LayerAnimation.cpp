// SPDX-License-Identifier: GPL-3.0-or-later
#include "scene/LayerAnimation.h"

#include "scene/CanvasPainter.h"

#include <algorithm>

// Turns a layer's keyframes and a strike phase into one set of values, then draws a pack's layers
// in list order with them. The search expects keyframes sorted by t. A phase outside their range
// takes the values of the nearest end, and a layer without keyframes keeps the defaults of
// LayerState.
LayerState EvaluateLayer(const ZBLayer& layer, double phase)
{
    const auto& k = layer.keyframes;
    if (k.empty())
        return {};
    const double u = std::clamp(phase, 0.0, 1.0);
    const size_t n = k.size();
    size_t a = 0, b = n - 1;
    for (size_t j = 1; j < n; ++j) {
        if (k[j].t >= u) {
            a = j - 1;
            b = j;
            break;
        }
    }
    const ZBKeyframe& A = k[a];
    const ZBKeyframe& B = k[b];
    // Keyframes sharing one t would divide by zero, so f is 0 and the earlier one counts.
    double f = B.t > A.t ? (u - A.t) / (B.t - A.t) : 0.0;
    f = std::clamp(f, 0.0, 1.0);
    const auto lerp = [f](double from, double to) { return from + (to - from) * f; };
    return {lerp(A.x, B.x), lerp(A.y, B.y), lerp(A.rotation, B.rotation), lerp(A.scale, B.scale),
            lerp(A.alpha, B.alpha)};
}

void ZBAppearancePack::drawAtPhase(QPainter& painter, double phase) const
{
    const double savedOpacity = painter.opacity();
    for (const ZBLayer& layer : layers) {
        const auto it = images.constFind(layer.image);
        const LayerState s = EvaluateLayer(layer, phase);
        if (s.alpha <= 0 || it == images.constEnd())
            continue; // fully transparent or nothing to draw: leaves the picture as it is
        const double fx = layer.frame[0], fy = layer.frame[1], fw = layer.frame[2], fh = layer.frame[3];
        // The anchor is a fraction of the frame: fx 10, fw 40 and anchor 0.5 put the pivot at 30,
        // which rotation and scale leave in place.
        const double px = fx + layer.anchor[0] * fw;
        const double py = fy + layer.anchor[1] * fh;
        painter.save();
        painter.translate(s.x + px, s.y + py);
        painter.rotate(s.rotation);
        painter.scale(s.scale, s.scale);
        painter.translate(-px, -py);
        painter.setOpacity(savedOpacity * s.alpha);
        DrawImageUpright(painter, QRectF(fx, fy, fw, fh), it.value());
        painter.restore();
    }
}
