// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "core/Failure.h"
#include "scene/SceneLayers.h"

#include <QRegion>
#include <QString>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <xcb/render.h>
#include <xcb/xcb.h>

// Shows frames of scene layers in an X window whose visual has an alpha channel. Each layer goes
// to the server once, as a RENDER picture; a frame composites only the area that changed into a
// back buffer and copies that area to the window, so the client does no pixel work per frame.
//
// The window's shape and where it takes clicks follow the frame's pixels. Without a compositing
// manager the shape is the pixels at least half opaque of each frame (there an alpha channel
// shows as black), and clicks follow the shape. With one, where it takes clicks is every drawn
// pixel of each frame, and the shape is every pixel drawn since the scene last changed (the
// fish, and the mallet's path once it has swung): the manager blends the shape's transparent
// pixels over the desktop, and a shape that stops growing after the first strike spares the
// server an expose and the manager a new shape on every frame. So neither a compositor's shadow
// nor a click area is ever the window's rectangle. The shape of each layer, and of each pair of
// overlapping layers, is computed once; a shape is sent only when it differs from the last one.
class XRenderPresenter {
public:
    // Fails when the server has no RENDER or the window's visual has no alpha.
    static Result<std::unique_ptr<XRenderPresenter>> create(xcb_connection_t* connection, xcb_window_t window);
    ~XRenderPresenter();
    XRenderPresenter(const XRenderPresenter&) = delete;
    XRenderPresenter& operator=(const XRenderPresenter&) = delete;

    // Whether a compositing manager shows the window (the shape follows every drawn pixel) or
    // not (the shape follows the solid pixels). False when the server has no SHAPE: then the
    // window is its whole rectangle, black where it is transparent without a compositor.
    bool setCompositing(bool compositing);
    bool compositing() const { return m_compositing; }
    bool hasShape() const { return m_hasShape; }
    // Clicks pass through the window to the one beneath (an empty input region).
    void setClickThrough(bool through);
    bool clickThrough() const { return m_clickThrough; }
    // Nothing of the window shows (an empty shape): a faded window where nothing can be
    // see-through, without a compositing manager.
    void setConcealed(bool concealed);
    bool concealed() const { return m_concealed; }
    // Shape requests sent so far (each one a frame whose shape changed), input regions sent
    // apart from the shape (with a compositing manager), and the overlaps of two layers worked
    // out so far (each pair once).
    quint64 shapesSent() const { return m_shapesSent; }
    quint64 inputRegionsSent() const { return m_inputsSent; }
    quint64 overlapsComputed() const { return m_overlapsComputed; }

    // Shows the frame: the area that changed since the last one, or all of it.
    void present(const SceneComposition& c, bool everything = false);
    // Shows the last frame again, as it is (after an expose: the shape of a frame that grew
    // exposes what it took in); false when there is none yet.
    bool refresh();
    // Whether an expose of the window needs nothing: the server sent it while it carried out
    // the request numbered sequence (in full, as xcb gives it beside the event), that request
    // set the shape of a frame, and the frame's pixels drawn right after it cover the area. A frame
    // whose shape grows is exposed in dozens of rectangles that it paints itself anyway. Once
    // an expose of some request is not covered, none after it of that request is either, so that
    // a series of exposes is never cut short.
    bool exposeAlreadyDrawn(uint32_t sequence, const QRect& area);

    // What the server holds for this presenter: layer pictures and their bytes.
    size_t pictureCount() const { return m_pictures.size(); }
    qint64 pictureBytes() const;

private:
    XRenderPresenter(xcb_connection_t* c, xcb_window_t w) : m_c(c), m_window(w) { }
    struct Picture {
        xcb_render_picture_t picture = 0;
        QRect rect;
        SceneLayer::Kind kind = SceneLayer::Base;
    };
    const Picture* upload(const SceneLayer& layer);
    void dropPictures();
    void ensureBackBuffer(QSize size);
    // The sequence number of the request that set a new shape, if one was sent.
    std::optional<uint32_t> applyShape(const SceneComposition& c);
    std::optional<uint32_t> sendShape(std::vector<xcb_rectangle_t> rects);
    // With a compositing manager: the input region, unless clicks pass through.
    void sendInput(const std::vector<xcb_rectangle_t>& rects);
    const std::vector<QRect>& overlap(const SceneComposition& c, size_t i, size_t j);

    xcb_connection_t* m_c;
    xcb_window_t m_window;
    xcb_render_pictformat_t m_argb = 0; // format of the layer pictures and the back buffer
    xcb_render_picture_t m_windowPicture = 0;
    xcb_gcontext_t m_gc = 0; // for uploads into 32-bit pixmaps
    bool m_swapBytes = false; // the server wants most significant byte first
    bool m_hasShape = false;
    bool m_compositing = false;
    bool m_clickThrough = false;
    bool m_concealed = false;
    bool m_shapeDirty = true;
    std::vector<xcb_rectangle_t> m_sentShape;
    bool m_shapeSent = false;
    quint64 m_shapesSent = 0;
    // With a compositing manager: the pixels drawn since the scene last changed, the layers they
    // hold, the last frame's drawn pixels and the input region last sent.
    QRegion m_drawnSoFar;
    std::unordered_set<quint64> m_layersDrawnSoFar;
    std::vector<xcb_rectangle_t> m_frameDrawn;
    std::vector<xcb_rectangle_t> m_sentInput;
    bool m_inputSent = false;
    quint64 m_inputsSent = 0;
    // The last few shape requests sent with a frame, and the pixels that frame drew after each.
    struct ShapeDrawn {
        uint32_t sequence = 0;
        QRegion drawn;
    };
    std::array<ShapeDrawn, 8> m_shapesDrawn;
    size_t m_nextShapeDrawn = 0;
    std::optional<uint32_t> m_exposedBeyond; // a request some of whose exposes were not covered
    quint64 m_overlapsComputed = 0;
    // Solid pixels where two layers overlap, by the pair's serials (pairs of layers that are
    // gone stay until the map is full, then all go).
    std::map<std::pair<quint64, quint64>, std::vector<QRect>> m_overlaps;

    xcb_pixmap_t m_backPixmap = 0;
    xcb_render_picture_t m_backPicture = 0;
    QSize m_backSize;

    std::unordered_map<quint64, Picture> m_pictures; // by layer serial
    quint64 m_generation = 0;
    SceneDamage m_damage;
    quint64 m_shownTotal = 0;
    std::array<quint64, 4> m_shapeSerials{};
    QSize m_shapeSize;
    quint64 m_shapeGeneration = 0;
};
