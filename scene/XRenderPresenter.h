// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "scene/SceneLayers.h"

#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>
#include <xcb/render.h>
#include <xcb/xcb.h>

// Shows frames of scene layers in an X window whose visual has an alpha channel. Each layer goes
// to the server once, as a RENDER picture; a frame composites only the area that changed into a
// back buffer and copies that area to the window, so the client does no pixel work per frame.
// Without a compositing manager an alpha channel shows as black, so the window can be shaped to
// the frame's solid pixels; the shape of each layer is computed once, when it is first shown.
class XRenderPresenter {
public:
    // Null (with the reason) when the server has no RENDER or the window's visual has no alpha.
    static std::unique_ptr<XRenderPresenter> create(xcb_connection_t* connection, xcb_window_t window,
                                                    QString* whyNot = nullptr);
    ~XRenderPresenter();
    XRenderPresenter(const XRenderPresenter&) = delete;
    XRenderPresenter& operator=(const XRenderPresenter&) = delete;

    // Shaped: only the solid pixels of each frame belong to the window. Unshaped: the whole
    // rectangle, translucent where the frame is. False when the server has no SHAPE.
    bool setShaped(bool shaped);
    bool shaped() const { return m_shaped; }

    // Shows the frame: the area that changed since the last one, or all of it (after an expose).
    void present(const SceneComposition& c, bool everything = false);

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
    void applyShape(const SceneComposition& c);

    xcb_connection_t* m_c;
    xcb_window_t m_window;
    xcb_render_pictformat_t m_argb = 0; // format of the layer pictures and the back buffer
    xcb_render_picture_t m_windowPicture = 0;
    xcb_gcontext_t m_gc = 0; // for uploads into 32-bit pixmaps
    bool m_swapBytes = false; // the server wants most significant byte first
    bool m_hasShape = false;
    bool m_shaped = false;
    bool m_shapeDirty = true;

    xcb_pixmap_t m_backPixmap = 0;
    xcb_render_picture_t m_backPicture = 0;
    QSize m_backSize;

    std::unordered_map<quint64, Picture> m_pictures; // by layer serial
    quint64 m_generation = 0;
    SceneDamage m_damage;
    quint64 m_shownTotal = 0;
    std::array<quint64, 4> m_shapeSerials{};
};
