// SPDX-License-Identifier: GPL-3.0-or-later
#include "scene/SceneRenderer.h"

#include "core/AppInfo.h"
#include "packs/ZBAppearancePack.h"
#include "scene/CanvasPainter.h"
#include "core/SceneGeometry.h"
#include "ui/UiFonts.h"

#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

// Works out how far the mallet has swung and paints the requested parts of a frame in canvas
// units. A strike's elapsed time becomes a phase, the phase a swing from 0 to 1 and back, and the
// swing an angle. Pictures are first scaled to their size in device pixels and text is rendered
// with its shadow into an image; both are kept, so repeated paints at one scale reuse them.
const QColor SceneRenderer::kPlusOneColor = QColor::fromRgbF(0.94f, 0.50f, 0.16f, 1.0f);
const QColor SceneRenderer::kTotalColor = QColor::fromRgbF(0.78f, 0.39f, 0.12f, 1.0f);

StrikePose StrikePoseAtPhase(double phase)
{
    StrikePose pose;
    pose.phase = std::clamp(phase, 0.0, 1.0);
    if (pose.phase < kStrikeContactPhase) {
        const double t = pose.phase / kStrikeContactPhase;
        // Eases in and out: t = 0.5 gives 0.25 * 2 = 0.5, with no speed at either end. The swing
        // is 1 at contact, where the other branch takes over with t = 0.
        pose.swing = t * t * (3 - 2 * t);
    } else {
        const double t = (pose.phase - kStrikeContactPhase) / (1 - kStrikeContactPhase);
        pose.swing = 1 - t * t * (3 - 2 * t);
    }
    pose.striking = true;
    return pose;
}

StrikePose ComputeStrikePose(const StrikeState& strike, double now)
{
    if (!strike.strikeActive)
        return {};
    const double elapsed = now - strike.strikeStartTime;
    // Also true for a duration of zero, before the division below, and for a start time later than
    // now.
    if (!(elapsed >= 0 && elapsed < strike.activeStrikeDuration))
        return {};
    return StrikePoseAtPhase(std::min(1.0, elapsed / strike.activeStrikeDuration));
}

namespace {

QImage loadResource(const char* name)
{
    // Our artwork is PNG: read as PNG alone. Guessing the type would load every image format
    // plugin Qt has (GIF, ICO, JPEG and the libraries they link) into the process for its life.
    QImageReader reader(AppInfo::resourcePath(QString::fromLatin1(name)), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage img = reader.read();
    return img.isNull() ? img : img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Three box passes each way approximate a Gaussian of the given radius (8-bit alpha image).
void blurAlpha(QImage& img, int radius)
{
    if (radius < 1)
        return;
    const int w = img.width(), h = img.height();
    const qsizetype stride = img.bytesPerLine();
    uchar* bits = img.bits(); // detaches once, not per pixel
    // Holds a copy of the samples, because pass() overwrites them while later sums still need the
    // old values.
    std::vector<int> line(size_t(std::max(w, h)));
    const int window = 2 * radius + 1;
    // One pass over n samples that lie step bytes apart.
    const auto pass = [&](uchar* first, int n, qsizetype step) {
        for (int i = 0; i < n; ++i)
            line[size_t(i)] = first[i * step];
        int sum = 0;
        // Positions beyond an end repeat the end sample, so the sum always has window terms.
        for (int i = -radius; i <= radius; ++i)
            sum += line[size_t(std::clamp(i, 0, n - 1))];
        for (int i = 0; i < n; ++i) {
            first[i * step] = uchar(sum / window);
            // Slides the window by one instead of adding it up again, so the cost does not grow
            // with the radius. For samples 0, 90, 0 and radius 1 the sum stays 90 and each result
            // is 30.
            sum += line[size_t(std::min(i + radius + 1, n - 1))] - line[size_t(std::max(i - radius, 0))];
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y)
            pass(bits + y * stride, w, 1);
        for (int x = 0; x < w; ++x)
            pass(bits + x, h, stride);
    }
}

// The colour wherever the alpha mask covers.
QImage tinted(const QImage& mask, const QColor& color)
{
    QImage out(mask.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(color);
    QPainter p(&out);
    // Keeps the filled colour in proportion to the mask's alpha and clears it where the mask is
    // empty.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
    return out;
}

} // namespace

SceneRenderer::SceneRenderer() : SceneRenderer(loadResource("woodfish.png"), loadResource("mallet.png")) {}

SceneRenderer::SceneRenderer(QImage woodfish, QImage mallet) : m_woodfish(std::move(woodfish)), m_mallet(std::move(mallet))
{
    // The handle and the head are parts of the mallet's picture, copied only while their scaled
    // copies are made: full-size copies kept for the whole run would double the mallet's memory.
    if (!m_mallet.isNull()) {
        const int w = m_mallet.width(), h = m_mallet.height();
        // Handle and head share columns 108 to 144, and the head is painted second, over the seam.
        // For a picture too narrow to reach column 108 the handle is empty and gets no image.
        m_malletHandle = QRect(108, 0, std::max(1, w - 108), h) & m_mallet.rect();
        m_malletHead = QRect(0, 0, std::min(145, w), h);
    }
}

QFont SceneRenderer::numberFont(double pixelSize)
{
    QFont f = UiFont(int(std::lround(pixelSize)), QFont::Bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

const QImage& SceneRenderer::scaledCopy(int slot, const QImage& source, const QRect& part, QSizeF deviceSize)
{
    const QSize size(std::max(1, int(std::ceil(deviceSize.width()))), std::max(1, int(std::ceil(deviceSize.height()))));
    Scaled& s = m_scaled[slot];
    // Only the size is compared, so a slot must be used with the same source and part each time.
    // The reference shows new content once the slot is asked for another size.
    if (s.size != size) {
        s.size = size;
        s.image = source.isNull() || part.isEmpty()
            ? QImage()
            : (part == source.rect() ? source : source.copy(part))
                  .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return s.image;
}

void SceneRenderer::paint(QPainter& p, const Frame& frame, int parts)
{
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Canvas units: half a point each, origin bottom-left, y up.
    p.translate(0, kSceneSize.height());
    p.scale(0.5, -0.5);
    const QTransform dt = p.deviceTransform();
    // Device pixels per canvas unit, taken as a length so that a rotated painter gives it too: at
    // a ratio of 2 the scale of 0.5 makes it 1.
    const double deviceScale = std::hypot(dt.m11(), dt.m12());

    p.save();
    // Holds the scene below the text, whose lowest band starts at 174; the restore lifts the clip
    // before text is drawn.
    p.setClipRect(QRectF(0, 0, 240, 170));
    if (frame.pack) {
        if (parts & Moving)
            frame.pack->drawAtPhase(p, frame.pose.phase);
    } else if (frame.scene == 0) {
        paintWoodfishScene(p, frame.pose.swing, deviceScale, parts);
    }
    p.restore();

    if ((parts & PlusOne) && !frame.previewOnly && frame.pose.striking && frame.pose.phase >= kPlusOneFirstPhase
        && frame.pose.phase <= kPlusOneLastPhase)
        drawCenteredText(p, QStringLiteral("+1"), QRectF(0, 174, 240, 30), 23, kPlusOneColor, deviceScale);
    if ((parts & Total) && !frame.previewOnly) {
        const QString total = QString::number(frame.todayTotal);
        drawCenteredText(p, total, QRectF(0, 210, 240, 40), totalFontSize(total.size()), kTotalColor, deviceScale);
    }
    p.restore();
}

void SceneRenderer::paintWoodfishScene(QPainter& p, double swing, double deviceScale, int parts)
{
    constexpr double kSceneScale = 0.88;
    p.save();
    // Shrinks towards the middle of the bottom edge: x = 120 stays, and x = 26 goes to 120 - 94 *
    // 0.88 = 37.28.
    p.translate(120, 0);
    p.scale(kSceneScale, kSceneScale);
    p.translate(-120, 0);

    const double s = deviceScale * kSceneScale;
    if (parts & Base) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 64));
        p.drawEllipse(QRectF(40, 3, 160, 16));
        const QRectF fishRect(26, 0, 214, 129);
        DrawImageUpright(p, fishRect, scaledCopy(0, m_woodfish, m_woodfish.rect(), fishRect.size() * s));
    }
    if (!(parts & Moving)) {
        p.restore();
        return;
    }

    p.save();
    // The pivot lies right of the 240-unit canvas, with the mallet reaching left from it. The
    // angle grows from 3 to 5.2 degrees, which with y up lowers the far end of the head by about
    // 12 units before the 0.88 scale.
    p.translate(417, 180);
    p.rotate(3 + 2.2 * swing);
    const QRectF handleRect(-260, -26, 266, 54);
    const QRectF headRect(-309, -27, 60, 54);
    DrawImageUpright(p, handleRect, scaledCopy(1, m_mallet, m_malletHandle, handleRect.size() * s));
    DrawImageUpright(p, headRect, scaledCopy(2, m_mallet, m_malletHead, headRect.size() * s));
    p.restore();
    p.restore();
}

void SceneRenderer::drawCenteredText(QPainter& p, const QString& text, const QRectF& rect, double fontSize,
                                     const QColor& color, double deviceScale)
{
    // The rectangle is not part of the key although the entry stores a position made from it, so
    // equal text, size and colour must always come with the same rectangle.
    auto it = std::find_if(m_textCache.begin(), m_textCache.end(), [&](const TextEntry& e) {
        return e.text == text && e.fontSize == fontSize && e.color == color.rgba()
               && std::abs(e.deviceScale - deviceScale) < 1e-6;
    });
    if (it == m_textCache.end()) {
        // Shadow: the colour at alpha 0.45, one point down, blur radius 3 points.
        const double px = deviceScale; // device pixels per canvas unit
        const double blurSigma = 3.0 * px; // 1.5 points
        // Room for the blur and the shadow's shift: at a scale of 1 this is 6 + 2 + 2 = 10 pixels
        // on each side, so a 240 by 40 rectangle gets a 260 by 60 image.
        const int pad = int(std::ceil(blurSigma * 2 + 2 * px)) + 2;
        const QSize size(int(std::ceil(rect.width() * px)) + 2 * pad, int(std::ceil(rect.height() * px)) + 2 * pad);
        QImage mask(size, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter mp(&mask);
            mp.setRenderHint(QPainter::TextAntialiasing);
            mp.translate(pad, pad);
            mp.scale(px, px);
            mp.setFont(numberFont(fontSize));
            mp.setPen(Qt::black);
            // The extra height keeps tall glyphs from being cut at the rectangle's bottom; aligned
            // to the top, the text does not move.
            mp.drawText(QRectF(0, 0, rect.width(), rect.height() * 4), Qt::AlignHCenter | Qt::AlignTop, text);
        }
        QImage shadow = mask;
        // Blurring detaches the copy, so mask stays sharp for the text itself.
        blurAlpha(shadow, std::max(1, int(std::lround(blurSigma))));
        QImage out(size, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        {
            QPainter op(&out);
            QColor shadowColor = color;
            shadowColor.setAlphaF(0.45f);
            op.drawImage(QPointF(0, 2 * px), tinted(shadow, shadowColor)); // one point = two canvas units down
            op.drawImage(0, 0, tinted(mask, color));
        }
        // The origin is the image's top-left corner, moved out by the padding so that the text
        // lands inside rect.
        TextEntry e{text, fontSize, color.rgba(), deviceScale, out,
                    QPointF(rect.x() - pad / px, rect.y() + rect.height() + pad / px)};
        m_textCache.push_front(std::move(e));
        if (m_textCache.size() > 4)
            m_textCache.pop_back();
        it = m_textCache.begin();
    } else if (it != m_textCache.begin()) {
        m_textCache.splice(m_textCache.begin(), m_textCache, it);
        it = m_textCache.begin();
    }
    // Draw the prepared image 1:1 in device pixels, upright, its top-left at origin.
    const double wUnits = it->image.width() / deviceScale;
    const double hUnits = it->image.height() / deviceScale;
    // With y up a rectangle starts at its lower edge, so the height is taken off the stored top.
    DrawImageUpright(p, QRectF(it->origin.x(), it->origin.y() - hUnits, wUnits, hUnits), it->image);
}
