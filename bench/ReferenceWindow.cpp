// SPDX-License-Identifier: GPL-3.0-or-later
// The reference of the typing benchmark: the app's look and strike cadence in about the least
// work a Qt program of that look can do per frame. Every picture it can show is drawn at start
// (the still scene, the mallet at each hundredth of a strike, "+1", each digit of the total),
// uploaded once as an X RENDER picture, and afterwards only composited: a frame composites the
// pictures over the area that changed and nothing else, the total being laid out from the digit
// pictures (its digits are of equal width) instead of drawn. The window's shape follows the
// drawn pixels as the app's does, so that neither a compositor's shadow nor the click area is a
// rectangle: the union of the pictures' at least half opaque pixels without a compositing
// manager, of every pixel with any alpha under one (both computed at start); it is sent only
// when it changes. Keys are read as XInput 2 raw events on a connection of its own, as the app
// reads them. On SIGTERM it prints the number of frames it presented.
#include "core/StrikeClock.h"
#include "scene/SceneRenderer.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {

struct Pic {
    xcb_render_picture_t picture = 0;
    QRect rect;
    std::vector<xcb_rectangle_t> solid; // the pixels at least half opaque, in runs
    std::vector<xcb_rectangle_t> drawn; // the pixels with any alpha, in runs
};

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int g_signalPipe[2];

class Reference : public QWindow {
public:
    Reference()
    {
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        setSurfaceType(QSurface::RasterSurface);
        QSurfaceFormat f = format();
        f.setAlphaBufferSize(8);
        setFormat(f);
        setTitle(QStringLiteral("Reference"));
        resize(120, 125);
        setPosition(980, 10);
        create();
        m_c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        m_window = xcb_window_t(winId());
        setUpRender();
        m_compositing = compositingManagerRuns();
        SceneRenderer::Frame still;
        const QImage base = draw(still, SceneRenderer::Base);
        m_base = upload(base);
        for (int step = 0; step <= 100; ++step) {
            SceneRenderer::Frame at;
            at.pose = StrikePoseAtPhase(step / 100.0);
            const QImage moving = draw(at, SceneRenderer::Moving);
            m_steps[step] = upload(moving);
            m_steps[step].solid = overlapShape(base, moving, m_steps[step].solid);
        }
        SceneRenderer::Frame mid;
        mid.pose = StrikePoseAtPhase(0.5);
        m_plus = upload(draw(mid, SceneRenderer::PlusOne));
        for (int d = 0; d < 10; ++d) {
            SceneRenderer::Frame digit;
            digit.todayTotal = d;
            m_digits[d] = upload(draw(digit, SceneRenderer::Total));
        }
        // Canvas units are half points; this window draws one device pixel per point.
        m_digitAdvance = QFontMetricsF(SceneRenderer::numberFont(SceneRenderer::totalFontSize(1)))
                             .horizontalAdvance(QLatin1Char('0')) / 2;
        layOutTotal();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        listen();
    }
    qint64 frames() const { return m_frames; }

protected:
    void exposeEvent(QExposeEvent*) override
    {
        if (isExposed())
            present(true);
    }

private:
    QImage draw(const SceneRenderer::Frame& f, int parts)
    {
        QImage img(120, 125, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        m_renderer.paint(p, f, parts);
        return img;
    }

    void setUpRender()
    {
        auto* formats = xcb_render_query_pict_formats_reply(m_c, xcb_render_query_pict_formats(m_c), nullptr);
        for (auto it = xcb_render_query_pict_formats_formats_iterator(formats); it.rem;
             xcb_render_pictforminfo_next(&it))
            if (it.data->depth == 32 && it.data->direct.alpha_mask == 0xff && it.data->direct.red_shift == 16)
                m_argb = it.data->id;
        free(formats);
        m_windowPicture = xcb_generate_id(m_c);
        xcb_render_create_picture(m_c, m_windowPicture, m_window, m_argb, 0, nullptr);
        const xcb_pixmap_t pix = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, 32, pix, m_window, 120, 125);
        m_gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, m_gc, pix, 0, nullptr);
        m_back = xcb_generate_id(m_c);
        xcb_render_create_picture(m_c, m_back, pix, m_argb, 0, nullptr);
        xcb_free_pixmap(m_c, pix);
    }

    Pic upload(const QImage& full)
    {
        Pic p;
        QRect box;
        const auto extend = [](std::vector<xcb_rectangle_t>& runs, int x, int y) {
            if (!runs.empty() && runs.back().y == y && runs.back().x + runs.back().width == x)
                ++runs.back().width;
            else
                runs.push_back({int16_t(x), int16_t(y), 1, 1});
        };
        for (int y = 0; y < full.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(full.constScanLine(y));
            for (int x = 0; x < full.width(); ++x) {
                if (qAlpha(line[x])) {
                    box |= QRect(x, y, 1, 1);
                    extend(p.drawn, x, y);
                }
                if (qAlpha(line[x]) >= 128)
                    extend(p.solid, x, y);
            }
        }
        if (box.isEmpty())
            return p;
        const QImage img = full.copy(box);
        const xcb_pixmap_t pix = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, 32, pix, m_window, uint16_t(img.width()), uint16_t(img.height()));
        xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, pix, m_gc, uint16_t(img.width()), uint16_t(img.height()), 0, 0, 0,
                      32, uint32_t(img.sizeInBytes()), img.constBits());
        p.picture = xcb_generate_id(m_c);
        xcb_render_create_picture(m_c, p.picture, pix, m_argb, 0, nullptr);
        xcb_free_pixmap(m_c, pix);
        p.rect = box;
        return p;
    }

    // The moving picture's shape with the pixels where it and the base, each less than half
    // opaque there, are at least half opaque together (the mallet's head over the fish's edge).
    static std::vector<xcb_rectangle_t> overlapShape(const QImage& base, const QImage& moving,
                                                     std::vector<xcb_rectangle_t> shape)
    {
        for (int y = 0; y < base.height(); ++y) {
            const auto* b = reinterpret_cast<const QRgb*>(base.constScanLine(y));
            const auto* m = reinterpret_cast<const QRgb*>(moving.constScanLine(y));
            for (int x = 0; x < base.width(); ++x) {
                const uint ab = qAlpha(b[x]), am = qAlpha(m[x]);
                const uint t = ab * (255 - am) + 0x80;
                if (ab < 128 && am < 128 && am + ((t + (t >> 8)) >> 8) >= 128)
                    shape.push_back({int16_t(x), int16_t(y), 1, 1});
            }
        }
        return shape;
    }

    // Whether a compositing manager owns the screen's selection: the window's translucency is
    // then shown as it is. (The benchmark starts it before this program.)
    bool compositingManagerRuns() const
    {
        const QByteArray name = "_NET_WM_CM_S0"; // the benchmark's server has one screen
        auto* atom = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(name.size()), name.constData()), nullptr);
        if (!atom)
            return false;
        auto* owner = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, atom->atom), nullptr);
        const bool owned = owner && owner->owner != XCB_NONE;
        free(owner);
        free(atom);
        return owned;
    }

    void listen()
    {
        m_input = xcb_connect(nullptr, nullptr);
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_input, &xcb_input_id);
        m_opcode = ext->major_opcode;
        free(xcb_input_xi_query_version_reply(m_input, xcb_input_xi_query_version(m_input, 2, 2), nullptr));
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS)};
        xcb_input_xi_select_events(m_input, xcb_setup_roots_iterator(xcb_get_setup(m_input)).data->root, 1, &mask.head);
        xcb_flush(m_input);
        auto* notifier = new QSocketNotifier(xcb_get_file_descriptor(m_input), QSocketNotifier::Read, this);
        QObject::connect(notifier, &QSocketNotifier::activated, [this] {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(m_input)) {
                const bool key = (ev->response_type & 0x7f) == XCB_GE_GENERIC
                    && reinterpret_cast<xcb_ge_generic_event_t*>(ev)->extension == m_opcode;
                free(ev);
                if (key)
                    count();
            }
        });
    }

    // The app's cadence: an interval smoothed over the gaps between inputs sets the strike's length.
    void count()
    {
        ++m_count;
        const double t = now();
        const double gap = t - m_lastInput;
        m_smoothed = m_lastInput > 0 && gap <= StrikeClock::kPauseGap
            ? StrikeClock::kSmoothingOld * m_smoothed + (1 - StrikeClock::kSmoothingOld) * gap
            : StrikeClock::kResetInterval;
        m_lastInput = t;
        layOutTotal();
        if (!m_striking) {
            m_striking = true;
            m_start = t;
            m_duration = std::clamp(StrikeClock::kDurationFactor * m_smoothed, StrikeClock::kMinStrike,
                                    StrikeClock::kMaxStrike);
            m_timer.start();
        }
        present(false);
    }

    // The total's digits, each its single-digit picture moved from the centre by whole advances.
    void layOutTotal()
    {
        const QByteArray text = QByteArray::number(m_count);
        m_total.clear();
        QRect box;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const Pic& digit = m_digits[text[i] - '0'];
            const int dx = int(std::lround((double(i) - double(text.size() - 1) / 2) * m_digitAdvance));
            m_total.push_back({&digit, QPoint(dx, 0)});
            box |= digit.rect.translated(dx, 0);
        }
        m_totalRect = box;
        m_totalChanged = true;
    }

    void tick()
    {
        present(false);
        if (now() - m_start >= m_duration) {
            m_striking = false;
            m_timer.stop();
        }
    }

    void present(bool everything)
    {
        double phase = 0;
        bool striking = false;
        if (m_striking) {
            const double elapsed = now() - m_start;
            striking = elapsed >= 0 && elapsed < m_duration;
            phase = striking ? elapsed / m_duration : 0;
        }
        const int step = striking ? int(std::lround(phase * 100)) : 0;
        const bool plus = striking && phase >= kPlusOneFirstPhase && phase <= kPlusOneLastPhase;
        QRect box = everything ? QRect(0, 0, 120, 125) : QRect();
        if (step != m_shownStep)
            box |= m_steps[step].rect | (m_shownStep >= 0 ? m_steps[m_shownStep].rect : QRect());
        if (plus != m_shownPlus)
            box |= m_plus.rect;
        if (m_totalChanged)
            box |= m_totalRect | m_shownTotalRect;
        if (box.isEmpty())
            return;
        m_placed.clear();
        m_placed.push_back({&m_base, {}});
        m_placed.push_back({&m_steps[step], {}});
        if (plus)
            m_placed.push_back({&m_plus, {}});
        m_placed.insert(m_placed.end(), m_total.begin(), m_total.end());

        const xcb_rectangle_t b{int16_t(box.x()), int16_t(box.y()), uint16_t(box.width()), uint16_t(box.height())};
        xcb_render_fill_rectangles(m_c, XCB_RENDER_PICT_OP_SRC, m_back, {0, 0, 0, 0}, 1, &b);
        for (const Placed& l : m_placed) {
            if (!l.pic->picture)
                continue;
            const QRect at = l.pic->rect.translated(l.offset);
            const QRect r = at & box;
            if (!r.isEmpty())
                xcb_render_composite(m_c, XCB_RENDER_PICT_OP_OVER, l.pic->picture, 0, m_back, int16_t(r.x() - at.x()),
                                     int16_t(r.y() - at.y()), 0, 0, int16_t(r.x()), int16_t(r.y()),
                                     uint16_t(r.width()), uint16_t(r.height()));
        }
        xcb_render_composite(m_c, XCB_RENDER_PICT_OP_SRC, m_back, 0, m_windowPicture, b.x, b.y, 0, 0, b.x, b.y, b.width,
                             b.height);
        // The shape goes out only when it differs from the one the server has.
        m_shape.clear();
        for (const Placed& l : m_placed)
            for (xcb_rectangle_t r : m_compositing ? l.pic->drawn : l.pic->solid) {
                r.x = int16_t(r.x + l.offset.x());
                r.y = int16_t(r.y + l.offset.y());
                m_shape.push_back(r);
            }
        const auto same = [](const xcb_rectangle_t& a, const xcb_rectangle_t& c) {
            return a.x == c.x && a.y == c.y && a.width == c.width && a.height == c.height;
        };
        if (!std::equal(m_shape.begin(), m_shape.end(), m_sentShape.begin(), m_sentShape.end(), same)) {
            xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, m_window, 0,
                                 0, uint32_t(m_shape.size()), m_shape.data());
            m_sentShape.swap(m_shape);
        }
        xcb_flush(m_c);
        m_shownStep = step;
        m_shownPlus = plus;
        m_shownTotalRect = m_totalRect;
        m_totalChanged = false;
        ++m_frames;
    }

    SceneRenderer m_renderer;
    xcb_connection_t* m_c = nullptr;
    xcb_connection_t* m_input = nullptr;
    uint8_t m_opcode = 0;
    xcb_window_t m_window = 0;
    xcb_render_pictformat_t m_argb = 0;
    xcb_render_picture_t m_windowPicture = 0, m_back = 0;
    xcb_gcontext_t m_gc = 0;
    struct Placed {
        const Pic* pic;
        QPoint offset;
    };
    Pic m_base, m_steps[101], m_plus, m_digits[10];
    double m_digitAdvance = 0;
    std::vector<Placed> m_total, m_placed;
    std::vector<xcb_rectangle_t> m_shape, m_sentShape;
    QRect m_totalRect, m_shownTotalRect;
    int m_shownStep = -1;
    bool m_shownPlus = false, m_totalChanged = true;
    qint64 m_count = 0, m_frames = 0;
    double m_lastInput = 0, m_smoothed = StrikeClock::kResetInterval, m_start = 0, m_duration = 0;
    bool m_striking = false;
    bool m_compositing = false;
    QTimer m_timer;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    Reference window;
    window.show();
    if (::pipe(g_signalPipe) != 0)
        return 1;
    std::signal(SIGTERM, [](int) {
        const char c = 1;
        [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
    });
    QSocketNotifier quit(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quit, &QSocketNotifier::activated, [&] {
        std::printf("frames=%lld\n", static_cast<long long>(window.frames()));
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}
