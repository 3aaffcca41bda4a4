// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "scene/SceneRenderer.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// One part of the picture, rendered once in device pixels and then only composited.
struct SceneLayer {
    enum Kind { Base, Moving, PlusOne, Total };
    Kind kind = Base;
    quint64 serial = 0; // unique for the life of the process: names copies kept elsewhere (X pictures)
    QImage image; // premultiplied ARGB, cropped to the drawn pixels, no device pixel ratio set
    QPoint offset; // top-left in the frame, device pixels
    QRect rect() const { return QRect(offset, image.size()); }
    // Rectangles (frame coordinates) covering the pixels that are at least half opaque: the
    // shape of a window shown without a compositing manager. Computed on first use.
    const std::vector<QRect>& solidRects() const;
    // Rectangles covering every pixel that is not fully transparent: the shape of a window that a
    // compositing manager blends. Computed on first use.
    const std::vector<QRect>& drawnRects() const;

private:
    mutable std::optional<std::vector<QRect>> m_solid;
    mutable std::optional<std::vector<QRect>> m_drawn;
};

// What one frame is made of, bottom to top. Absent parts are null.
struct SceneComposition {
    QSize size; // the whole frame, device pixels
    double devicePixelRatio = 1;
    quint64 generation = 0; // changes whenever earlier layers stop being valid
    std::array<const SceneLayer*, 4> layers{}; // base, moving, plus one, total

    const SceneLayer* base() const { return layers[0]; }
    const SceneLayer* moving() const { return layers[1]; }
    const SceneLayer* plusOne() const { return layers[2]; }
    const SceneLayer* total() const { return layers[3]; }
};

// Runs of pixels inside `area` (frame coordinates) that no single layer makes at least half opaque
// but the layers drawn over each other do (source-over, 8-bit, as a frame is composited).
std::vector<QRect> OverlapSolidPixels(const SceneComposition& c, const QRect& area);

// The areas of the frame to redraw: wherever a layer came, went or changed since the last frame.
class SceneDamage {
public:
    // Everything after an expose, a new size or a new generation of layers.
    std::vector<QRect> next(const SceneComposition& c, bool everything);

private:
    bool m_hasShown = false;
    QSize m_size;
    quint64 m_generation = 0;
    std::array<quint64, 4> m_serials{};
    std::array<QRect, 4> m_rects{};
};

// The scene as a few pre-rendered layers: the still base (shadow and woodfish), the moving part
// (mallet or pack) at each phase step, "+1" and the total. Each is drawn once per device pixel
// ratio and appearance by SceneRenderer, so a frame composited from them matches the one-pass
// drawing up to 8-bit rounding where layers overlap.
//
// Strikes are shown at phase steps of 1/kPhaseSteps: at 60 frames a second a strike of at most
// 0.8 s has fewer frames than steps, and one step moves the mallet head by well under a device
// pixel. Whether "+1" shows is decided on the exact phase.
class SceneLayers {
public:
    static constexpr int kPhaseSteps = 100;

    SceneLayers(); // the artwork from the resources
    SceneLayers(QImage woodfish, QImage mallet);

    SceneRenderer& renderer() { return m_renderer; }
    const QImage& woodfishImage() const { return m_renderer.woodfishImage(); }
    const QImage& malletImage() const { return m_renderer.malletImage(); }

    // The phase a frame is shown at.
    static double steppedPhase(double phase);
    // The frame's layers at the ratio, rendering those not made yet. The pointers stay valid until
    // the next call with another appearance or ratio (the generation then changes).
    SceneComposition compose(const SceneRenderer::Frame& frame, double devicePixelRatio);
    // The frame as an image (device pixel ratio set): what a presenter shows.
    QImage render(const SceneRenderer::Frame& frame, double devicePixelRatio);
    // Composites layers into a premultiplied ARGB image with plain blits, inside clip.
    static void paint(QImage& target, const SceneComposition& c, const QRect& clip);

    // Renders ahead the layers of the frame's appearance at the ratio: the base and the moving
    // part at every phase step (no text). For a new appearance, on any thread, on layers no
    // other thread uses; adopt() then hands them to the layers that show it.
    void prepare(const SceneRenderer::Frame& frame, double devicePixelRatio);
    // Takes over the appearance layers other made (prepare), dropping its own; the text layers
    // stay while the ratio is the same. A frame of that appearance and ratio then composes
    // without rendering anything.
    void adopt(SceneLayers&& other);

    // Drops every layer made so far (an appearance record may be replaced by another at the same
    // address, so a new appearance always starts afresh).
    void forget() { m_appearance = {}; }

    // Device size of a 120 x 125-point frame at the ratio (the window's scale times the screen's
    // device pixel ratio: the layers are drawn for the size they are shown at).
    static QSize frameSize(double devicePixelRatio);

private:
    struct Appearance {
        double devicePixelRatio = 0;
        const ZBAppearancePack* packKey = nullptr;
        qint64 scene = -1;
    };
    const SceneLayer* makeLayer(SceneLayer::Kind kind, const SceneRenderer::Frame& frame, int parts, double dpr);
    const SceneLayer* textLayer(SceneLayer::Kind kind, const SceneRenderer::Frame& frame, const QString& text,
                                double dpr);
    QByteArray movingSignature(const SceneRenderer::Frame& frame) const;

    SceneRenderer m_renderer;
    Appearance m_appearance;
    quint64 m_generation = 0;
    std::deque<SceneLayer> m_store; // base and moving layers of the current appearance
    const SceneLayer* m_base = nullptr;
    std::array<const SceneLayer*, kPhaseSteps + 1> m_movingByStep{};
    std::map<QByteArray, const SceneLayer*> m_movingBySignature;
    // Text layers: "+1" at the current ratio and the last few totals.
    std::unique_ptr<SceneLayer> m_plusOne;
    struct TotalEntry {
        QString text;
        double devicePixelRatio;
        std::unique_ptr<SceneLayer> layer;
    };
    std::deque<TotalEntry> m_totals;
};
