// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackFixtures.h"
#include "CoreTestSupport.h"

#include "scene/LayerAnimation.h"
#include "scene/SceneRenderer.h"

#include <QPainter>

namespace {
// The first test turns keyframes and a phase into numbers and checks them against a table; the
// others draw packs into small images and read single pixels back. Small helpers build layers from
// keyframes and packs from coloured layers, so each test states only the geometry it needs. Scene
// coordinates have y pointing up while image rows run down: the drawing helper flips the painter
// and the pixel helper flips the row in the same way. The last test goes through the scene
// renderer instead, at half that scale.
ZBLayer layerOf(std::initializer_list<ZBKeyframe> keys)
{
    ZBLayer l;
    l.image = QStringLiteral("a.png");
    l.frame[2] = 10;
    l.frame[3] = 10;
    l.keyframes = keys;
    return l;
}
// The order is time, x, y, rotation, scale, alpha; the keyframes written out in braces further
// down follow it too.
ZBKeyframe kf(double t, double x, double rotation = 0, double alpha = 1) { return {t, x, 0, rotation, 1, alpha}; }
} // namespace

TEST(LayerAnimation, EvaluationTable)
{
    const ZBLayer linear = layerOf({kf(0, 0), kf(1, 40)});
    // Outside its keyframes the layer holds the nearest one: 5 before 0.2 and 25 after 0.6.
    const ZBLayer late = layerOf({kf(0.2, 5), kf(0.6, 25)});
    // Halfway from 170 to -170 is 0, the plain average. Rotation does not take the short way
    // through 180.
    const ZBLayer turn = layerOf({kf(0, 0, 170), kf(1, 0, -170)});
    // Two keyframes share 0.5. Exactly there the earlier one wins, giving 10; just after it,
    // 0.5001 lies 0.0002 of the way from 100 to 200, giving 100.02.
    const ZBLayer jump = layerOf({kf(0, 0), kf(0.5, 10), kf(0.5, 100), kf(1, 200)});
    const ZBLayer single = layerOf({kf(0.3, 7)});
    // With no time span at all the first keyframe wins, even for a phase past them: 1, not 3.
    const ZBLayer allSame = layerOf({kf(0.4, 1), kf(0.4, 2), kf(0.4, 3)});
    const ZBLayer restJump = layerOf({kf(0, 1), kf(0, 2), kf(1, 3)});
    // Holds the layer by reference, so the layers above must outlive the table.
    const struct {
        const char* what;
        const ZBLayer& layer;
        double phase;
        double x;
        double rotation;
    } cases[] = {
        {"linear 0.25", linear, 0.25, 10, 0},
        {"linear 0.7", linear, 0.7, 28, 0},
        {"before first", late, 0.0, 5, 0},
        {"at first", late, 0.2, 5, 0},
        {"after last", late, 0.8, 25, 0},
        {"phase above 1", linear, 1.3, 40, 0},
        {"phase below 0", linear, -0.2, 0, 0},
        {"no wrap-around", turn, 0.5, 0, 0},
        {"jump at t", jump, 0.5, 10, 0},
        {"jump after t", jump, 0.5001, 100 + 100 * 0.0002, 0},
        {"single keyframe", single, 0.9, 7, 0},
        {"all the same t", allSame, 0.9, 1, 0},
        {"rest with two at 0", restJump, 0.0, 1, 0},
    };
    for (const auto& tc : cases) {
        const LayerState s = EvaluateLayer(tc.layer, tc.phase);
        EXPECT_NEAR(s.x, tc.x, 1e-9) << tc.what;
        EXPECT_NEAR(s.rotation, tc.rotation, 1e-9) << tc.what;
    }
}

namespace {
// A pack of solid-colour layers drawn straight from the record.
ZBAppearancePack packOf(std::vector<std::pair<QColor, ZBLayer>> layers)
{
    ZBAppearancePack p;
    int i = 0;
    for (auto& [color, layer] : layers) {
        // Every image is 10 x 10 whatever the layer's frame, so larger frames also exercise
        // stretching.
        QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
        img.fill(color);
        // Images are looked up by name, so each layer gets its own; any name set earlier is
        // overwritten.
        layer.image = QStringLiteral("l%1.png").arg(i++);
        p.images.insert(layer.image, img);
        p.layers.push_back(layer);
    }
    return p;
}

// The anchor is a fraction of the frame, by default its centre. The image name stays empty until
// packOf fills it in.
ZBLayer rect(double x, double y, double w, double h, std::vector<ZBKeyframe> keys, double ax = 0.5, double ay = 0.5)
{
    ZBLayer l;
    l.frame[0] = x;
    l.frame[1] = y;
    l.frame[2] = w;
    l.frame[3] = h;
    l.anchor[0] = ax;
    l.anchor[1] = ay;
    l.keyframes = std::move(keys);
    return l;
}

// Canvas 240 x 250 at one pixel per unit, y up like the scene.
QImage drawCanvas(const ZBAppearancePack& p, double phase)
{
    QImage img(240, 250, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter painter(&img);
    // Together with the scale below, canvas y lands at 250 - y, so y 0 is the bottom edge of the
    // image.
    painter.translate(0, 250);
    painter.scale(1, -1);
    p.drawAtPhase(painter, phase);
    return img;
}
// Uses 249 because rows count from 0: canvas y 0 is read from the last row, y 25 from row 224.
QRgb at(const QImage& img, int x, int yUp) { return img.pixel(x, 249 - yUp); }
} // namespace

TEST(LayerAnimation, LaterLayersCoverEarlierOnesAndAlphaBlends)
{
    const ZBAppearancePack p = packOf({
        {Qt::red, rect(0, 0, 100, 100, {kf(0, 0)})},
        {Qt::blue, rect(50, 50, 100, 100, {kf(0, 0)})},
        {Qt::green, rect(150, 0, 50, 50, {{0, 0, 0, 0, 1, 0.5}})},
        {Qt::white, rect(0, 120, 40, 40, {{0, 0, 0, 0, 1, 0}})},
    });
    const QImage img = drawCanvas(p, 0);
    EXPECT_EQ(at(img, 25, 25), qRgba(255, 0, 0, 255));
    EXPECT_EQ(at(img, 75, 75), qRgba(0, 0, 255, 255)) << "blue above red";
    // Half of 255 is 127.5, so the tolerance leaves room for rounding.
    EXPECT_NEAR(qAlpha(at(img, 175, 25)), 128, 2) << "half opacity";
    EXPECT_EQ(qAlpha(at(img, 20, 140)), 0) << "alpha 0 draws nothing";
}

TEST(LayerAnimation, ScaleAndRotationTurnAboutTheAnchor)
{
    // Anchor at the centre, scale 2: a 20 x 20 square at (100, 100) grows to (90..130).
    ZBAppearancePack p = packOf({{Qt::red, rect(100, 100, 20, 20, {{0, 0, 0, 0, 2, 1}})}});
    QImage img = drawCanvas(p, 0);
    // The samples lie two units inside the grown square and, in the last check, four units outside
    // it.
    EXPECT_EQ(qAlpha(at(img, 92, 92)), 255);
    EXPECT_EQ(qAlpha(at(img, 128, 128)), 255);
    EXPECT_EQ(qAlpha(at(img, 86, 110)), 0);
    // Anchor bottom-left, 90 degrees counter-clockwise: the square swings to the left of the anchor.
    p = packOf({{Qt::red, rect(100, 40, 40, 10, {{0, 0, 0, 90, 1, 1}}, 0, 0)}});
    img = drawCanvas(p, 0);
    // The 40 x 10 bar turned about (100, 40) covers x 90..100 and y 40..80. The second point lies
    // in the unturned bar and must now be empty.
    EXPECT_EQ(qAlpha(at(img, 95, 70)), 255) << "turned counter-clockwise (y up)";
    EXPECT_EQ(qAlpha(at(img, 120, 45)), 0);
    // Offsets move the whole layer; keyframes interpolate them.
    p = packOf({{Qt::red, rect(0, 0, 10, 10, {kf(0, 0), kf(1, 100)})}});
    img = drawCanvas(p, 0.5);
    // At phase 0.5 the offset is 50, so the square covers x 50..60 and has left its starting
    // place.
    EXPECT_EQ(qAlpha(at(img, 55, 5)), 255);
    EXPECT_EQ(qAlpha(at(img, 5, 5)), 0);
}

TEST(LayerAnimation, PackIsClippedToTheSceneBandAndTextsStayInPlace)
{
    ZBAppearancePack p = packOf({{Qt::red, rect(0, 0, 240, 170, {{0, 0, 100, 0, 1, 1}})}});
    SceneRenderer r{QImage(), QImage()};
    SceneRenderer::Frame f;
    f.pack = &p;
    f.todayTotal = 42;
    // Half the canvas size, so one pixel is two units: canvas y 170 falls at row 40 and y 100 at
    // row 75.
    QImage img(120, 125, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter painter(&img);
    r.paint(painter, f);
    painter.end();
    // Moved 100 units up, the layer covers canvas y 100..270 but shows only up to the top of the
    // scene band, y 170 (40 points below the top of the view).
    EXPECT_EQ(img.pixel(60, 45), qRgba(255, 0, 0, 255));
    EXPECT_EQ(img.pixel(60, 41), qRgba(255, 0, 0, 255));
    EXPECT_NE(img.pixel(60, 38), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(img.pixel(60, 80)), 0) << "below the moved layer";
    EXPECT_GT(qAlpha(img.pixel(60, 8)), 0) << "the total is still drawn in its band";
}
