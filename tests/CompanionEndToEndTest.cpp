// SPDX-License-Identifier: GPL-3.0-or-later
// The fish as a companion on a desktop: the real program under an Xvfb server of this test's own
// with openbox as the window manager, and xcompmgr, trayer or a StatusNotifierItem host (on a
// private session bus) where a case needs one. Its size, its opacity over a compositor, fading
// while the pointer is over it, the tray icon, and no dark box when a compositor has only just
// started.
#include "AppProcess.h"
#include "TestSupport.h"
#include "XServer.h"

#include "core/WindowOptions.h"
#include "scene/SceneLayers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <memory>
#include <xcb/shape.h>

namespace {

QString g_display;
XvfbServer* g_xvfb = nullptr;
QProcess* g_windowManager = nullptr;

QProcessEnvironment displayEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), g_display);
    return env;
}

QString run(const QStringList& cmd)
{
    QProcess p;
    p.setProcessEnvironment(displayEnvironment());
    p.start(cmd.first(), cmd.mid(1));
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void xdo(const QStringList& args) { run(QStringList{QStringLiteral("xdotool")} + args); }

// A program of the desktop's (compositor, tray) for as long as the object lives.
class Helper {
public:
    Helper(const QString& program, const QStringList& args, const QProcessEnvironment& env = displayEnvironment())
    {
        m_proc.setProcessEnvironment(env);
        m_proc.start(program, args);
        m_proc.waitForStarted();
    }
    ~Helper() { stop(); }
    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished();
        }
    }
    QProcess& process() { return m_proc; }

private:
    QProcess m_proc;
};

// One running zorbel-merit on the test's display, in English, logging its window's changes.
class App : public AppProcess {
public:
    explicit App(const QStringList& args, const QMap<QString, QString>& extraEnv = {})
        : AppProcess(args, environment(extraEnv))
    { }

private:
    static QProcessEnvironment environment(QMap<QString, QString> values)
    {
        const QMap<QString, QString> ours = {
            {QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zorbel.ui.debug=true")},
            {QStringLiteral("ZORBEL_UI_LANGUAGE"), QStringLiteral("en")},
            {QStringLiteral("QT_STYLE_OVERRIDE"), QStringLiteral("Fusion")},
            {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString()},
        };
        for (auto it = ours.begin(); it != ours.end(); ++it)
            if (!values.contains(it.key()))
                values.insert(it.key(), it.value());
        return AppEnvironment(g_display, values);
    }
};

// The test's own connection to the server, to read what the app's windows are.
class Display {
public:
    Display() : c(xcb_connect(g_display.toLatin1().constData(), nullptr))
    {
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Display() { xcb_disconnect(c); }
    xcb_atom_t atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_NONE);
        free(r);
        return a;
    }
    // The window's rectangle on the screen (empty when it is gone).
    QRect frame(xcb_window_t w)
    {
        auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        auto* at = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr);
        const QRect r = geo && at ? QRect(at->dst_x, at->dst_y, geo->width, geo->height) : QRect();
        free(geo);
        free(at);
        return r;
    }
    // One kind of the window's shape as a mask over its rectangle, and how many rectangles make it.
    QImage shape(xcb_window_t w, xcb_shape_kind_t kind, QSize size, int* count = nullptr)
    {
        QImage mask(size, QImage::Format_Grayscale8);
        mask.fill(0);
        auto* reply = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, kind), nullptr);
        if (!reply)
            return mask;
        const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
        const int n = xcb_shape_get_rectangles_rectangles_length(reply);
        if (count)
            *count = n;
        for (int i = 0; i < n; ++i)
            for (int y = std::max(0, int(r[i].y)); y < std::min(size.height(), r[i].y + r[i].height); ++y)
                for (int x = std::max(0, int(r[i].x)); x < std::min(size.width(), r[i].x + r[i].width); ++x)
                    mask.setPixel(x, y, 255);
        free(reply);
        return mask;
    }
    int inputRectangles(xcb_window_t w)
    {
        int n = -1;
        shape(w, XCB_SHAPE_SK_INPUT, QSize(1, 1), &n);
        return n;
    }
    // _NET_WM_WINDOW_OPACITY as a fraction (1 when it is not set).
    double opacity(xcb_window_t w)
    {
        auto* r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
        double o = 1;
        if (r && xcb_get_property_value_length(r) == 4)
            o = *static_cast<const uint32_t*>(xcb_get_property_value(r)) / double(0xffffffffu);
        free(r);
        return o;
    }
    void sync() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    xcb_connection_t* c;
    xcb_window_t root = 0;
};

QStringList visibleMainWindows()
{
    return run({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--name"), QStringLiteral("^Zorbel Merit$")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

xcb_window_t waitForFish(int timeoutMs = 15000)
{
    QStringList found;
    WaitFor([&] { return !(found = visibleMainWindows()).isEmpty(); }, timeoutMs);
    return found.isEmpty() ? 0 : found.first().toUInt();
}

QJsonObject readPrefs(const TempHome& home)
{
    QFile f(home.path(QStringLiteral("home/.config/zorbel-merit/preferences.json")));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

void writePrefs(const TempHome& home, const QJsonObject& prefs)
{
    const QString dir = home.path(QStringLiteral("home/.config/zorbel-merit"));
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/preferences.json"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QJsonDocument(prefs).toJson());
}

// Clicks a menu item where the app last reported it after `from` (zorbel.ui debug output).
bool clickMenuItem(App& app, const QString& title, qsizetype from, int button = 1)
{
    const QRegularExpression re(QStringLiteral("menu items: (?:[^\\n]* \\| )?") + QRegularExpression::escape(title)
                                + QStringLiteral("@(-?\\d+),(-?\\d+)"));
    const QRegularExpressionMatch m = app.waitForErrMatch(re, from);
    if (!m.hasMatch())
        return false;
    xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), m.captured(1), m.captured(2)});
    if (button)
        xdo({QStringLiteral("click"), QString::number(button)});
    return true;
}

// The desktop's background: a pattern as the root window's background and as the root pixmap,
// which a compositing manager paints too.
struct PatternedRoot {
    Display d;
    QImage background;

    PatternedRoot()
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(d.c)).data;
        const xcb_pixmap_t tile = xcb_generate_id(d.c);
        xcb_create_pixmap(d.c, screen->root_depth, tile, d.root, 16, 16);
        const xcb_gcontext_t gc = xcb_generate_id(d.c);
        const uint32_t light = 0xc8d040, dark = 0x3050a0;
        xcb_create_gc(d.c, gc, tile, XCB_GC_FOREGROUND, &light);
        const xcb_rectangle_t all{0, 0, 16, 16};
        xcb_poly_fill_rectangle(d.c, tile, gc, 1, &all);
        xcb_change_gc(d.c, gc, XCB_GC_FOREGROUND, &dark);
        const xcb_rectangle_t squares[] = {{0, 0, 8, 8}, {8, 8, 8, 8}, {3, 11, 2, 2}};
        xcb_poly_fill_rectangle(d.c, tile, gc, 3, squares);
        xcb_change_window_attributes(d.c, d.root, XCB_CW_BACK_PIXMAP, &tile);
        xcb_clear_area(d.c, 0, d.root, 0, 0, 0, 0);
        const xcb_atom_t rootPixmap = d.atom("_XROOTPMAP_ID");
        xcb_change_property(d.c, XCB_PROP_MODE_REPLACE, d.root, rootPixmap, XCB_ATOM_PIXMAP, 32, 1, &tile);
        background = GrabDrawable(d.c, d.root, QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    }
    ~PatternedRoot()
    {
        const uint32_t none = XCB_BACK_PIXMAP_NONE;
        xcb_change_window_attributes(d.c, d.root, XCB_CW_BACK_PIXMAP, &none);
        xcb_delete_property(d.c, d.root, d.atom("_XROOTPMAP_ID"));
        d.sync();
    }
    // The window's own pixels (inside its shape; nothing outside it shows) and the screen's
    // where it stands, read at one instant.
    // With a margin: the screen around the rectangle too, as far as the screen goes.
    struct Reading {
        QImage window, screen, shape, around;
        QRect frame, aroundRect;
    };
    Reading read(xcb_window_t w, int margin = 0)
    {
        xcb_grab_server(d.c);
        Reading r;
        r.frame = d.frame(w);
        if (!r.frame.isEmpty()) {
            r.window = GrabDrawable(d.c, w, QRect(QPoint(0, 0), r.frame.size()));
            r.screen = GrabDrawable(d.c, d.root, r.frame);
            r.shape = d.shape(w, XCB_SHAPE_SK_BOUNDING, r.frame.size());
            if (margin > 0) {
                r.aroundRect = r.frame.adjusted(-margin, -margin, margin, margin).intersected(background.rect());
                r.around = GrabDrawable(d.c, d.root, r.aroundRect);
            }
        }
        xcb_ungrab_server(d.c);
        d.sync();
        return r;
    }
    // Whether, within timeoutMs, every pixel of w's rectangle that it leaves transparent, and
    // every pixel of the screen within kShadowMargin of the rectangle, shows the desktop (no box
    // behind the fish, no shadow of its rectangle around it); says how many of those did.
    static constexpr int kShadowMargin = 40;
    bool showsDesktopAround(xcb_window_t w, int timeoutMs, int* transparent, int* showingDesktop)
    {
        return WaitFor(
            [&] {
                const Reading r = read(w, kShadowMargin);
                if (r.window.isNull() || r.around.isNull())
                    return false;
                *transparent = *showingDesktop = 0;
                const auto desktop = [&](QRgb shown, QPoint at) {
                    ++*transparent;
                    *showingDesktop += (shown & 0xffffff) == (background.pixel(at) & 0xffffff);
                };
                for (int y = 0; y < r.frame.height(); ++y)
                    for (int x = 0; x < r.frame.width(); ++x)
                        if (!qGray(r.shape.pixel(x, y)) || !qAlpha(r.window.pixel(x, y)))
                            desktop(r.screen.pixel(x, y), r.frame.topLeft() + QPoint(x, y));
                for (int y = 0; y < r.aroundRect.height(); ++y)
                    for (int x = 0; x < r.aroundRect.width(); ++x) {
                        const QPoint at = r.aroundRect.topLeft() + QPoint(x, y);
                        if (!r.frame.contains(at))
                            desktop(r.around.pixel(x, y), at);
                    }
                return *transparent > 3000 && *showingDesktop == *transparent;
            },
            timeoutMs);
    }
};

class Companion : public ::testing::Test {
public:
    static void SetUpTestSuite()
    {
        g_xvfb = new XvfbServer;
        g_display = g_xvfb->display();
        g_windowManager = new QProcess;
        g_windowManager->setProcessEnvironment(displayEnvironment());
        g_windowManager->start(QStringLiteral("openbox"), QStringList{});
        g_windowManager->waitForStarted();
        // Managing the screen once it has _NET_SUPPORTING_WM_CHECK on the root.
        WaitFor([] {
            return !run({QStringLiteral("xprop"), QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                        .contains(QLatin1String("not found"));
        });
    }
    static void TearDownTestSuite()
    {
        if (g_windowManager) {
            g_windowManager->terminate();
            g_windowManager->waitForFinished(5000);
            delete g_windowManager;
            g_windowManager = nullptr;
        }
        delete g_xvfb;
        g_xvfb = nullptr;
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_xvfb->ok());
        ASSERT_EQ(g_windowManager->state(), QProcess::Running) << "openbox (tools/install-deps.sh installs it)";
        xdo({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("400")});
    }
    // A compositing manager that owns the screen's selection (so that the app sees it).
    std::unique_ptr<Helper> startCompositor(const QStringList& args = {})
    {
        auto compositor = std::make_unique<Helper>(QStringLiteral("xcompmgr"), args);
        EXPECT_TRUE(WaitFor([] {
            return run({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--name"),
                        QStringLiteral("^xcompmgr$")})
                       .size()
                > 0;
        })) << "xcompmgr did not come up";
        return compositor;
    }
    TempHome home;
};

// The frame at rest with a total (0 unless told), drawn for a ratio, as a window shows it through
// its shape.
QImage restingFrame(double ratio, qint64 total = 0)
{
    SceneLayers layers;
    SceneRenderer::Frame f;
    f.todayTotal = total;
    QImage img = layers.render(f, ratio);
    img.setDevicePixelRatio(1);
    return img;
}

QImage insideShape(const QImage& img, const QImage& shape)
{
    QImage out = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (!qGray(shape.pixel(x, y)))
                out.setPixel(x, y, 0);
    return out;
}

// What a window shows inside its shape against the resting frame drawn for its scale, once they
// are the same or the wait is over.
struct ShownFrame {
    bool same = false;
    QImage shown, expected;
    std::string difference; // the largest difference and where, when not the same
};
ShownFrame waitForRestingFrame(Display& d, xcb_window_t w, double scale)
{
    const QSize size = ScaledWindowSize(scale);
    const QImage drawn = restingFrame(scale);
    ShownFrame f;
    f.same = WaitFor([&] {
        const QImage shape = d.shape(w, XCB_SHAPE_SK_BOUNDING, size);
        f.shown = insideShape(GrabDrawable(d.c, w, QRect(QPoint(0, 0), size)), shape);
        f.expected = insideShape(drawn, shape);
        return MaxChannelDifference(f.shown, f.expected) == 0;
    });
    QPoint at;
    const int largest = MaxChannelDifference(f.shown, f.expected, &at);
    f.difference = "largest difference " + std::to_string(largest) + " at " + std::to_string(at.x()) + ","
        + std::to_string(at.y());
    return f;
}

} // namespace

TEST_F(Companion, EachSizeHasItsGeometryAndPixelsDrawnForItAndTheMenuResizesAroundTheTopRight)
{
    Display d;
    for (const double scale : kWindowScales) {
        SCOPED_TRACE(scale);
        writePrefs(home, {{QStringLiteral("windowScale"), scale}});
        App app({QStringLiteral("--autostart")});
        const xcb_window_t w = waitForFish();
        ASSERT_NE(w, 0u) << app.err().toStdString();
        const QSize size = ScaledWindowSize(scale);
        QRect frame;
        EXPECT_TRUE(WaitFor([&] { return (frame = d.frame(w)) == QRect(QPoint(1280 - 20 - size.width(), 10), size); }))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        // Every pixel the window shows is the frame drawn for this size (no compositor: the shape
        // is the frame's solid pixels).
        const ShownFrame picture = waitForRestingFrame(d, w, scale);
        EXPECT_TRUE(picture.same) << picture.difference;
        const QImage& expected = picture.expected;
        int solid = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                solid += qAlpha(expected.pixel(x, y)) >= 128;
        EXPECT_GT(solid, size.width() * size.height() / 5) << "the fish, the mallet and the total are there";
        app.terminate();
        ASSERT_TRUE(app.waitForExit());
    }

    // From the menu: Size, then a step bigger or smaller. The window grows or shrinks around its
    // top-right corner, is drawn anew for the new size (not the old frame cut or stretched), and
    // the next start puts it there again.
    const struct {
        const char* item;
        double scale;
        QRect frame;
    } changes[] = {{"Largest (200%)", 2, QRect(1020, 10, 240, 250)}, {"Small (75%)", 0.75, QRect(1170, 10, 90, 94)}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.item);
        writePrefs(home, {});
        App app({QStringLiteral("--autostart")});
        const xcb_window_t w = waitForFish();
        ASSERT_NE(w, 0u);
        ASSERT_TRUE(WaitFor([&] { return d.frame(w) == QRect(1140, 10, 120, 125); }));
        const qsizetype from = app.err().size();
        xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("1200"), QStringLiteral("100")});
        xdo({QStringLiteral("click"), QStringLiteral("3")});
        ASSERT_TRUE(clickMenuItem(app, QStringLiteral("Size"), from, 0)) << app.err().toStdString();
        ASSERT_TRUE(clickMenuItem(app, QString::fromUtf8(change.item), from)) << app.err().toStdString();
        QRect frame;
        EXPECT_TRUE(WaitFor([&] { return (frame = d.frame(w)) == change.frame; }))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        // The clicks on the menu counted: today's total is one of the first few.
        const QSize size = change.frame.size();
        QImage shown, expected;
        const bool same = WaitFor([&] {
            const QImage shape = d.shape(w, XCB_SHAPE_SK_BOUNDING, size);
            shown = insideShape(GrabDrawable(d.c, w, QRect(QPoint(0, 0), size)), shape);
            for (qint64 total = 0; total <= 5; ++total)
                if (MaxChannelDifference(shown, expected = insideShape(restingFrame(change.scale, total), shape)) == 0)
                    return true;
            return false;
        });
        QPoint at;
        EXPECT_TRUE(same) << "after the menu's size: largest difference " << MaxChannelDifference(shown, expected, &at)
                          << " at " << at.x() << "," << at.y();
        EXPECT_TRUE(WaitFor([&] {
            const QJsonObject prefs = readPrefs(home);
            const QJsonObject pos = prefs.value(QStringLiteral("ZorbelMeritPosition")).toObject();
            return prefs.value(QStringLiteral("windowScale")).toDouble() == change.scale
                && pos.value(QStringLiteral("x")).toInt() == change.frame.x()
                && pos.value(QStringLiteral("y")).toInt() == change.frame.y();
        })) << QJsonDocument(readPrefs(home)).toJson().toStdString();
        app.terminate();
        ASSERT_TRUE(app.waitForExit());
    }
}

namespace {
// Where a frame has pixels of at least minAlpha.
QRect drawnBox(const QImage& img, int minAlpha)
{
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) >= minAlpha)
                box |= QRect(x, y, 1, 1);
    return box;
}
} // namespace

// A size stored before the start, under a compositing manager too: the first frames are drawn for
// that size (its drawn area is the normal one scaled, and each pixel is the frame rendered at that
// scale), not the normal frame cut to a smaller window.
TEST_F(Companion, EachSizeStoredBeforeAStartIsDrawnForItWithAndWithoutACompositor)
{
    Display d;
    for (const bool composited : {true, false}) {
        const auto compositor = composited ? startCompositor() : nullptr;
        // What the window shows: every drawn pixel over a compositor, the half-opaque ones without.
        const int shownAlpha = composited ? 1 : 128;
        const QRect normalBox = drawnBox(restingFrame(1), shownAlpha);
        for (const double scale : kWindowScales) {
            SCOPED_TRACE(QStringLiteral("scale %1, %2").arg(scale).arg(composited ? "xcompmgr" : "no compositor").toStdString());
            writePrefs(home, {{QStringLiteral("windowScale"), scale}});
            App app({QStringLiteral("--autostart")});
            const xcb_window_t w = waitForFish();
            ASSERT_NE(w, 0u) << app.err().toStdString();
            const QSize size = ScaledWindowSize(scale);
            ASSERT_TRUE(WaitFor([&] { return d.frame(w).size() == size; }));
            const ShownFrame picture = waitForRestingFrame(d, w, scale);
            EXPECT_TRUE(picture.same) << picture.difference;
            const QImage& shown = picture.shown;
            const QRect box = drawnBox(shown, shownAlpha);
            EXPECT_NEAR(box.left(), normalBox.left() * scale, 2);
            EXPECT_NEAR(box.top(), normalBox.top() * scale, 2);
            EXPECT_NEAR(box.x() + box.width(), (normalBox.x() + normalBox.width()) * scale, 2);
            EXPECT_NEAR(box.y() + box.height(), (normalBox.y() + normalBox.height()) * scale, 2);
            app.terminate();
            ASSERT_TRUE(app.waitForExit());
        }
    }
}

TEST_F(Companion, FortyPercentOpacityOverACompositorIsMeasuredOnTheScreen)
{
    PatternedRoot root;
    ASSERT_FALSE(root.background.isNull());
    const auto compositor = startCompositor();
    writePrefs(home, {{QStringLiteral("windowOpacity"), 0.4}});
    App app({QStringLiteral("--autostart")});
    const xcb_window_t w = waitForFish();
    ASSERT_NE(w, 0u) << app.err().toStdString();
    EXPECT_TRUE(WaitFor([&] { return std::abs(root.d.opacity(w) - 0.4) < 1e-6; })) << root.d.opacity(w);

    // Each pixel on the screen is the window's at 40 % over the desktop: s = 0.4 w + (1 - 0.4 a) b.
    struct Counts {
        int solid = 0, solidRight = 0, clear = 0, clearRight = 0, worst = 0;
    };
    Counts seen;
    const auto measured = [&] {
        const PatternedRoot::Reading r = root.read(w);
        if (r.window.isNull())
            return false;
        Counts n;
        for (int y = 0; y < r.frame.height(); ++y)
            for (int x = 0; x < r.frame.width(); ++x) {
                const QRgb win = r.window.pixel(x, y);
                const QRgb shown = r.screen.pixel(x, y);
                const QRgb bg = root.background.pixel(r.frame.topLeft() + QPoint(x, y));
                const bool inside = qGray(r.shape.pixel(x, y)) != 0;
                const double a = inside ? qAlpha(win) / 255.0 : 0;
                const auto expect = [&](int wc, int bc) { return 0.4 * (inside ? wc : 0) + (1 - 0.4 * a) * bc; };
                const int diff = int(std::max({std::abs(qRed(shown) - expect(qRed(win), qRed(bg))),
                                               std::abs(qGreen(shown) - expect(qGreen(win), qGreen(bg))),
                                               std::abs(qBlue(shown) - expect(qBlue(win), qBlue(bg)))}));
                const bool right = diff <= 2;
                if (a == 1) {
                    ++n.solid;
                    n.solidRight += right;
                } else if (a == 0) {
                    ++n.clear;
                    n.clearRight += right;
                }
                n.worst = std::max(n.worst, diff);
            }
        seen = n;
        return n.solid > 2000 && n.solidRight == n.solid && n.clearRight == n.clear && n.worst <= 2;
    };
    EXPECT_TRUE(WaitFor(measured, 10000)) << "solid " << seen.solidRight << "/" << seen.solid << ", clear "
                                          << seen.clearRight << "/" << seen.clear << ", worst " << seen.worst;
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
}

namespace {
// A plain window under the fish, that records the button presses it receives.
struct WindowBeneath {
    Display d;
    xcb_window_t window = 0;
    WindowBeneath(const QRect& r)
    {
        window = xcb_generate_id(d.c);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(d.c)).data;
        const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(d.c, XCB_COPY_FROM_PARENT, window, d.root, int16_t(r.x()), int16_t(r.y()),
                          uint16_t(r.width()), uint16_t(r.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                          values);
        xcb_map_window(d.c, window);
        // Beneath every other window, the fish's frame included.
        const uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(d.c, window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        d.sync();
    }
    int presses()
    {
        int n = 0;
        while (xcb_generic_event_t* e = xcb_poll_for_event(d.c)) {
            n += (e->response_type & 0x7f) == XCB_BUTTON_PRESS;
            free(e);
        }
        return n;
    }
};
} // namespace

TEST_F(Companion, FadedTheFishLetsAClickThroughComesBackWhenThePointerLeavesAndCtrlKeepsItSolid)
{
    const auto compositor = startCompositor();
    writePrefs(home, {{QStringLiteral("fadeOnHover"), true}});
    App app({QStringLiteral("--autostart"), QStringLiteral("--diagnostics")});
    const xcb_window_t w = waitForFish();
    ASSERT_NE(w, 0u) << app.err().toStdString();
    Display d;
    ASSERT_TRUE(WaitFor([&] { return d.frame(w) == QRect(1140, 10, 120, 125); }));
    WindowBeneath beneath(QRect(1100, 0, 180, 180));
    const QPoint centre(1200, 90); // on the fish's body
    const auto faded = [&] { return d.inputRectangles(w) == 0 && d.opacity(w) < 0.16; };
    const auto solid = [&] { return d.inputRectangles(w) > 0 && d.opacity(w) == 1.0; };
    ASSERT_TRUE(WaitFor(solid));

    // The pointer comes over the fish: it fades and lets clicks through to the window beneath.
    QElapsedTimer t;
    t.start();
    xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(centre.x()), QString::number(centre.y())});
    EXPECT_TRUE(WaitFor(faded, 3000));
    std::printf("faded %lld ms after the pointer came\n", qint64(t.elapsed()));
    EXPECT_LT(t.elapsed(), 1000);
    beneath.presses();
    xdo({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(WaitFor([&] { return beneath.presses() > 0; }, 3000)) << "the window beneath received the press";
    EXPECT_TRUE(faded()) << "and the fish stays faded under the pointer";

    // The pointer leaves the fish's rectangle: it comes back.
    t.restart();
    xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("900"), QStringLiteral("400")});
    EXPECT_TRUE(WaitFor(solid, 3000));
    std::printf("back %lld ms after the pointer left\n", qint64(t.elapsed()));
    EXPECT_LT(t.elapsed(), 1000);

    // Ctrl held: solid and clickable over the fish, so it can be dragged.
    xdo({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(centre.x()), QString::number(centre.y())});
    QThread::msleep(500);
    EXPECT_TRUE(solid()) << "input rectangles " << d.inputRectangles(w) << ", opacity " << d.opacity(w);
    beneath.presses();
    xdo({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 8; ++step)
        xdo({QStringLiteral("mousemove"), QString::number(centre.x() - 25 * step), QString::number(centre.y() + 15 * step)});
    xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
    xdo({QStringLiteral("keyup"), QStringLiteral("ctrl")});
    QRect moved;
    EXPECT_TRUE(WaitFor([&] { return (moved = d.frame(w)).x() < 1100; }, 5000))
        << "dragged to " << moved.x() << "," << moved.y();
    EXPECT_EQ(beneath.presses(), 0) << "the press went to the fish";
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
}

namespace {
// The tray icon's window inside an XEmbed tray: the app's visible window that is not the fish.
xcb_window_t trayIconWindow()
{
    const QStringList ours = run({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--classname"), QStringLiteral("zorbel-merit")})
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList fish = visibleMainWindows();
    for (const QString& w : ours)
        if (!fish.contains(w))
            return w.toUInt();
    return 0;
}
} // namespace

TEST_F(Companion, TheIconInAnXEmbedTrayHidesAndShowsTheFishAndALaunchOrAMissingTrayBringsItBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "trayer is not installed (tools/install-deps.sh installs it)";
    auto tray = std::make_unique<Helper>(QStringLiteral("trayer"),
                                         QStringList{QStringLiteral("--edge"), QStringLiteral("bottom"),
                                                     QStringLiteral("--align"), QStringLiteral("right"),
                                                     QStringLiteral("--widthtype"), QStringLiteral("request"),
                                                     QStringLiteral("--height"), QStringLiteral("24")});
    ASSERT_TRUE(WaitFor([] {
        return !run({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--class"),
                     QStringLiteral("trayer")})
                    .isEmpty();
    }));
    Display d;
    auto app = std::make_unique<App>(QStringList{QStringLiteral("--autostart"), QStringLiteral("--diagnostics")});
    ASSERT_NE(waitForFish(), 0u) << app->err().toStdString();
    xcb_window_t icon = 0;
    ASSERT_TRUE(WaitFor([&] { return (icon = trayIconWindow()) != 0; }, 10000)) << "the icon is embedded in the tray";
    const QRect at = d.frame(icon);
    std::printf("tray icon %dx%d at %d,%d\n", at.width(), at.height(), at.x(), at.y());
    const auto rightClickIcon = [&] {
        xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.center().x()),
             QString::number(at.center().y())});
        xdo({QStringLiteral("click"), QStringLiteral("3")});
    };
    const auto hidden = [&] { return visibleMainWindows().isEmpty(); };
    const auto storedHidden = [&] { return readPrefs(home).value(QStringLiteral("fishHidden")).toBool(); };

    // Its menu: Hide Fish, then the fish's own menu.
    qsizetype from = app->err().size();
    rightClickIcon();
    ASSERT_TRUE(app->waitForErrMatch(QRegularExpression(QStringLiteral("menu items: Hide Fish@[^\\n]* \\| About Zorbel "
                                                                       "Merit@[^\\n]* \\| Quit@")),
                                     from)
                    .hasMatch())
        << app->err().toStdString();
    ASSERT_TRUE(clickMenuItem(*app, QStringLiteral("Hide Fish"), from));
    EXPECT_TRUE(WaitFor(hidden));
    EXPECT_TRUE(WaitFor(storedHidden));
    // Counting goes on while it is hidden.
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), QStringLiteral("ab")});
    EXPECT_TRUE(app->waitForErrMatch(QRegularExpression(QStringLiteral("keys=2 ")), from).hasMatch())
        << app->err().toStdString();

    from = app->err().size();
    rightClickIcon();
    ASSERT_TRUE(clickMenuItem(*app, QStringLiteral("Show Fish"), from)) << app->err().toStdString();
    EXPECT_TRUE(WaitFor([&] { return !hidden(); }));
    EXPECT_TRUE(WaitFor([&] { return !storedHidden(); }));

    // A click on the icon hides it, another shows it.
    xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.center().x()),
         QString::number(at.center().y())});
    xdo({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(WaitFor(hidden));
    xdo({QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(WaitFor([&] { return !hidden(); }));

    // Hidden, a second launch brings it back.
    xdo({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(WaitFor(hidden));
    {
        App second({});
        ASSERT_TRUE(second.waitForExit());
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_TRUE(WaitFor([&] { return !hidden(); }));
    EXPECT_TRUE(WaitFor([&] { return !storedHidden(); }));

    // Hidden at the end of a run, it stays hidden at the next start while the tray is there...
    xdo({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(WaitFor(hidden));
    app->terminate();
    ASSERT_TRUE(app->waitForExit());
    app = std::make_unique<App>(QStringList{QStringLiteral("--autostart"), QStringLiteral("--diagnostics")});
    ASSERT_TRUE(app->waitForErr(QRegularExpression(QStringLiteral("the fish starts hidden"))))
        << app->err().toStdString();
    EXPECT_TRUE(WaitFor([&] { return trayIconWindow() != 0; }));
    EXPECT_TRUE(hidden());
    app->terminate();
    ASSERT_TRUE(app->waitForExit());
    // ... and without a tray it is shown, so that it can never be lost.
    tray->stop();
    app = std::make_unique<App>(QStringList{QStringLiteral("--autostart"), QStringLiteral("--diagnostics")});
    EXPECT_NE(waitForFish(), 0u) << app->err().toStdString();
    EXPECT_TRUE(WaitFor([&] { return !storedHidden(); }));
    app->terminate();
    ASSERT_TRUE(app->waitForExit());
}

TEST_F(Companion, AStatusNotifierItemOnAPrivateBusHidesAndShowsTheFish)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed (tools/install-deps.sh installs it)";
    // A session bus of this test's own, and a host for StatusNotifierItems on it.
    Helper bus(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.process().waitForReadyRead(10000));
    const QString address = QString::fromUtf8(bus.process().readLine()).trimmed();
    ASSERT_TRUE(address.startsWith(QLatin1String("unix:"))) << address.toStdString();
    QProcessEnvironment env = displayEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    Helper host(QStringLiteral(ZM_TEST_BIN_DIR "/zm_status_notifier_watcher"), {}, env);
    QString said;
    const auto hostSays = [&](const QString& text, int timeoutMs = 10000) {
        QElapsedTimer t;
        t.start();
        while (!said.contains(text) && t.elapsed() < timeoutMs) {
            host.process().waitForReadyRead(50);
            said += QString::fromUtf8(host.process().readAllStandardOutput());
        }
        return said.contains(text);
    };
    ASSERT_TRUE(hostSays(QStringLiteral("watching"))) << said.toStdString();

    App app({QStringLiteral("--autostart"), QStringLiteral("--diagnostics")},
            {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address}});
    ASSERT_NE(waitForFish(), 0u) << app.err().toStdString();
    ASSERT_TRUE(hostSays(QStringLiteral("registered "))) << said.toStdString() << app.err().toStdString();
    EXPECT_EQ(trayIconWindow(), 0u) << "a StatusNotifierItem, not an XEmbed icon";
    const auto command = [&](const char* line) {
        host.process().write(QByteArray(line) + '\n');
        host.process().waitForBytesWritten();
    };
    command("menu");
    ASSERT_TRUE(hostSays(QStringLiteral("menu: Hide Fish | About Zorbel Merit | Start at Login | Change Appearance | "
                                        "Sound | Merit Calendar… | Merit Year… | Size | Opacity | Fade When Hovered | "
                                        "Show Tray Icon | Quit")))
        << said.toStdString();
    const auto hidden = [&] { return visibleMainWindows().isEmpty(); };
    command("click Hide Fish");
    EXPECT_TRUE(hostSays(QStringLiteral("clicked Hide Fish"))) << said.toStdString();
    EXPECT_TRUE(WaitFor(hidden));
    EXPECT_TRUE(WaitFor([&] { return readPrefs(home).value(QStringLiteral("fishHidden")).toBool(); }));
    command("click Show Fish");
    EXPECT_TRUE(hostSays(QStringLiteral("clicked Show Fish"))) << said.toStdString();
    EXPECT_TRUE(WaitFor([&] { return !hidden(); }));
    // A click on the icon, as the host reports it.
    command("activate");
    EXPECT_TRUE(WaitFor(hidden)) << said.toStdString() << app.err().toStdString();
    command("activate");
    EXPECT_TRUE(WaitFor([&] { return !hidden(); })) << said.toStdString();
    EXPECT_FALSE(said.contains(QLatin1String("error:"))) << said.toStdString();
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
}

// xcompmgr -c started a second before the app: its frame's shadow used to show as a dark box
// behind the fish, through every transparent pixel of its rectangle, and as the rectangle's
// shadow around it, left on the screen after the window's first frame.
TEST_F(Companion, NoDarkBoxWhenTheCompositorStartedJustBeforeTheApp)
{
    PatternedRoot root;
    ASSERT_FALSE(root.background.isNull());
    int boxes = 0;
    for (int round = 1; round <= 10; ++round) {
        auto compositor = startCompositor({QStringLiteral("-c")});
        QThread::msleep(1000);
        App app({QStringLiteral("--autostart")});
        const xcb_window_t w = waitForFish();
        ASSERT_NE(w, 0u) << app.err().toStdString();
        // Every pixel of the rectangle that the window leaves transparent, and every pixel around
        // it, shows the desktop.
        int transparent = 0, showingDesktop = 0;
        QElapsedTimer t;
        t.start();
        const bool clean = root.showsDesktopAround(w, 5000, &transparent, &showingDesktop);
        std::printf("round %d: %s after %lld ms (%d of %d pixels behind and around the fish show the desktop)\n",
                    round, clean ? "no box" : "DARK BOX", qint64(t.elapsed()), showingDesktop, transparent);
        boxes += !clean;
        app.terminate();
        ASSERT_TRUE(app.waitForExit());
        compositor->stop();
    }
    EXPECT_EQ(boxes, 0) << "of 10 starts";
}

// picom with its shadows on draws every window's rectangle, blurred, beneath it: under a window
// shaped like the fish that showed as a dark box through each see-through pixel and around it.
TEST_F(Companion, NoShadowBoxUnderACompositorThatDrawsShadows)
{
    if (QStandardPaths::findExecutable(QStringLiteral("picom")).isEmpty())
        GTEST_SKIP() << "picom is not installed (tools/install-deps.sh installs it)";
    PatternedRoot root;
    ASSERT_FALSE(root.background.isNull());
    int boxes = 0;
    for (int round = 1; round <= 5; ++round) {
        Helper compositor(QStringLiteral("picom"), {QStringLiteral("--backend"), QStringLiteral("xrender"),
                                                    QStringLiteral("--config"), QStringLiteral("/dev/null"),
                                                    QStringLiteral("--shadow")});
        ASSERT_TRUE(WaitFor([] {
            return run({QStringLiteral("xdotool"), QStringLiteral("search"), QStringLiteral("--name"),
                        QStringLiteral("^picom$")})
                       .size()
                > 0;
        })) << "picom did not come up";
        App app({QStringLiteral("--autostart")});
        const xcb_window_t w = waitForFish();
        ASSERT_NE(w, 0u) << app.err().toStdString();
        int transparent = 0, showingDesktop = 0;
        const bool clean = root.showsDesktopAround(w, 5000, &transparent, &showingDesktop);
        std::printf("round %d: %s (%d of %d pixels behind and around the fish show the desktop)\n", round,
                    clean ? "no box" : "SHADOW BOX", showingDesktop, transparent);
        boxes += !clean;
        app.terminate();
        ASSERT_TRUE(app.waitForExit());
        compositor.stop();
    }
    EXPECT_EQ(boxes, 0) << "of 5 starts";
}

// Hidden from the tray and shown again from its menu, the fish comes back without a box: the
// menu closing over where the fish was queues an expose that arrives after the window is hidden,
// and the window's compositing mode must still be written again once it is mapped anew.
TEST_F(Companion, NoDarkBoxWhenTheFishIsShownAgainFromTheTraysMenu)
{
    if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        GTEST_SKIP() << "trayer is not installed (tools/install-deps.sh installs it)";
    PatternedRoot root;
    ASSERT_FALSE(root.background.isNull());
    auto compositor = startCompositor({QStringLiteral("-c")});
    Helper tray(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                           QStringLiteral("right"), QStringLiteral("--widthtype"),
                                           QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
    writePrefs(home, {{QStringLiteral("windowScale"), 2},
                      {QStringLiteral("windowOpacity"), 0.4},
                      {QStringLiteral("fadeOnHover"), true}});
    QThread::msleep(1000); // the compositor has settled before the app starts
    App app({QStringLiteral("--autostart"), QStringLiteral("--diagnostics")});
    ASSERT_NE(waitForFish(), 0u) << app.err().toStdString();
    xcb_window_t icon = 0;
    ASSERT_TRUE(WaitFor([&] { return (icon = trayIconWindow()) != 0; }, 10000)) << "the icon is embedded in the tray";
    const QPoint iconAt = root.d.frame(icon).center();
    int boxes = 0;
    for (int round = 1; round <= 5; ++round) {
        xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(iconAt.x()),
             QString::number(iconAt.y())});
        xdo({QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(WaitFor([] { return visibleMainWindows().isEmpty(); }));
        const qsizetype from = app.err().size();
        xdo({QStringLiteral("click"), QStringLiteral("3")});
        ASSERT_TRUE(clickMenuItem(app, QStringLiteral("Show Fish"), from)) << app.err().toStdString();
        const xcb_window_t w = waitForFish();
        ASSERT_NE(w, 0u);
        xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("10"), QStringLiteral("700")});
        int transparent = 0, showingDesktop = 0;
        const bool clean = root.showsDesktopAround(w, 3000, &transparent, &showingDesktop);
        std::printf("round %d: %s (%d of %d pixels behind and around the fish show the desktop)\n", round,
                    clean ? "no box" : "DARK BOX", showingDesktop, transparent);
        boxes += !clean;
    }
    EXPECT_EQ(boxes, 0) << "of 5 rounds";
}

TEST_F(Companion, WithFadeOnHoverAndThePointerElsewhereTheAppSleeps)
{
    writePrefs(home, {{QStringLiteral("fadeOnHover"), true}});
    App app({QStringLiteral("--autostart"), QStringLiteral("--diagnostics")});
    ASSERT_NE(waitForFish(), 0u) << app.err().toStdString();
    const auto switches = [&] {
        long long n = 0;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(app.pid()));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile status(tasks.filePath(tid + QStringLiteral("/status")));
            if (status.open(QIODevice::ReadOnly))
                for (const QByteArray& line : status.readAll().split('\n'))
                    if (line.contains("ctxt_switches:"))
                        n += line.split(':').last().trimmed().toLongLong();
        }
        return n;
    };
    QThread::msleep(1500); // start-up's own work done
    // The pointer wanders about elsewhere on the screen for six seconds.
    const long long before = switches();
    QElapsedTimer t;
    t.start();
    int moves = 0;
    while (t.elapsed() < 6000) {
        xdo({QStringLiteral("mousemove"), QString::number(200 + (moves * 37) % 700), QString::number(200 + (moves * 53) % 500)});
        ++moves;
        QThread::msleep(50);
    }
    const long long woke = switches() - before;
    std::printf("%lld wake-ups in 6 s while the pointer moved %d times elsewhere\n", woke, moves);
    // Housekeeping: the permission poll every 2 s (with its status line), the input source's
    // socket; nothing for the pointer.
    EXPECT_LT(woke, 30) << "the pointer elsewhere wakes nothing";
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
}

TEST_F(Companion, AnAlertAboutTheFishOpensClearOfItOnItsScreen)
{
    // The fish in the middle of the screen, where a centred alert would cover it.
    writePrefs(home, {{QStringLiteral("ZorbelMeritPosition"), QJsonObject{{QStringLiteral("x"), 580},
                                                                           {QStringLiteral("y"), 337}}}});
    // Without any input source a manual launch explains input access in an alert.
    App app({}, {{QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland")}});
    const xcb_window_t fish = waitForFish();
    ASSERT_NE(fish, 0u) << app.err().toStdString();
    Display d;
    QStringList windows;
    ASSERT_TRUE(WaitFor([&] { return (windows = visibleMainWindows()).size() == 2; })) << "the fish and the alert";
    const QRect fishFrame = d.frame(fish);
    EXPECT_EQ(fishFrame.topLeft(), QPoint(580, 337));
    xcb_window_t alert = 0;
    for (const QString& w : windows)
        if (w.toUInt() != fish)
            alert = w.toUInt();
    QRect alertFrame;
    // Where the window manager put it, its frame included.
    ASSERT_TRUE(WaitFor([&] { return !(alertFrame = d.frame(alert)).isEmpty(); }));
    std::printf("fish %d,%d %dx%d; alert %d,%d %dx%d\n", fishFrame.x(), fishFrame.y(), fishFrame.width(),
                fishFrame.height(), alertFrame.x(), alertFrame.y(), alertFrame.width(), alertFrame.height());
    EXPECT_FALSE(alertFrame.intersects(fishFrame)) << "not over the fish";
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(alertFrame));
    EXPECT_LE(std::abs(alertFrame.center().x() - 640), 40) << "centred across the screen";
    app.terminate();
    ASSERT_TRUE(app.waitForExit());
}
