// SPDX-License-Identifier: GPL-3.0-or-later
// Frames presented through X RENDER on a real X server (an Xvfb of this test's own), read back
// from the window and compared with the one-pass drawing and with the client-side composite.
#include "TestSupport.h"
#include "XServer.h"

#include "app/MainWindow.h"
#include "app/MeritController.h"
#include "packs/ZBAppearancePackStore.h"
#include "scene/SceneLayers.h"
#include "scene/XRenderPresenter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <xcb/shape.h>

namespace {

// One window with a 32-bit visual on its own connection.
struct ArgbWindow {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;

    ArgbWindow(const QString& display, QSize size)
    {
        c = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(c))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_visualid_t visual = ArgbVisual(c);
        if (!visual)
            return;
        const xcb_colormap_t colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
        window = xcb_generate_id(c);
        const uint32_t values[] = {0, 1, colormap}; // border pixel, override redirect, colormap
        xcb_create_window(c, 32, window, screen->root, 10, 10, uint16_t(size.width()), uint16_t(size.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                          XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
        xcb_map_window(c, window);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // mapped once this returns
    }
    ~ArgbWindow()
    {
        if (c)
            xcb_disconnect(c);
    }
    QImage grab(QSize size) const
    {
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // every request done
        return GrabDrawable(c, window, QRect(QPoint(0, 0), size));
    }
};

SceneRenderer::Frame frameAt(std::optional<double> phase, const ZBAppearancePack* pack, qint64 total)
{
    SceneRenderer::Frame f;
    if (phase)
        f.pose = ComputeStrikePose({true, 0.0, 1.0}, *phase);
    f.pack = pack;
    f.todayTotal = total;
    return f;
}

// The whole scene drawn in one pass, the way the scene is specified.
QImage oneStroke(const SceneRenderer::Frame& f, double dpr)
{
    static SceneRenderer reference;
    QImage img(SceneLayers::frameSize(dpr), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // The ratio as a scale of the painter: one set on the image would count as 1 below 1.
    p.scale(dpr, dpr);
    reference.paint(p, f);
    p.end();
    img.setDevicePixelRatio(1);
    return img;
}

// A shape of the window as a mask: set where some rectangle of that kind covers the pixel.
QImage ShapeMask(xcb_connection_t* c, xcb_window_t w, QSize size, xcb_shape_kind_t kind, int* rectangles = nullptr)
{
    QImage mask(size, QImage::Format_Grayscale8);
    mask.fill(0);
    auto reply = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, kind), nullptr);
    if (!reply)
        return mask;
    QPainter p(&mask);
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
    if (rectangles)
        *rectangles = xcb_shape_get_rectangles_rectangles_length(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        p.fillRect(QRect(r[i].x, r[i].y, r[i].width, r[i].height), Qt::white);
    free(reply);
    return mask;
}

// What the screen shows of a window: its pixels inside its shape, nothing outside.
QImage InsideShape(const QImage& window, const QImage& mask)
{
    QImage out = window.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (!qGray(mask.pixel(x, y)))
                out.setPixel(x, y, 0);
    return out;
}

class ScenePresent : public ::testing::Test {
public:
    static void SetUpTestSuite() { server = new XvfbServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static XvfbServer* server;
};
XvfbServer* ScenePresent::server = nullptr;

} // namespace

// Ratios 1 and 2 are the screens' device pixel ratios; 0.75 and 1.5 are the window's smaller and
// larger sizes on a screen of ratio 1 (the frames are drawn for the size they are shown at).
TEST_F(ScenePresent, FramesEqualTheClientCompositeAndTheOneStrokeDrawingAtEveryRatio)
{
    ASSERT_TRUE(server->ok());
    ZBErrorInfo error;
    const ZBAppearancePackPtr bell = ZBAppearancePackStore::validatePackDirectory(
        QStringLiteral(ZM_TEST_SOURCE_DIR "/resources/sample-packs/sample.bell"), &error);
    ASSERT_TRUE(bell);
    // A strike and back to rest, so frames after the first only redraw what changed.
    const std::optional<double> phases[] = {std::nullopt, 0.3, 0.42, 0.7, std::nullopt};
    for (const ZBAppearancePack* pack : {static_cast<const ZBAppearancePack*>(nullptr), bell.get()}) {
        for (const double dpr : {1.0, 2.0, 0.75, 1.5}) {
            const QSize size = SceneLayers::frameSize(dpr);
            ArgbWindow w(server->display(), size);
            ASSERT_NE(w.window, 0u);
            auto made = XRenderPresenter::create(w.c, w.window);
            ASSERT_TRUE(made) << made.failure().describe().toStdString();
            const auto presenter = std::move(made.value());
            // Every drawn pixel belongs to the window, as over a compositing manager.
            ASSERT_TRUE(presenter->setCompositing(true));
            SceneLayers layers;
            qint64 total = 98;
            for (const auto& phase : phases) {
                const SceneRenderer::Frame f = frameAt(phase, pack, ++total);
                presenter->present(layers.compose(f, dpr));
                const QImage shown =
                    InsideShape(w.grab(size), ShapeMask(w.c, w.window, size, XCB_SHAPE_SK_BOUNDING));
                const QString what = QStringLiteral("%1 ratio %2 phase %3")
                                         .arg(pack ? QStringLiteral("pack") : QStringLiteral("woodfish"))
                                         .arg(dpr)
                                         .arg(phase ? QString::number(*phase) : QStringLiteral("rest"));
                QImage client = layers.render(f, dpr);
                client.setDevicePixelRatio(1);
                QPoint at;
                EXPECT_EQ(MaxChannelDifference(shown, client, &at), 0)
                    << what.toStdString() << " at " << at.x() << "," << at.y();
                EXPECT_LE(MaxChannelDifference(shown, oneStroke(f, dpr), &at), 1)
                    << what.toStdString() << " at " << at.x() << "," << at.y();
            }
        }
    }
}


// Without a compositing manager the window is its solid pixels (an alpha channel shows as black
// there), and it takes clicks on them. With one it takes clicks on every drawn pixel of the
// frame, and its shape is every pixel drawn since the scene last changed, which the compositor
// blends. Either way no shadow and no click area is the window's rectangle.
TEST_F(ScenePresent, TheShapeFollowsEachFramesPixelsWithAndWithoutACompositor)
{
    ASSERT_TRUE(server->ok());
    const QSize size = SceneLayers::frameSize(1);
    ArgbWindow w(server->display(), size);
    ASSERT_NE(w.window, 0u);
    auto made = XRenderPresenter::create(w.c, w.window);
    ASSERT_TRUE(made) << made.failure().describe().toStdString();
    const auto presenter = std::move(made.value());
    ASSERT_TRUE(presenter->hasShape());
    SceneLayers layers;
    // Pixels of a mask that differ from a predicate over the rectangle.
    const auto mismatches = [&](const QImage& mask, const auto& expected) {
        int n = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                n += expected(x, y) != (qGray(mask.pixel(x, y)) != 0);
        return n;
    };
    QImage lastFrame;
    for (const bool compositing : {false, true}) {
        SCOPED_TRACE(compositing ? "with a compositor" : "without a compositor");
        ASSERT_TRUE(presenter->setCompositing(compositing));
        const int least = compositing ? 1 : 128;
        QImage drawnSoFar(size, QImage::Format_Grayscale8);
        drawnSoFar.fill(0);
        for (const auto& phase : {std::optional<double>(), std::optional<double>(0.42), std::optional<double>(0.5),
                                  std::optional<double>()}) {
            const SceneRenderer::Frame f = frameAt(phase, nullptr, 7);
            presenter->present(layers.compose(f, 1));
            const QImage frame = layers.render(f, 1);
            lastFrame = frame;
            int inside = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    if (qAlpha(frame.pixel(x, y)) >= least) {
                        ++inside;
                        drawnSoFar.setPixel(x, y, 255);
                    }
            EXPECT_GT(inside, 1000) << "the woodfish, the mallet and the total";
            EXPECT_LT(inside, size.width() * size.height() * 3 / 4) << "far from the whole rectangle";
            const auto inFrame = [&](int x, int y) { return qAlpha(frame.pixel(x, y)) >= least; };
            const QImage bounding = ShapeMask(w.c, w.window, size, XCB_SHAPE_SK_BOUNDING);
            const QImage input = ShapeMask(w.c, w.window, size, XCB_SHAPE_SK_INPUT);
            // Where it takes clicks (the input region within the shape, as the server cuts it)
            // is the frame's pixels either way.
            QImage clicks = input;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    if (!qGray(bounding.pixel(x, y)))
                        clicks.setPixel(x, y, 0);
            EXPECT_EQ(mismatches(clicks, inFrame), 0) << "clicks, at " << (phase ? *phase : 0.0);
            if (compositing)
                EXPECT_EQ(mismatches(bounding, [&](int x, int y) { return qGray(drawnSoFar.pixel(x, y)) != 0; }), 0)
                    << "the shape, at " << (phase ? *phase : 0.0);
            else
                EXPECT_EQ(mismatches(bounding, inFrame), 0) << "the shape, at " << (phase ? *phase : 0.0);
        }
    }

    // Clicks through the window: no input region at all, then back to the frame's pixels.
    presenter->setClickThrough(true);
    int rectangles = -1;
    ShapeMask(w.c, w.window, size, XCB_SHAPE_SK_INPUT, &rectangles);
    EXPECT_EQ(rectangles, 0);
    presenter->setClickThrough(false);
    const QImage input = ShapeMask(w.c, w.window, size, XCB_SHAPE_SK_INPUT, &rectangles);
    EXPECT_GT(rectangles, 0);
    EXPECT_EQ(mismatches(input, [&](int x, int y) { return qAlpha(lastFrame.pixel(x, y)) > 0; }), 0)
        << "the input region holds the frame's pixels again";

    // Concealed (faded where nothing can be see-through, without a compositor): an empty shape,
    // until it is not.
    ASSERT_TRUE(presenter->setCompositing(false));
    presenter->present(layers.compose(frameAt(std::nullopt, nullptr, 7), 1));
    const QImage atRest = ShapeMask(w.c, w.window, size, XCB_SHAPE_SK_BOUNDING);
    presenter->setConcealed(true);
    presenter->present(layers.compose(frameAt(std::nullopt, nullptr, 7), 1));
    ShapeMask(w.c, w.window, size, XCB_SHAPE_SK_BOUNDING, &rectangles);
    EXPECT_EQ(rectangles, 0);
    presenter->setConcealed(false);
    presenter->present(layers.compose(frameAt(std::nullopt, nullptr, 7), 1));
    EXPECT_TRUE(ShapeMask(w.c, w.window, size, XCB_SHAPE_SK_BOUNDING) == atRest);
}

// The shapes of a strike's frames are worked out once; a frame whose shape is the one the
// window has already sends none.
TEST_F(ScenePresent, AStrikesShapesAreComputedOnceAndSentOnlyWhenTheyChange)
{
    ASSERT_TRUE(server->ok());
    const QSize size = SceneLayers::frameSize(1);
    ArgbWindow w(server->display(), size);
    ASSERT_NE(w.window, 0u);
    auto made = XRenderPresenter::create(w.c, w.window);
    ASSERT_TRUE(made) << made.failure().describe().toStdString();
    const auto presenter = std::move(made.value());
    ASSERT_TRUE(presenter->setCompositing(false));
    SceneLayers layers;
    const auto strike = [&] {
        for (int frame = 0; frame <= 15; ++frame)
            presenter->present(layers.compose(frameAt(frame / 15.0 * 0.99, nullptr, 7), 1));
        presenter->present(layers.compose(frameAt(std::nullopt, nullptr, 7), 1));
    };
    strike();
    const quint64 computed = presenter->overlapsComputed();
    const quint64 sent = presenter->shapesSent();
    EXPECT_GT(computed, 0u) << "the mallet's head crosses the fish";
    EXPECT_LE(sent, 17u);
    strike();
    EXPECT_EQ(presenter->overlapsComputed(), computed) << "the same strike again computes nothing";
    EXPECT_GT(presenter->shapesSent(), sent) << "the mallet moves: its shapes are sent again";
    EXPECT_LE(presenter->shapesSent() - sent, sent);
    // The same frame again, or another phase drawn with the same layers: nothing to send.
    const quint64 before = presenter->shapesSent();
    for (int i = 0; i < 3; ++i)
        presenter->present(layers.compose(frameAt(std::nullopt, nullptr, 7), 1));
    EXPECT_EQ(presenter->shapesSent(), before);

    // With a compositing manager the shape grows over the first strike and then stays: a strike
    // after it sends input regions only.
    presenter->setCompositing(true);
    presenter->present(layers.compose(frameAt(std::nullopt, nullptr, 7), 1), true);
    strike();
    const quint64 shapes = presenter->shapesSent(), inputs = presenter->inputRegionsSent();
    strike();
    EXPECT_EQ(presenter->shapesSent(), shapes);
    EXPECT_GT(presenter->inputRegionsSent(), inputs) << "clicks follow the mallet";
}

// A frame whose shape grows is exposed where the shape took in new pixels; those exposes need
// nothing, since the frame paints them itself. An expose for any other reason (here the server
// asked to paint the whole window again) is still one to answer.
TEST_F(ScenePresent, ExposesOfAGrowingShapeAreKnownAsDrawnAndNoOthers)
{
    ASSERT_TRUE(server->ok());
    const QSize size = SceneLayers::frameSize(1);
    ArgbWindow w(server->display(), size);
    ASSERT_NE(w.window, 0u);
    const uint32_t exposures = XCB_EVENT_MASK_EXPOSURE;
    xcb_change_window_attributes(w.c, w.window, XCB_CW_EVENT_MASK, &exposures);
    auto made = XRenderPresenter::create(w.c, w.window);
    ASSERT_TRUE(made) << made.failure().describe().toStdString();
    const auto presenter = std::move(made.value());
    presenter->setCompositing(true);
    SceneLayers layers;
    struct Expose {
        uint32_t sequence;
        QRect area;
    };
    const auto exposes = [&] {
        free(xcb_get_input_focus_reply(w.c, xcb_get_input_focus(w.c), nullptr)); // every event is in
        std::vector<Expose> seen;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(w.c)) {
            if ((ev->response_type & 0x7f) == XCB_EXPOSE) {
                const auto* e = reinterpret_cast<const xcb_expose_event_t*>(ev);
                seen.push_back({ev->full_sequence, QRect(e->x, e->y, e->width, e->height)});
            }
            free(ev);
        }
        return seen;
    };
    presenter->present(layers.compose(frameAt(std::nullopt, nullptr, 7), 1), true);
    exposes(); // the whole window's, at its first frame: not what this test is about
    // Each frame's exposes as the app hears them: before the next frame.
    std::vector<Expose> ofTheStrike;
    for (int frame = 0; frame <= 15; ++frame) {
        presenter->present(layers.compose(frameAt(frame / 15.0 * 0.99, nullptr, 7), 1));
        for (const Expose& e : exposes()) {
            ofTheStrike.push_back(e);
            EXPECT_TRUE(presenter->exposeAlreadyDrawn(e.sequence, e.area))
                << "frame " << frame << ": " << e.area.width() << "x" << e.area.height() << " at " << e.area.x()
                << "," << e.area.y();
        }
    }
    ASSERT_FALSE(ofTheStrike.empty()) << "the mallet swings out of the window's shape at rest";

    xcb_clear_area(w.c, 1, w.window, 0, 0, 0, 0);
    const std::vector<Expose> asked = exposes();
    ASSERT_FALSE(asked.empty());
    for (const Expose& e : asked)
        EXPECT_FALSE(presenter->exposeAlreadyDrawn(e.sequence, e.area));

    // An expose of a shape's request beyond what its frame drew is answered, and so is every
    // later one of that request, covered or not: a series is never cut short.
    const Expose& last = ofTheStrike.back();
    EXPECT_FALSE(presenter->exposeAlreadyDrawn(last.sequence, QRect(QPoint(0, 0), size)));
    EXPECT_FALSE(presenter->exposeAlreadyDrawn(last.sequence, last.area));
}

namespace {

// Threads of Qt's GUI thread pool ("Thread (pooled)") and how often they have run so far.
std::pair<int, qint64> poolActivity()
{
    int threads = 0;
    qint64 switches = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("Thread (pooled)"))
            continue;
        ++threads;
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches:"))
                switches += line.split(':').last().trimmed().toLongLong();
    }
    return {threads, switches};
}

} // namespace

TEST(SceneFallback, WithoutXRenderTheWindowBlitsTheSameLayersAndQtsThreadPoolStaysAsleep)
{
    ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ControllerFixture f;
    f.start();
    MeritController& c = f.c();
    MainWindow* w = c.window();
    ASSERT_TRUE(WaitFor([&] { return w->isExposed(); }));
    EXPECT_EQ(w->presentationPath(), QStringLiteral("painter"));
    const auto shown = [&] { return w->screen()->grabWindow(w->winId()).toImage(); };
    // The snapshot as the grab reads it: a backing store without alpha keeps the premultiplied
    // colours, that is the frame over black.
    const auto expected = [&] {
        QImage img = c.view()->snapshot(w->devicePixelRatio()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(1);
        if (shown().hasAlphaChannel())
            return img;
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] |= 0xff000000u;
        }
        return img;
    };

    // Two identical strikes, frame by frame: the first draws the layers it needs, the second only
    // composites them (and the new total).
    const auto strike = [&](bool check) {
        c.count();
        for (int frame = 0; frame < 16; ++frame) {
            f.clock.advance(1.0 / 60);
            c.animate();
            if (check && frame % 5 == 2) {
                QPoint at;
                EXPECT_EQ(MaxChannelDifference(shown(), expected(), &at), 0)
                    << "frame " << frame << " at " << at.x() << "," << at.y();
            }
        }
        f.clock.advance(1.0);
        c.animate();
    };
    strike(true);
    // Whatever pooled thread ran before (an image conversion at start) has settled: no count moves
    // in 100 ms.
    auto before = poolActivity();
    for (int i = 0; i < 50; ++i) {
        QThread::msleep(100);
        const auto now = poolActivity();
        if (now == before)
            break;
        before = now;
    }
    strike(false);
    EXPECT_EQ(poolActivity(), before) << "a strike's frames ran no pooled painting thread";
    EXPECT_EQ(MaxChannelDifference(shown(), expected()), 0) << "at rest";
}
