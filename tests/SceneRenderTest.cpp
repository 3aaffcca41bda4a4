// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "app/AppInfo.h"
#include "scene/MeritView.h"
#include "scene/SceneRenderer.h"

#include <QPainter>

namespace {

// Renders the scene at a strike phase (or at rest) with the given renderer, at ratio 1.
QImage render(SceneRenderer& r, std::optional<double> phase, qint64 total = 0, bool preview = false)
{
    SceneRenderer::Frame f;
    if (phase)
        f.pose = ComputeStrikePose({true, 0.0, 1.0, *phase});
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
        const StrikePose p = ComputeStrikePose({true, 10.0, 1.0, 10.0 + tc.elapsed});
        EXPECT_EQ(p.striking, tc.striking) << tc.elapsed;
        EXPECT_NEAR(p.phase, tc.phase, 1e-12) << tc.elapsed;
        EXPECT_NEAR(p.swing, tc.swing, 1e-12) << tc.elapsed;
    }
    EXPECT_FALSE(ComputeStrikePose({false, 10.0, 1.0, 10.5}).striking);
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
    view.setController(&f.c());
    f.c().count();
    f.clock.advance(0.5 * f.c().activeStrikeDuration());
    const QImage img = view.snapshot(2.0);
    EXPECT_EQ(img.size(), QSize(240, 250));
    EXPECT_FALSE(opaqueBox(img, QRect(0, 48, 240, 28), 120).isEmpty()) << "+1 in the middle of the strike";
    f.clock.advance(1.0);
    EXPECT_TRUE(opaqueBox(view.snapshot(2.0), QRect(0, 48, 240, 28), 120).isEmpty()) << "strike over: rest";
}
