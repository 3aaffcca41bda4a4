// SPDX-License-Identifier: GPL-3.0-or-later
#include "scene/SceneLayers.h"

#include "packs/ZBAppearancePack.h"
#include "scene/LayerAnimation.h"
#include "core/SceneGeometry.h"

#include <QPainter>
#include <atomic>
#include <cmath>

namespace {

// Keeps the parts of the picture as cropped images and builds frames by stacking them. compose()
// looks up or renders the layers of a frame, paint() blits them, and SceneDamage compares serials
// with the previous frame to find what must be redrawn. The base and moving layers live in m_store
// and are pointed at by the step table and the signature map, so these are always emptied or
// handed over together. Text layers are owned apart, because they outlast a change of pack or
// scene.
quint64 nextSerial()
{
    static std::atomic<quint64> serial{0};
    return ++serial;
}

// Smallest rectangle holding every pixel that is not fully transparent.
QRect drawnRect(const QImage& img)
{
    const int w = img.width(), h = img.height();
    // The bounds start inside out, so the first drawn pixel sets them all; bottom still at -1
    // means that nothing was drawn.
    int top = h, bottom = -1, left = w, right = -1;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        int first = 0;
        while (first < w && !qAlpha(line[first]))
            ++first;
        if (first == w)
            continue;
        int last = w - 1;
        // Needs no lower bound: the scan from the left has already found a pixel that stops it.
        while (!qAlpha(line[last]))
            --last;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

std::vector<QRect> OverlapSolidPixels(const SceneComposition& c, const QRect& area)
{
    std::vector<QRect> runs;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        int start = -1;
        // Goes one column past the area, where add stays false, so that a run touching the right
        // edge is closed too.
        for (int x = area.left(); x <= area.right() + 1; ++x) {
            bool add = false;
            if (x <= area.right()) {
                uint alpha = 0;
                uint strongest = 0;
                for (const SceneLayer* layer : c.layers) {
                    if (!layer || !layer->rect().contains(x, y))
                        continue;
                    const uint a = qAlpha(layer->image.pixel(x - layer->offset.x(), y - layer->offset.y()));
                    strongest = std::max(strongest, a);
                    // Source over: a + dst * (255 - a) / 255, rounded as the raster engine does.
                    const uint t = alpha * (255 - a) + 0x80;
                    alpha = a + ((t + (t >> 8)) >> 8);
                }
                // Two layers of alpha 100 give 100 + 100 * 155 / 255, rounded to 161: solid
                // together, though neither is alone, so the pixel is reported.
                add = alpha >= 128 && strongest < 128;
            }
            if (add && start < 0)
                start = x;
            if (!add && start >= 0) {
                runs.emplace_back(start, y, x - start, 1);
                start = -1;
            }
        }
    }
    return runs;
}

namespace {

// Runs of pixels whose alpha is at least `least`, row by row; a row with the same runs as the one
// above extends those rectangles downwards instead of adding new ones.
std::vector<QRect> opaqueRuns(const QImage& image, QPoint offset, int least)
{
    std::vector<QRect> done;
    std::vector<QRect> open; // rectangles that reach the previous row
    const int w = image.width(), h = image.height();
    std::vector<QRect> runs;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        runs.clear();
        for (int x = 0; x < w;) {
            if (qAlpha(line[x]) < least) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < w && qAlpha(line[x]) >= least)
                ++x;
            runs.emplace_back(offset.x() + start, offset.y() + y, x - start, 1);
        }
        // Both lists are in left-to-right order, so comparing them pairwise is enough. An empty
        // row after a filled one differs and closes the open rectangles.
        const bool same = runs.size() == open.size()
            && std::equal(runs.begin(), runs.end(), open.begin(), [](const QRect& a, const QRect& b) {
                              return a.left() == b.left() && a.width() == b.width();
                          });
        if (same) {
            for (QRect& r : open)
                r.setHeight(r.height() + 1);
        } else {
            done.insert(done.end(), open.begin(), open.end());
            // Leaves the closed rectangles in runs, which the next row clears before use.
            open.swap(runs);
        }
    }
    done.insert(done.end(), open.begin(), open.end());
    return done;
}

} // namespace

const std::vector<QRect>& SceneLayer::solidRects() const
{
    // The result is kept with the layer, so image and offset must be final before the first call.
    if (!m_solid)
        m_solid = opaqueRuns(image, offset, 128);
    return *m_solid;
}

const std::vector<QRect>& SceneLayer::drawnRects() const
{
    if (!m_drawn)
        m_drawn = opaqueRuns(image, offset, 1);
    return *m_drawn;
}

SceneLayers::SceneLayers() = default;

SceneLayers::SceneLayers(QImage woodfish, QImage mallet) : m_renderer(std::move(woodfish), std::move(mallet))
{ }

double SceneLayers::steppedPhase(double phase)
{
    // With 100 steps, a phase of 0.337 becomes 33.7, is rounded to 34 and is shown as 0.34.
    return std::round(std::clamp(phase, 0.0, 1.0) * kPhaseSteps) / kPhaseSteps;
}

QSize SceneLayers::frameSize(double devicePixelRatio)
{
    // Rounded as Qt rounds a window's size to device pixels, so that a frame covers its window.
    return QSize(int(std::lround(kSceneSize.width() * devicePixelRatio)),
                 int(std::lround(kSceneSize.height() * devicePixelRatio)));
}

const SceneLayer* SceneLayers::makeLayer(SceneLayer::Kind kind, const SceneRenderer::Frame& frame, int parts,
                                         double dpr)
{
    QImage full(frameSize(dpr), QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::transparent);
    {
        // The ratio as the painter's own scale, not the image's: a painter takes any pixel ratio
        // below 1 for 1, which drew a small window's frame at the normal size, cut to the window.
        QPainter p(&full);
        p.scale(dpr, dpr);
        m_renderer.paint(p, frame, parts);
    }
    // Growing a deque at its end does not move its elements, so pointers to earlier layers stay
    // good.
    SceneLayer& layer = m_store.emplace_back();
    layer.kind = kind;
    layer.serial = nextSerial();
    const QRect r = drawnRect(full);
    layer.offset = r.topLeft();
    layer.image = r.isEmpty() ? QImage() : full.copy(r);
    layer.image.setDevicePixelRatio(1);
    return &layer;
}

QByteArray SceneLayers::movingSignature(const SceneRenderer::Frame& frame) const
{
    // Steps whose moving part looks the same share one layer: for a pack, the evaluated values
    // of every layer; for the woodfish, the swing.
    QByteArray sig;
    if (frame.pack) {
        for (const ZBLayer& l : frame.pack->layers) {
            const LayerState s = EvaluateLayer(l, frame.pose.phase);
            if (s.alpha <= 0) {
                // A hidden layer adds only a mark, so steps that differ just in its unseen
                // position or rotation still share one picture. The mark also keeps the following
                // layers' values in their place.
                sig.append('-');
                continue;
            }
            // The five doubles are taken as raw bytes, so only exactly equal values match.
            sig.append(reinterpret_cast<const char*>(&s), sizeof s);
        }
    } else {
        sig.append(reinterpret_cast<const char*>(&frame.pose.swing), sizeof frame.pose.swing);
    }
    return sig;
}

const SceneLayer* SceneLayers::textLayer(SceneLayer::Kind kind, const SceneRenderer::Frame& frame, const QString& text,
                                         double dpr)
{
    auto make = [&] {
        const SceneLayer* made =
            makeLayer(kind, frame, kind == SceneLayer::PlusOne ? SceneRenderer::PlusOne : SceneRenderer::Total, dpr);
        // makeLayer() puts its result at the end of m_store, which is cleared with each new
        // appearance. The text layer is moved out at once to survive that, and the pointer to the
        // old place must not be used afterwards.
        auto owned = std::make_unique<SceneLayer>(std::move(m_store.back()));
        m_store.pop_back();
        Q_UNUSED(made);
        return owned;
    };
    if (kind == SceneLayer::PlusOne) {
        if (!m_plusOne)
            m_plusOne = make();
        return m_plusOne.get();
    }
    // The totals are ordered by last use: a hit moves to the front, so the entry dropped from the
    // back is the one unused for longest.
    for (auto it = m_totals.begin(); it != m_totals.end(); ++it) {
        if (it->text == text && it->devicePixelRatio == dpr) {
            if (it != m_totals.begin()) {
                TotalEntry e = std::move(*it);
                m_totals.erase(it);
                m_totals.push_front(std::move(e));
            }
            return m_totals.front().layer.get();
        }
    }
    m_totals.push_front({text, dpr, make()});
    if (m_totals.size() > 4)
        m_totals.pop_back();
    return m_totals.front().layer.get();
}

SceneComposition SceneLayers::compose(const SceneRenderer::Frame& frame, double dpr)
{
    // A pack's picture does not depend on the scene number, so -1 stands in for it and a scene
    // change keeps the pack's layers.
    const Appearance want{dpr, frame.pack, frame.pack ? -1 : frame.scene};
    if (!(want.devicePixelRatio == m_appearance.devicePixelRatio && want.packKey == m_appearance.packKey
          && want.scene == m_appearance.scene)) {
        // Text looks the same with every pack and scene; only another ratio makes it stale.
        if (dpr != m_appearance.devicePixelRatio) {
            m_plusOne.reset();
            m_totals.clear();
        }
        m_store.clear();
        m_base = nullptr;
        m_movingByStep.fill(nullptr);
        m_movingBySignature.clear();
        m_appearance = want;
        ++m_generation;
    }

    SceneComposition c;
    c.size = frameSize(dpr);
    c.devicePixelRatio = dpr;
    c.generation = m_generation;

    SceneRenderer::Frame still = frame;
    still.pose = StrikePose{};
    if (!frame.pack) {
        if (!m_base)
            m_base = makeLayer(SceneLayer::Base, still, SceneRenderer::Base, dpr);
        c.layers[0] = m_base;
    }

    const double phase = frame.pose.striking ? steppedPhase(frame.pose.phase) : 0.0;
    const int step = int(std::lround(phase * kPhaseSteps));
    // A reference into the table, so that the assignment below also records the layer for this
    // step. The table has 101 entries, as both step 0 and step 100 occur.
    const SceneLayer*& moving = m_movingByStep[size_t(step)];
    if (!moving) {
        SceneRenderer::Frame at = still;
        at.pose = frame.pose.striking ? StrikePoseAtPhase(phase) : StrikePose{};
        const QByteArray sig = movingSignature(at);
        const auto it = m_movingBySignature.find(sig);
        // Different steps can meet in one layer: for the woodfish, steps 0 and 100 of a strike
        // both have a swing of 0.
        moving = it != m_movingBySignature.end()
            ? it->second
            : (m_movingBySignature[sig] = makeLayer(SceneLayer::Moving, at, SceneRenderer::Moving, dpr));
    }
    c.layers[1] = moving;

    if (!frame.previewOnly) {
        // The frame is passed with its exact pose because paint() tests the same phase limits
        // again; with the pose at rest it would draw nothing, and that empty layer would be kept.
        if (frame.pose.striking && frame.pose.phase >= kPlusOneFirstPhase && frame.pose.phase <= kPlusOneLastPhase)
            c.layers[2] = textLayer(SceneLayer::PlusOne, frame, QString(), dpr);
        c.layers[3] = textLayer(SceneLayer::Total, frame, QString::number(frame.todayTotal), dpr);
    }
    return c;
}

void SceneLayers::prepare(const SceneRenderer::Frame& frame, double dpr)
{
    SceneRenderer::Frame at = frame;
    at.previewOnly = true;
    at.pose = StrikePose{};
    // The composition is not needed: the call is made to fill the base and the table entry for
    // rest.
    compose(at, dpr);
    for (int step = 1; step <= kPhaseSteps; ++step) {
        at.pose = StrikePoseAtPhase(double(step) / kPhaseSteps);
        compose(at, dpr);
    }
}

void SceneLayers::adopt(SceneLayers&& other)
{
    // Must come before m_appearance is overwritten, as it compares the old ratio with the new one.
    if (other.m_appearance.devicePixelRatio != m_appearance.devicePixelRatio) {
        m_plusOne.reset();
        m_totals.clear();
    }
    // A deque's elements keep their addresses when the deque is moved: the step table and the
    // signature map still point at them.
    m_store = std::move(other.m_store);
    m_base = other.m_base;
    m_movingByStep = other.m_movingByStep;
    m_movingBySignature = std::move(other.m_movingBySignature);
    m_appearance = other.m_appearance;
    // Counts on from this object's own number. The other's could equal one already shown, and
    // SceneDamage would then miss the change.
    ++m_generation;
    // The other object's pointers now lead to layers owned here. With its tables empty and its
    // appearance reset, its next compose() starts from nothing.
    other.m_store.clear();
    other.m_base = nullptr;
    other.m_movingByStep.fill(nullptr);
    other.m_movingBySignature.clear();
    other.m_appearance = {};
}

void SceneLayers::paint(QImage& target, const SceneComposition& c, const QRect& clip)
{
    const QRect area = clip & QRect(QPoint(0, 0), target.size());
    if (area.isEmpty())
        return;
    // Blits in device pixels, whatever ratio the image carries.
    const qreal ratio = target.devicePixelRatio();
    target.setDevicePixelRatio(1);
    QPainter p(&target);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Clears the area first, since the layers need not cover it all and the image from render()
    // starts with undefined pixels.
    p.fillRect(area, Qt::transparent);
    bool first = true;
    for (const SceneLayer* layer : c.layers) {
        if (!layer || layer->image.isNull())
            continue;
        const QRect r = layer->rect() & area;
        if (r.isEmpty())
            continue;
        // The first layer replaces what the clear left; the others are laid over it.
        p.setCompositionMode(first ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
        first = false;
        // The source rectangle is in the layer's own pixels: with an offset of (20, 5), frame
        // position (30, 15) is read from (10, 10).
        p.drawImage(r.topLeft(), layer->image, r.translated(-layer->offset));
    }
    // Painting has to end before the ratio of its target is changed back.
    p.end();
    target.setDevicePixelRatio(ratio);
}

QImage SceneLayers::render(const SceneRenderer::Frame& frame, double dpr)
{
    const SceneComposition c = compose(frame, dpr);
    QImage img(c.size, QImage::Format_ARGB32_Premultiplied);
    paint(img, c, img.rect());
    img.setDevicePixelRatio(dpr);
    return img;
}

std::vector<QRect> SceneDamage::next(const SceneComposition& c, bool everything)
{
    const QRect whole(QPoint(0, 0), c.size);
    std::vector<QRect> damage;
    if (everything || !m_hasShown || c.size != m_size || c.generation != m_generation) {
        damage.push_back(whole);
    } else {
        for (size_t i = 0; i < c.layers.size(); ++i) {
            // Serials start at 1, so 0 is free to mean an absent layer.
            const quint64 serial = c.layers[i] ? c.layers[i]->serial : 0;
            if (serial == m_serials[i])
                continue;
            // Where the old picture lay must be redrawn as well, or a layer that moved or went
            // would leave its trace behind.
            if (!m_rects[i].isEmpty())
                damage.push_back(m_rects[i] & whole);
            if (c.layers[i] && !c.layers[i]->image.isNull())
                damage.push_back(c.layers[i]->rect() & whole);
        }
    }
    // Recorded after a full redraw too, so that the next call compares with what this frame
    // showed.
    for (size_t i = 0; i < c.layers.size(); ++i) {
        m_serials[i] = c.layers[i] ? c.layers[i]->serial : 0;
        m_rects[i] = c.layers[i] && !c.layers[i]->image.isNull() ? c.layers[i]->rect() : QRect();
    }
    m_hasShown = true;
    m_size = c.size;
    m_generation = c.generation;
    std::erase_if(damage, [](const QRect& r) { return r.isEmpty(); });
    return damage;
}
