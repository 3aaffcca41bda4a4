// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "core/AppInfo.h"
#include "packs/ZBAppearancePackStore.h"
#include "scene/MeritView.h"
#include "scene/SceneLayers.h"
#include "scene/SceneRenderer.h"

#include <QPainter>
#include <thread>

namespace {

// Renders the scene at a strike phase (or at rest) with the given renderer, at ratio 1.
QImage render(SceneRenderer& r, std::optional<double> phase, qint64 total = 0, bool preview = false)
{
    SceneRenderer::Frame f;
    if (phase)
        f.pose = ComputeStrikePose({true, 0.0, 1.0}, *phase);
    f.todayTotal = total;
    f.previewOnly = preview;
    QImage img(120, 125, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    r.paint(p, f);
    return img;
}

// Bounding box of pixels more opaque than the threshold inside a region.
QRect opaqueBox(const QImage& img, const QRect& region, int alpha = 60)
{
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (qAlpha(img.pixel(x, y)) > alpha)
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

const QRect kPlusBand(0, 24, 120, 14);  // canvas y 174..204
const QRect kTotalBand(0, 0, 120, 20);  // canvas y 210..250

SceneRenderer noFish() { return SceneRenderer(QImage(), QImage(AppInfo::resourcePath(QStringLiteral("mallet.png")))); }

} // namespace

TEST(SceneRender, StrikePoseFollowsTheSmoothstepSwing)
{
    const struct {
        double elapsed;
        bool striking;
        double phase;
        double swing;
    } cases[] = {
        {0.0, true, 0.0, 0.0}, {0.42, true, 0.42, 1.0}, {0.21, true, 0.5 * 0.42, 0.5},
        {1.0, false, 0.0, 0.0}, // duration over, not yet closed: rest
        {-0.1, false, 0.0, 0.0}, // start in the future: rest
    };
    for (const auto& tc : cases) {
        const StrikePose p = ComputeStrikePose({true, 10.0, 1.0}, 10.0 + tc.elapsed);
        EXPECT_EQ(p.striking, tc.striking) << tc.elapsed;
        EXPECT_NEAR(p.phase, tc.phase, 1e-12) << tc.elapsed;
        EXPECT_NEAR(p.swing, tc.swing, 1e-12) << tc.elapsed;
    }
    EXPECT_FALSE(ComputeStrikePose({false, 10.0, 1.0}, 10.5).striking);
}

TEST(SceneRender, MalletHeadIsLowerAtPhase042ThanAtRest)
{
    SceneRenderer r = noFish();
    const QRect headArea(45, 20, 45, 60);
    const QRect rest = opaqueBox(render(r, std::nullopt, 0, true), headArea);
    const QRect low = opaqueBox(render(r, 0.42, 0, true), headArea);
    ASSERT_FALSE(rest.isEmpty());
    ASSERT_FALSE(low.isEmpty());
    EXPECT_GE(low.bottom() - rest.bottom(), 3) << "the head's lower edge should drop by several points";
    EXPECT_GT(low.top(), rest.top());
}

TEST(SceneRender, PlusOneShowsFromPhase03To07Inclusive)
{
    SceneRenderer r;
    const struct {
        double phase;
        bool shown;
    } cases[] = {{0.29, false}, {0.3, true}, {0.5, true}, {0.7, true}, {0.71, false}};
    for (const auto& tc : cases) {
        const QImage img = render(r, tc.phase, 5);
        EXPECT_EQ(!opaqueBox(img, kPlusBand, 120).isEmpty(), tc.shown) << tc.phase;
    }
    EXPECT_TRUE(opaqueBox(render(r, std::nullopt, 5), kPlusBand, 120).isEmpty());
}

TEST(SceneRender, TotalDrawnAtRestAndItsFontShrinksFromNineteenCharacters)
{
    EXPECT_EQ(SceneRenderer::totalFontSize(18), 30);
    EXPECT_EQ(SceneRenderer::totalFontSize(19), 24);
    SceneRenderer r;
    const QRect zero = opaqueBox(render(r, std::nullopt, 0), kTotalBand, 120);
    EXPECT_FALSE(zero.isEmpty()) << "a total of 0 is drawn as 0";
    const QRect eighteen = opaqueBox(render(r, std::nullopt, 999999999999999999LL), kTotalBand, 120);
    const QRect nineteen = opaqueBox(render(r, std::nullopt, 1000000000000000000LL), kTotalBand, 120);
    // Equal-width digits: 19 at size 24 take about 19*24/(18*30) of 18 at size 30.
    EXPECT_LT(nineteen.height(), eighteen.height());
    EXPECT_NEAR(double(nineteen.height()) / eighteen.height(), 0.8, 0.12);
    const QRect one = opaqueBox(render(r, std::nullopt, 1), kTotalBand, 120);
    const QRect eight = opaqueBox(render(r, std::nullopt, 8), kTotalBand, 120);
    EXPECT_NEAR(one.center().x(), eight.center().x(), 3) << "centred";
}

TEST(SceneRender, PreviewDrawsNeitherPlusOneNorTotal)
{
    SceneRenderer r;
    const QImage img = render(r, 0.5, 12345, true);
    EXPECT_TRUE(opaqueBox(img, QRect(0, 0, 120, 38), 10).isEmpty());
    EXPECT_FALSE(opaqueBox(img, QRect(0, 60, 120, 65)).isEmpty()) << "the woodfish is there";
}

TEST(SceneRender, MissingWoodfishStillDrawsShadowAndMallet)
{
    SceneRenderer r = noFish();
    const QImage img = render(r, std::nullopt);
    // The ground shadow: a soft black ellipse near the bottom, x 40..200 canvas.
    const QRgb shadow = img.pixel(60, 125 - 6);
    EXPECT_GT(qAlpha(shadow), 30);
    EXPECT_LT(qRed(shadow), 20);
    EXPECT_FALSE(opaqueBox(img, QRect(45, 20, 75, 40)).isEmpty()) << "the mallet";
    // Where the woodfish would be, above the shadow, nothing is drawn.
    EXPECT_TRUE(opaqueBox(img, QRect(40, 80, 40, 25), 10).isEmpty());
}

TEST(SceneRender, ViewReadsTheControllerAndRendersSharplyAtRatioTwo)
{
    ControllerFixture f;
    f.c().loadState();
    MeritView view;
    view.setSource(&f.c());
    f.c().count();
    f.clock.advance(0.5 * f.c().activeStrikeDuration());
    const QImage img = view.snapshot(2.0);
    EXPECT_EQ(img.size(), QSize(240, 250));
    EXPECT_FALSE(opaqueBox(img, QRect(0, 48, 240, 28), 120).isEmpty()) << "+1 in the middle of the strike";
    f.clock.advance(1.0);
    EXPECT_TRUE(opaqueBox(view.snapshot(2.0), QRect(0, 48, 240, 28), 120).isEmpty()) << "strike over: rest";
}

namespace {

SceneRenderer::Frame frameAt(std::optional<double> phase, const ZBAppearancePack* pack = nullptr, qint64 total = 0)
{
    SceneRenderer::Frame f;
    if (phase)
        f.pose = ComputeStrikePose({true, 0.0, 1.0}, *phase);
    f.pack = pack;
    f.todayTotal = total;
    return f;
}

// The whole picture in one pass, as the scene is specified.
QImage oneStroke(const SceneRenderer::Frame& f, double dpr)
{
    static SceneRenderer reference;
    QImage img(SceneLayers::frameSize(dpr), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // The ratio as a scale of the painter: one set on the image would count as 1 below 1.
    p.scale(dpr, dpr);
    reference.paint(p, f);
    return img;
}

int maxDifference(const QImage& a, const QImage& b, QPoint* at)
{
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (d > worst) {
                worst = d;
                *at = QPoint(x, y);
            }
        }
    return worst;
}

ZBAppearancePackPtr samplePack()
{
    ZBErrorInfo e;
    return ZBAppearancePackStore::validatePackDirectory(QStringLiteral(ZM_TEST_SOURCE_DIR "/resources/sample-packs/sample.lantern"), &e);
}

} // namespace

TEST(SceneLayers, CompositedLayersMatchTheOneStrokeDrawing)
{
    const ZBAppearancePackPtr lantern = samplePack();
    ASSERT_TRUE(lantern);
    SceneLayers layers;
    for (const ZBAppearancePack* pack : {static_cast<const ZBAppearancePack*>(nullptr), lantern.get()})
        for (const double dpr : {1.0, 2.0})
            for (const auto& phase : {std::optional<double>(), std::optional<double>(0.3), std::optional<double>(0.42),
                                      std::optional<double>(0.7)}) {
                const SceneRenderer::Frame f = frameAt(phase, pack, 4321);
                const QImage layered = layers.render(f, dpr);
                EXPECT_EQ(layered.devicePixelRatio(), dpr);
                QPoint at;
                EXPECT_LE(maxDifference(layered, oneStroke(f, dpr), &at), 1)
                    << (pack ? "pack" : "woodfish") << " ratio " << dpr << " phase " << (phase ? *phase : -1) << " at "
                    << at.x() << "," << at.y();
            }
}

// A pack's layers rendered ahead on another thread and adopted: frames of that pack then render
// no layer of their own (the adopted ones are used), look as the one-pass drawing does, and the
// text layers made before stay; at another ratio the layers are made afresh.
TEST(SceneLayers, LayersPreparedOnAnotherThreadAreAdoptedWholeAndMatchTheOneStrokeDrawing)
{
    const ZBAppearancePackPtr lantern = samplePack();
    ASSERT_TRUE(lantern);
    SceneLayers shown;
    const SceneComposition before = shown.compose(frameAt(std::nullopt, nullptr, 4321), 1);
    const SceneLayer* total = before.total();

    SceneLayers prepared{QImage(), QImage()};
    std::thread([&] { prepared.prepare(frameAt(std::nullopt, lantern.get()), 1); }).join();
    const std::optional<double> phases[] = {std::nullopt, 0.01, 0.3, 0.42, 0.7, 1.0};
    // The layers it made, one per phase (all made already: asking makes none).
    std::vector<const SceneLayer*> made;
    for (const auto& phase : phases)
        made.push_back(prepared.compose(frameAt(phase, lantern.get()), 1).moving());
    shown.adopt(std::move(prepared));

    for (size_t i = 0; i < std::size(phases); ++i) {
        const std::optional<double> phase = phases[i];
        const SceneRenderer::Frame f = frameAt(phase, lantern.get(), 4321);
        const SceneComposition c = shown.compose(f, 1);
        EXPECT_GT(c.generation, before.generation);
        EXPECT_EQ(c.base(), nullptr) << "a pack has no still part";
        ASSERT_NE(c.moving(), nullptr);
        EXPECT_EQ(c.moving(), made[i]) << "the layer rendered ahead, not a new one";
        EXPECT_EQ(c.total(), total) << "the text layers stay";
        QPoint at;
        EXPECT_LE(maxDifference(shown.render(f, 1), oneStroke(f, 1), &at), 1)
            << "phase " << (phase ? *phase : -1) << " at " << at.x() << "," << at.y();
    }
    // Another ratio: the adopted layers do not serve it (they are dropped: only their serials
    // and sizes are kept for the comparison).
    std::vector<quint64> serials;
    for (const SceneLayer* layer : made)
        serials.push_back(layer->serial);
    const int width = made[3]->image.width();
    const SceneComposition sharp = shown.compose(frameAt(0.42, lantern.get(), 4321), 2);
    EXPECT_EQ(std::count(serials.begin(), serials.end(), sharp.moving()->serial), 0);
    EXPECT_NEAR(sharp.moving()->image.width(), width * 2, 2) << "drawn at ratio 2";
}

TEST(SceneLayers, StrikesShowAtPhaseStepsWhilePlusOneFollowsTheExactPhase)
{
    SceneLayers layers;
    const struct {
        double phase;
        double step;
        bool plusOne;
    } cases[] = {
        {0.423, 0.42, true}, {0.2951, 0.30, false}, {0.3, 0.3, true}, {0.7049, 0.70, false}, {0.7, 0.7, true},
        {0.004, 0.0, false},
    };
    for (const auto& tc : cases) {
        const SceneComposition c = layers.compose(frameAt(tc.phase, nullptr, 1), 1);
        const SceneComposition s = layers.compose(frameAt(tc.step, nullptr, 1), 1);
        EXPECT_EQ(c.moving(), s.moving()) << tc.phase;
        EXPECT_EQ(c.plusOne() != nullptr, tc.plusOne) << tc.phase;
    }
    // The last step swings back to rest: the same layer as no strike at all.
    EXPECT_EQ(layers.compose(frameAt(0.996), 1).moving(), layers.compose(frameAt(std::nullopt), 1).moving());
    EXPECT_NE(layers.compose(frameAt(0.42), 1).moving(), layers.compose(frameAt(0.41), 1).moving());
}

TEST(SceneLayers, SolidRectanglesCoverExactlyTheHalfOpaquePixels)
{
    SceneLayers layers;
    for (const double dpr : {1.0, 2.0}) {
        const SceneComposition c = layers.compose(frameAt(0.5, nullptr, 808), dpr);
        for (const SceneLayer* layer : c.layers) {
            ASSERT_TRUE(layer);
            std::vector<bool> mask(size_t(c.size.width() * c.size.height()));
            qint64 area = 0;
            for (const QRect& r : layer->solidRects()) {
                area += qint64(r.width()) * r.height();
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        mask[size_t(y * c.size.width() + x)] = true;
            }
            qint64 solid = 0, wrong = 0;
            for (int y = 0; y < c.size.height(); ++y)
                for (int x = 0; x < c.size.width(); ++x) {
                    const QPoint in = QPoint(x, y) - layer->offset;
                    const bool isSolid = layer->image.rect().contains(in) && qAlpha(layer->image.pixel(in)) >= 128;
                    solid += isSolid;
                    wrong += isSolid != mask[size_t(y * c.size.width() + x)];
                }
            EXPECT_GT(solid, 0) << "layer " << layer->kind;
            EXPECT_EQ(wrong, 0) << "layer " << layer->kind << " ratio " << dpr;
            EXPECT_EQ(area, solid) << "rectangles do not overlap";
        }
    }
}

TEST(SceneLayers, DamageIsWhereALayerCameWentOrChanged)
{
    SceneLayers layers;
    SceneDamage damage;
    const auto region = [](const std::vector<QRect>& rects) {
        QRegion r;
        for (const QRect& x : rects)
            r += x;
        return r;
    };
    const SceneComposition rest = layers.compose(frameAt(std::nullopt, nullptr, 5), 1);
    EXPECT_EQ(region(damage.next(rest, false)), QRegion(QRect(QPoint(0, 0), rest.size))) << "the first frame";
    EXPECT_TRUE(damage.next(rest, false).empty()) << "nothing changed";
    EXPECT_EQ(region(damage.next(rest, true)), QRegion(QRect(QPoint(0, 0), rest.size))) << "an expose";

    const SceneComposition low = layers.compose(frameAt(0.42, nullptr, 5), 1);
    EXPECT_EQ(region(damage.next(low, false)),
              QRegion(rest.moving()->rect()) + low.moving()->rect() + low.plusOne()->rect());
    const SceneComposition counted = layers.compose(frameAt(0.42, nullptr, 6), 1);
    EXPECT_EQ(region(damage.next(counted, false)), QRegion(low.total()->rect()) + counted.total()->rect());
    const SceneComposition back = layers.compose(frameAt(std::nullopt, nullptr, 6), 1);
    EXPECT_EQ(region(damage.next(back, false)),
              QRegion(low.moving()->rect()) + back.moving()->rect() + low.plusOne()->rect());

    layers.forget(); // another appearance: all layers are new
    const SceneComposition renewed = layers.compose(frameAt(std::nullopt, nullptr, 6), 1);
    EXPECT_NE(renewed.generation, back.generation);
    EXPECT_EQ(region(damage.next(renewed, false)), QRegion(QRect(QPoint(0, 0), rest.size)));
}

// The head meets the fish at the lowest point of a strike and stands clear of it at rest:
// in some column the fish's topmost pixel lies behind the head (no row of background between).
TEST(SceneRender, MalletHeadMeetsTheFishAtTheLowestPointOnly)
{
    const QImage fishImage(AppInfo::resourcePath(QStringLiteral("woodfish.png")));
    const QImage malletImage(AppInfo::resourcePath(QStringLiteral("mallet.png")));
    ASSERT_FALSE(fishImage.isNull());
    ASSERT_FALSE(malletImage.isNull());
    SceneRenderer fishOnly(fishImage, QImage());
    SceneRenderer malletOnly(QImage(), malletImage);
    const QImage fish = render(fishOnly, std::nullopt, 0, true);
    // Smallest distance in rows from the head's lowest opaque pixel to the fish's topmost one,
    // over the columns under the head (negative: they overlap).
    const auto gap = [&](std::optional<double> phase) {
        const QImage mallet = render(malletOnly, phase, 0, true);
        int best = 1000;
        for (int x = 45; x < 90; ++x) {
            int head = -1;
            for (int y = 0; y < 70; ++y)
                if (qAlpha(mallet.pixel(x, y)) > 60)
                    head = y;
            int top = -1;
            for (int y = 0; y < 125 && top < 0; ++y)
                if (qAlpha(fish.pixel(x, y)) > 60)
                    top = y;
            if (head >= 0 && top >= 0)
                best = std::min(best, top - head);
        }
        return best;
    };
    EXPECT_LE(gap(0.42), 0) << "at the lowest point the head reaches onto the fish";
    EXPECT_GE(gap(std::nullopt), 3) << "at rest the head is above the fish";
}

// Every window size is the whole scene drawn small or large, not the normal frame cut or padded:
// the drawn area is the normal one scaled, and the picture is the one drawn for the size twice
// as large, halved. (A painter takes an image's pixel ratio below 1 for 1, so 75 % once showed
// the top-left 90 x 94 pixels of the normal frame.)
TEST(SceneLayers, EachWindowScaleDrawsTheWholeSceneAtItsSize)
{
    SceneLayers normalLayers;
    const QImage normal = normalLayers.render(frameAt(std::nullopt, nullptr, 7), 1.0);
    const QRect normalBox = opaqueBox(normal, normal.rect(), 0);
    ASSERT_FALSE(normalBox.isEmpty());
    for (const double ratio : {0.75, 1.5, 2.0}) {
        SCOPED_TRACE(ratio);
        SceneLayers layers;
        const QImage img = layers.render(frameAt(std::nullopt, nullptr, 7), ratio);
        ASSERT_EQ(img.size(), SceneLayers::frameSize(ratio));
        const QRect box = opaqueBox(img, img.rect(), 0);
        const QRectF want(normalBox.x() * ratio, normalBox.y() * ratio, normalBox.width() * ratio,
                          normalBox.height() * ratio);
        EXPECT_NEAR(box.left(), want.left(), 2);
        EXPECT_NEAR(box.top(), want.top(), 2);
        EXPECT_NEAR(box.x() + box.width(), want.right(), 2);
        EXPECT_NEAR(box.y() + box.height(), want.bottom(), 2);

        SceneLayers doubleLayers;
        const QImage twice = doubleLayers.render(frameAt(std::nullopt, nullptr, 7), 2 * ratio);
        const QImage halved = twice.scaled(img.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        qint64 alphaDifference = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                alphaDifference += std::abs(qAlpha(img.pixel(x, y)) - qAlpha(halved.pixel(x, y)));
        EXPECT_LT(double(alphaDifference) / (img.width() * img.height()), 6.0)
            << "the mean difference of coverage from the picture drawn twice as large";
    }
}
