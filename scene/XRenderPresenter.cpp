// SPDX-License-Identifier: GPL-3.0-or-later
#include "scene/XRenderPresenter.h"

#include "core/Logging.h"

#include <QtEndian>
#include <cstdlib>
#include <xcb/shape.h>

namespace {

// xcb hands out replies that the caller must release with free, so the deleter is std::free. A
// null reply needs no care, since unique_ptr calls no deleter for it.
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyPtr<Reply> own(Reply* r)
{
    return ReplyPtr<Reply>(r, &std::free);
}

// Accepts just the layout in which a pixel read as one 32-bit number is 0xAARRGGBB. upload() sends
// image pixels as such numbers, so a format with other shifts would show the colors swapped.
bool isArgb32(const xcb_render_pictforminfo_t& f)
{
    return f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_shift == 24
        && f.direct.alpha_mask == 0xff && f.direct.red_shift == 16 && f.direct.red_mask == 0xff
        && f.direct.green_shift == 8 && f.direct.green_mask == 0xff && f.direct.blue_shift == 0
        && f.direct.blue_mask == 0xff;
}

// X rectangles carry 16-bit numbers: a position outside -32768..32767 or a side above 65535 would
// wrap here.
xcb_rectangle_t xrect(const QRect& r)
{
    return {int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height())};
}

// Compares the lists in order, so the same area cut into other rectangles counts as different.
// That costs one more request and changes nothing on screen.
bool sameRects(const std::vector<xcb_rectangle_t>& a, const std::vector<xcb_rectangle_t>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const xcb_rectangle_t& x, const xcb_rectangle_t& y) {
        return x.x == y.x && x.y == y.y && x.width == y.width && x.height == y.height;
    });
}

} // namespace

// Each query waits for its reply, so this is a series of round trips. Everything that can fail is
// checked before the first server resource is made, which leaves nothing to free on the failure
// paths.
Result<std::unique_ptr<XRenderPresenter>> XRenderPresenter::create(xcb_connection_t* c, xcb_window_t window)
{
    const auto fail = [](const char* why) {
        return Failure::because(QStringLiteral("Could not draw in the X server"), QString(), QString::fromLatin1(why));
    };
    if (!c || xcb_connection_has_error(c))
        return fail("no X connection");
    const xcb_query_extension_reply_t* render = xcb_get_extension_data(c, &xcb_render_id);
    if (!render || !render->present)
        return fail("the X server has no RENDER extension");
    // Asks for 0.11; the server answers with the version it will speak, and anything from 0.6 up
    // is accepted.
    auto version = own(xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    if (!version || (version->major_version == 0 && version->minor_version < 6))
        return fail("the X server's RENDER is older than 0.6");
    auto attrs = own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    if (!attrs)
        return fail("the window does not exist");
    auto formats = own(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!formats)
        return fail("the X server lists no picture formats");

    // Two formats are needed: argb for the layers and the back buffer, and the format of the
    // window's own visual for the window picture. windowFormat stays 0 if the visual is not
    // listed; then no format matches it below and creation fails.
    xcb_render_pictformat_t argb = 0, windowFormat = 0;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem;
         xcb_render_pictforminfo_next(&it))
        if (!argb && isArgb32(*it.data))
            argb = it.data->id;
    for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.get()); s.rem; xcb_render_pictscreen_next(&s))
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
                if (v.data->visual == attrs->visual)
                    windowFormat = v.data->format;
    if (!argb)
        return fail("the X server has no 32-bit ARGB picture format");
    bool windowHasAlpha = false;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem;
         xcb_render_pictforminfo_next(&it))
        if (it.data->id == windowFormat)
            windowHasAlpha = it.data->type == XCB_RENDER_PICT_TYPE_DIRECT && it.data->direct.alpha_mask != 0;
    if (!windowHasAlpha)
        return fail("the window's visual has no alpha channel");

    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<XRenderPresenter> p(new XRenderPresenter(c, window));
    p->m_argb = argb;
    p->m_swapBytes = xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    p->m_hasShape = shape && shape->present;
    p->m_windowPicture = xcb_generate_id(c);
    xcb_render_create_picture(c, p->m_windowPicture, window, windowFormat, 0, nullptr);
    return p;
}

// On a broken connection no request can reach the server, so nothing is freed one by one. The
// connection itself is not closed here. The window picture needs no check, because create() makes
// it before it hands the object out.
XRenderPresenter::~XRenderPresenter()
{
    if (xcb_connection_has_error(m_c))
        return;
    dropPictures();
    if (m_backPicture)
        xcb_render_free_picture(m_c, m_backPicture);
    if (m_backPixmap)
        xcb_free_pixmap(m_c, m_backPixmap);
    if (m_gc)
        xcb_free_gc(m_c, m_gc);
    xcb_render_free_picture(m_c, m_windowPicture);
    xcb_flush(m_c);
}

// Four bytes for each pixel of the layer pictures, without the back buffer: one layer of 120 x 125
// counts 60000. The first factor is widened so that the product is not computed in int.
qint64 XRenderPresenter::pictureBytes() const
{
    qint64 bytes = 0;
    for (const auto& [serial, p] : m_pictures)
        bytes += qint64(p.rect.width()) * p.rect.height() * 4;
    return bytes;
}

// m_shownTotal may still name a picture dropped here; present() looks it up before freeing it, so
// it is not freed twice.
void XRenderPresenter::dropPictures()
{
    for (const auto& [serial, p] : m_pictures)
        xcb_render_free_picture(m_c, p.picture);
    m_pictures.clear();
}

// Pictures are found by serial alone, so a layer whose pixels or place change needs a new serial
// to be seen. The pointer returned leads into m_pictures and holds until that entry is erased;
// adding others does not move it. A layer without an image gives null.
const XRenderPresenter::Picture* XRenderPresenter::upload(const SceneLayer& layer)
{
    if (layer.image.isNull())
        return nullptr;
    const auto found = m_pictures.find(layer.serial);
    if (found != m_pictures.end())
        return &found->second;

    const QImage& img = layer.image;
    const xcb_pixmap_t pixmap = xcb_generate_id(m_c);
    xcb_create_pixmap(m_c, 32, pixmap, m_window, uint16_t(img.width()), uint16_t(img.height()));
    // A graphics context serves any drawable of the same screen and depth, so the one made for the
    // first 32-bit pixmap is kept for later uploads.
    if (!m_gc) {
        m_gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, m_gc, pixmap, 0, nullptr);
    }
    // As many whole rows per request as the request limit allows.
    const uint32_t maxBytes = xcb_get_maximum_request_length(m_c) * 4 - 64;
    const int rowBytes = img.width() * 4;
    // The limit is counted in units of four bytes, and 64 bytes are left for the request's header.
    // With a limit of 65535 units there are 262076 bytes; a row 120 pixels wide takes 480, so 545
    // rows fit. At least one row is taken, or the loop would not advance.
    const int rowsPerRequest = std::max(1, int(maxBytes / uint32_t(rowBytes)));
    QByteArray rows;
    for (int y = 0; y < img.height(); y += rowsPerRequest) {
        const int n = std::min(rowsPerRequest, img.height() - y);
        rows.resize(qsizetype(n) * rowBytes);
        for (int i = 0; i < n; ++i) {
            const auto* src = reinterpret_cast<const quint32*>(img.constScanLine(y + i));
            auto* dst = reinterpret_cast<quint32*>(rows.data() + qsizetype(i) * rowBytes);
            for (int x = 0; x < img.width(); ++x)
                dst[x] = m_swapBytes ? qbswap(src[x]) : src[x];
        }
        xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, m_gc, uint16_t(img.width()), uint16_t(n), 0, int16_t(y),
                      0, 32, uint32_t(rows.size()), reinterpret_cast<const uint8_t*>(rows.constData()));
    }
    Picture p;
    p.picture = xcb_generate_id(m_c);
    xcb_render_create_picture(m_c, p.picture, pixmap, m_argb, 0, nullptr);
    xcb_free_pixmap(m_c, pixmap); // the picture keeps it
    p.rect = layer.rect();
    p.kind = layer.kind;
    return &m_pictures.emplace(layer.serial, p).first->second;
}

// A new pixmap has undefined contents, so the frame that follows must redraw everything. present()
// sees to that by comparing the size before it calls this, since m_backSize is changed here.
void XRenderPresenter::ensureBackBuffer(QSize size)
{
    if (size == m_backSize && m_backPicture)
        return;
    if (m_backPicture)
        xcb_render_free_picture(m_c, m_backPicture);
    if (m_backPixmap)
        xcb_free_pixmap(m_c, m_backPixmap);
    m_backPixmap = xcb_generate_id(m_c);
    xcb_create_pixmap(m_c, 32, m_backPixmap, m_window, uint16_t(size.width()), uint16_t(size.height()));
    m_backPicture = xcb_generate_id(m_c);
    xcb_render_create_picture(m_c, m_backPicture, m_backPixmap, m_argb, 0, nullptr);
    m_backSize = size;
}

// Sends nothing itself: the next present() applies the new mode, even if the frame is the same.
// The result tells whether there is a SHAPE extension, not whether the mode changed.
bool XRenderPresenter::setCompositing(bool compositing)
{
    if (compositing != m_compositing) {
        m_compositing = compositing;
        m_shapeDirty = true;
    }
    return m_hasShape;
}

// Unlike the other setters this one acts at once, without waiting for a frame. Without SHAPE the
// request is ignored and clickThrough() stays false.
void XRenderPresenter::setClickThrough(bool through)
{
    if (through == m_clickThrough || !m_hasShape)
        return;
    // Must be set before sendInput() below, which does nothing while clicks pass through.
    m_clickThrough = through;
    // The region held by the server is about to be replaced. Without this, sendInput() could find
    // its list equal to the last one it sent and leave the window without input.
    m_inputSent = false;
    if (through) // no rectangles: no input at all
        xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, m_window, 0, 0, 0,
                             nullptr);
    else if (m_compositing && m_shapeSent) // the last frame's drawn pixels
        sendInput(m_frameDrawn);
    else // back to the default, which the server cuts to the window's shape
        xcb_shape_mask(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, m_window, 0, 0, XCB_NONE);
    xcb_flush(m_c);
}

void XRenderPresenter::sendInput(const std::vector<xcb_rectangle_t>& rects)
{
    if (m_clickThrough)
        return;
    if (m_inputSent && sameRects(rects, m_sentInput))
        return;
    xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, m_window, 0, 0,
                         uint32_t(rects.size()), rects.data());
    m_sentInput = rects;
    m_inputSent = true;
    ++m_inputsSent;
}

// Takes effect with the next present(), where the dirty mark gets past the early return of
// applyShape().
void XRenderPresenter::setConcealed(bool concealed)
{
    if (concealed == m_concealed)
        return;
    m_concealed = concealed;
    m_shapeDirty = true;
}

const std::vector<QRect>& XRenderPresenter::overlap(const SceneComposition& c, size_t i, size_t j)
{
    const std::pair<quint64, quint64> key{c.layers[i]->serial, c.layers[j]->serial};
    if (const auto found = m_overlaps.find(key); found != m_overlaps.end())
        return found->second;
    // Every step of a strike against the base, "+1" and a few totals: a few hundred pairs.
    if (m_overlaps.size() >= 1024)
        m_overlaps.clear();
    ++m_overlapsComputed;
    SceneComposition pair;
    pair.layers[0] = c.layers[i];
    pair.layers[1] = c.layers[j];
    return m_overlaps[key] = OverlapSolidPixels(pair, c.layers[i]->rect() & c.layers[j]->rect());
}

// Sends what the frame needs of shape and input region, and returns a number only if a new
// bounding shape went out. present() may call it twice for a frame; the second call then finds the
// same serials and size and returns at once.
std::optional<uint32_t> XRenderPresenter::applyShape(const SceneComposition& c)
{
    std::array<quint64, 4> serials{};
    for (size_t i = 0; i < 4; ++i)
        serials[i] = c.layers[i] ? c.layers[i]->serial : 0;
    if (!m_shapeDirty && serials == m_shapeSerials && c.size == m_shapeSize)
        return std::nullopt;
    std::vector<xcb_rectangle_t> rects;
    if (!m_concealed) {
        // Rectangles of different layers may overlap here. The requests are sent as unsorted,
        // which allows that, and the server takes their union. When concealed the list stays
        // empty, which makes an empty shape.
        for (const SceneLayer* layer : c.layers)
            if (layer)
                for (const QRect& r : m_compositing ? layer->drawnRects() : layer->solidRects())
                    rects.push_back(xrect(r));
        // Without a compositor: where layers overlap (the mallet's head on the fish), two edges
        // that are each less than half opaque can make a pixel that is at least half opaque in the
        // frame, and it belongs to the shape. (Any drawn pixel of a layer is a drawn pixel of the
        // frame, so with a compositor the layers' own shapes are the whole story.)
        if (!m_compositing)
            for (size_t i = 0; i < c.layers.size(); ++i)
                for (size_t j = i + 1; j < c.layers.size(); ++j)
                    if (c.layers[i] && c.layers[j] && c.layers[i]->rect().intersects(c.layers[j]->rect()))
                        for (const QRect& r : overlap(c, i, j))
                            rects.push_back(xrect(r));
    }
    // Has to be worked out before the fields it compares are overwritten below.
    const bool anew = m_shapeDirty || c.size != m_shapeSize || c.generation != m_shapeGeneration;
    m_shapeSerials = serials;
    m_shapeSize = c.size;
    m_shapeGeneration = c.generation;
    m_shapeDirty = false;
    if (!m_compositing || m_concealed) {
        // An explicit input region would outlive the change of mode, so it is removed. While
        // clicks pass through, the empty region must stay, or the window would catch them again.
        if (m_inputSent && !m_clickThrough) // back to the default: the shape
            xcb_shape_mask(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, m_window, 0, 0, XCB_NONE);
        m_inputSent = false;
        m_drawnSoFar = QRegion();
        m_layersDrawnSoFar.clear();
        return sendShape(std::move(rects));
    }
    // Clicks follow this frame; the shape grows by the layers it has not held yet.
    sendInput(rects);
    // Kept so that setClickThrough(false) can restore the click area without a new frame.
    m_frameDrawn = std::move(rects);
    if (anew) {
        m_drawnSoFar = QRegion();
        m_layersDrawnSoFar.clear();
    }
    // A scene that starts anew may need a smaller shape, which the test for growth below cannot
    // notice, so it counts as grown from the start.
    bool grew = anew;
    for (const SceneLayer* layer : c.layers) {
        if (!layer || !m_layersDrawnSoFar.insert(layer->serial).second)
            continue;
        QRegion drawn;
        for (const QRect& r : layer->drawnRects())
            drawn += r;
        // Only pixels the shape does not hold yet count. A layer that lies wholly within it, such
        // as a new total over the same pixels, causes no request.
        if (!drawn.subtracted(m_drawnSoFar).isEmpty()) {
            m_drawnSoFar += drawn;
            grew = true;
        }
    }
    // Layers of counts long gone are forgotten now and then (their pixels stay in the shape).
    if (m_layersDrawnSoFar.size() > 4096)
        m_layersDrawnSoFar.clear();
    if (!grew)
        return std::nullopt;
    std::vector<xcb_rectangle_t> shape;
    for (const QRect& r : m_drawnSoFar)
        shape.push_back(xrect(r));
    return sendShape(std::move(shape));
}

// m_shapeSent tells a window that was never shaped from one given an empty shape: the first empty
// list must still be sent, as an unshaped window shows its whole rectangle.
std::optional<uint32_t> XRenderPresenter::sendShape(std::vector<xcb_rectangle_t> rects)
{
    if (m_shapeSent && sameRects(rects, m_sentShape))
        return std::nullopt;
    const xcb_void_cookie_t sent =
        xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, m_window, 0, 0,
                             uint32_t(rects.size()), rects.data());
    m_sentShape = std::move(rects);
    m_shapeSent = true;
    ++m_shapesSent;
    return sent.sequence;
}

// For example, if the frame drew x from 0 to 59, an expose of x from 50 to 69 is not covered. The
// request is then marked, and its later exposes get false even if they lie within 0 to 59.
bool XRenderPresenter::exposeAlreadyDrawn(uint32_t sequence, const QRect& area)
{
    if (m_exposedBeyond == sequence)
        return false;
    // Unused slots have sequence 0 and an empty region; the test for emptiness keeps them from
    // matching.
    for (const ShapeDrawn& shape : m_shapesDrawn)
        if (shape.sequence == sequence && !shape.drawn.isEmpty()) {
            if (QRegion(area).subtracted(shape.drawn).isEmpty())
                return true;
            m_exposedBeyond = sequence;
            return false;
        }
    // A request not recorded, or pushed out of the eight slots, counts as not drawn, so the caller
    // repaints.
    return false;
}

// Composes the damaged area in the back buffer, then sets the shape, then copies the area to the
// window in one request, so the window does not receive a half-composed frame.
void XRenderPresenter::present(const SceneComposition& c, bool everything)
{
    if (xcb_connection_has_error(m_c))
        return;
    if (c.generation != m_generation) {
        dropPictures();
        m_generation = c.generation;
        everything = true;
    }
    // Must come before ensureBackBuffer(), which makes the two sizes equal.
    if (c.size != m_backSize)
        everything = true;
    ensureBackBuffer(c.size);

    std::vector<xcb_rectangle_t> damage;
    for (const QRect& r : m_damage.next(c, everything))
        damage.push_back(xrect(r));
    const QRect whole(QPoint(0, 0), c.size);

    if (!damage.empty()) {
        QRect box;
        for (const xcb_rectangle_t& r : damage)
            box |= QRect(r.x, r.y, r.width, r.height);
        box &= whole;
        // The box is one rectangle around all damage, and the clip confines drawing to the damage
        // itself. Two squares of 10 x 10 at (0,0) and (100,100) give a box of 110 x 110, but only
        // 200 pixels are touched.
        xcb_render_set_picture_clip_rectangles(m_c, m_backPicture, 0, 0, uint32_t(damage.size()), damage.data());
        const xcb_render_color_t clear{0, 0, 0, 0};
        const xcb_rectangle_t boxRect = xrect(box);
        // SRC replaces the pixels; with OVER a transparent color would leave the old frame in
        // place.
        xcb_render_fill_rectangles(m_c, XCB_RENDER_PICT_OP_SRC, m_backPicture, clear, 1, &boxRect);
        for (const SceneLayer* layer : c.layers) {
            if (!layer)
                continue;
            const Picture* pic = upload(*layer);
            if (!pic)
                continue;
            const QRect r = pic->rect & box;
            if (r.isEmpty())
                continue;
            // The source offset is counted from the layer's corner: for a layer at (20,30) and an
            // area starting at (25,40), it is (5,10).
            xcb_render_composite(m_c, XCB_RENDER_PICT_OP_OVER, pic->picture, XCB_NONE, m_backPicture,
                                 int16_t(r.x() - pic->rect.x()), int16_t(r.y() - pic->rect.y()), 0, 0, int16_t(r.x()),
                                 int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()));
        }
        // The shape before the pixels: what a growing shape takes in is drawn by this frame.
        if (const std::optional<uint32_t> shaped = m_hasShape ? applyShape(c) : std::nullopt) {
            // A ring: the ninth shape takes the slot of the first.
            ShapeDrawn& entry = m_shapesDrawn[m_nextShapeDrawn++ % m_shapesDrawn.size()];
            entry.sequence = *shaped;
            entry.drawn = QRegion();
            for (const xcb_rectangle_t& r : damage)
                entry.drawn += QRect(r.x, r.y, r.width, r.height);
            // Sequence numbers are 32 bits wide and come round again, so an old mark must not be
            // held against a new request.
            if (m_exposedBeyond == entry.sequence)
                m_exposedBeyond.reset();
        }
        xcb_render_set_picture_clip_rectangles(m_c, m_windowPicture, 0, 0, uint32_t(damage.size()), damage.data());
        // SRC carries the alpha over as well, so pixels that became transparent clear what the
        // window showed there.
        xcb_render_composite(m_c, XCB_RENDER_PICT_OP_SRC, m_backPicture, XCB_NONE, m_windowPicture, int16_t(box.x()),
                             int16_t(box.y()), 0, 0, int16_t(box.x()), int16_t(box.y()), uint16_t(box.width()),
                             uint16_t(box.height()));
    }

    // Totals come and go with every count: keep only the one shown.
    const quint64 total = c.total() ? c.total()->serial : 0;
    if (m_shownTotal && m_shownTotal != total) {
        const auto it = m_pictures.find(m_shownTotal);
        if (it != m_pictures.end()) {
            xcb_render_free_picture(m_c, it->second.picture);
            m_pictures.erase(it);
        }
    }
    m_shownTotal = total;
    // The number returned is dropped, since no drawing follows the request; an expose it causes is
    // therefore not taken as already drawn.
    if (m_hasShape)
        applyShape(c); // a change of mode, or concealment, with nothing to redraw
    xcb_flush(m_c);
}

// The back buffer still holds the whole last frame, so no layer is composited again.
bool XRenderPresenter::refresh()
{
    if (!m_backPicture || xcb_connection_has_error(m_c))
        return false;
    const uint32_t noClip = XCB_NONE;
    // present() leaves the window picture clipped to its last damage. Without lifting that clip,
    // only this area would be repainted.
    xcb_render_change_picture(m_c, m_windowPicture, XCB_RENDER_CP_CLIP_MASK, &noClip);
    xcb_render_composite(m_c, XCB_RENDER_PICT_OP_SRC, m_backPicture, XCB_NONE, m_windowPicture, 0, 0, 0, 0, 0, 0,
                         uint16_t(m_backSize.width()), uint16_t(m_backSize.height()));
    xcb_flush(m_c);
    return true;
}
