// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"

#include "app/CompositorWatch.h"
#include "app/MeritController.h"
#include "core/HoverFade.h"
#include "core/Logging.h"
#include "core/SceneGeometry.h"
#include "core/WindowOptions.h"
#include "scene/XRenderPresenter.h"

#include "ui/widgets/WindowRecall.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QBackingStore>
#include <QCursor>
#include <QTimer>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPlatformSurfaceEvent>
#include <QSurfaceFormat>
#include <algorithm>
#include <cmath>
#include <xcb/xcb.h>

namespace {
// Wider than the shadow xcompmgr -c casts with its defaults (12 px of blur, 15 px of offset).
constexpr int kShadowMargin = 64;
// Time for the window manager to copy a property of the window to its frame.
constexpr int kFrameCopyMs = 30;

xcb_connection_t* x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_cookie_t ck = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, ck, nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}
} // namespace

// A modal alert blocks the window's input, and Qt drops a click on it. When that alert has been
// minimised or lies behind other windows, the user would find the window dead: a click on it
// brings the alert back instead.
class MainWindow::ModalRecall final : public QAbstractNativeEventFilter {
public:
    explicit ModalRecall(MainWindow* window) : m_window(window) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || !m_window->handle())
            return false;
        const auto* ev = static_cast<const xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) != XCB_BUTTON_PRESS
            || reinterpret_cast<const xcb_button_press_event_t*>(ev)->event != xcb_window_t(m_window->winId()))
            return false;
        if (QApplication::activeModalWidget())
            QTimer::singleShot(0, qApp, [] { BringWindowBack(QApplication::activeModalWidget()); });
        return false;
    }

private:
    MainWindow* m_window;
};

// Exposes that the frame which caused them paints anyway (its shape grew) never reach Qt: each
// would be one more pass through the event loop and one more copy of the whole frame.
class MainWindow::ExposeFilter final : public QAbstractNativeEventFilter {
public:
    explicit ExposeFilter(MainWindow* window) : m_window(window) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || !m_window->m_xrender || !m_window->handle())
            return false;
        const auto* ev = static_cast<const xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) != XCB_EXPOSE)
            return false;
        const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(ev);
        if (expose->window != xcb_window_t(m_window->winId()))
            return false;
        return m_window->m_xrender->exposeAlreadyDrawn(ev->full_sequence,
                                                       QRect(expose->x, expose->y, expose->width, expose->height));
    }

private:
    MainWindow* m_window;
};

MainWindow::MainWindow(MeritController* controller) : m_controller(controller)
{
    m_modalRecall = std::make_unique<ModalRecall>(this);
    qApp->installNativeEventFilter(m_modalRecall.get());
    m_exposeFilter = std::make_unique<ExposeFilter>(this);
    qApp->installNativeEventFilter(m_exposeFilter.get());
    setObjectName(QStringLiteral("ZorbelMeritMainWindow"));
    setTitle(QStringLiteral("Zorbel Merit"));
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint
             | Qt::WindowDoesNotAcceptFocus);
    // A 32-bit visual, and no backing store: frames are presented by this class.
    setSurfaceType(QSurface::RasterSurface);
    QSurfaceFormat f = format();
    f.setAlphaBufferSize(8);
    setFormat(f);
    setProperty("_q_showWithoutActivating", true);
    resize(kSceneSize);
    setMinimumSize(kSceneSize);
    setMaximumSize(kSceneSize);

    // The pointer as Qt reads it from the server (one round trip for each, only while faded).
    static const SystemClock clock;
    m_hover = std::make_unique<HoverFade>(
        clock,
        [] {
            return HoverFade::Pointer{QCursor::pos(),
                                      QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier)};
        },
        [this] { return geometry(); });
    connect(m_hover.get(), &HoverFade::changed, this, &MainWindow::applyFade);
}

MainWindow::~MainWindow()
{
    qApp->removeNativeEventFilter(m_modalRecall.get());
    qApp->removeNativeEventFilter(m_exposeFilter.get());
    tearDownPresenter();
}

void MainWindow::setScale(double scale, QPoint origin)
{
    const QSize size = ScaledWindowSize(scale);
    m_scale = scale;
    // Widen the limits before the new size, in either direction.
    setMinimumSize(QSize(0, 0));
    setMaximumSize(QSize((1 << 24) - 1, (1 << 24) - 1)); // Qt's own limit
    setGeometry(QRect(origin, size));
    setMinimumSize(size);
    setMaximumSize(size);
    present(true);
}

void MainWindow::setBaseOpacity(double opacity)
{
    m_baseOpacity = opacity;
    applyFade();
}

void MainWindow::setFadeOnHover(bool on)
{
    m_hover->setEnabled(on);
}

bool MainWindow::clickThrough() const
{
    return m_hover->clickThrough();
}

bool MainWindow::compositing() const
{
    return m_compositor && m_compositor->active();
}

void MainWindow::applyFade()
{
    const bool through = m_hover->clickThrough();
    if (m_xrender) {
        m_xrender->setClickThrough(through);
        // Without a compositing manager nothing can be see-through: a faded fish steps aside whole.
        m_xrender->setConcealed(through && !compositing());
        present(false);
    } else if (handle()) {
        setFlag(Qt::WindowTransparentForInput, through);
    }
    writeOpacity();
}

void MainWindow::writeOpacity()
{
    const double opacity = m_baseOpacity * m_hover->opacity();
    xcb_connection_t* c = x11Connection();
    if (!c || !handle()) {
        setOpacity(opacity);
        return;
    }
    // Written whole every time, fully opaque too: a compositing manager re-reads the window's
    // mode whenever the property is set, which also drops a shadow that xcompmgr -c made for a
    // window manager's frame it saw resized before it was mapped. Without a compositing manager
    // the property changes nothing, and one that starts later finds it already right.
    const uint32_t value = uint32_t(std::lround(std::clamp(opacity, 0.0, 1.0) * 0xffffffffu));
    if (!m_opacityAtom)
        m_opacityAtom = atom(c, "_NET_WM_WINDOW_OPACITY");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(winId()), m_opacityAtom, XCB_ATOM_CARDINAL, 32, 1,
                        &value);
    xcb_flush(c);
}

void MainWindow::refuseShadow()
{
    xcb_connection_t* c = x11Connection();
    if (!c || !handle())
        return;
    // The shadow picom and compton draw is the window's rectangle, blurred; under a window shaped
    // like the fish, it shows as a dark box through every pixel the fish leaves see-through. They
    // draw none for a window whose outermost window, the window manager's frame when there is
    // one, says _COMPTON_SHADOW = 0. Qt's NoDropShadowWindowHint does not reach them. The frame
    // can change (a window manager that restarts makes new ones), so this follows each mapping.
    if (!m_shadowAtom)
        m_shadowAtom = atom(c, "_COMPTON_SHADOW");
    const uint32_t none = 0;
    xcb_window_t w = xcb_window_t(winId());
    for (int depth = 0; w != XCB_NONE && depth < 8; ++depth) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, m_shadowAtom, XCB_ATOM_CARDINAL, 32, 1, &none);
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        const xcb_window_t parent = tree && tree->parent != tree->root ? tree->parent : XCB_NONE;
        free(tree);
        if (parent == XCB_NONE)
            break;
        w = parent;
    }
    xcb_flush(c);
}

void MainWindow::setView(MeritView* view)
{
    m_view = view;
    if (view)
        view->setSurface(this);
}

bool WindowPositionIsReadable()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void MainWindow::applyDesktopHints()
{
    xcb_connection_t* c = x11Connection();
    if (!c)
        return;
    const xcb_window_t w = xcb_window_t(winId());
    // On every workspace.
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    // Out of the taskbar and the pager, sticky, above. Qt merges its own states into these.
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER"),
                                 atom(c, "_NET_WM_STATE_STICKY"), atom(c, "_NET_WM_STATE_ABOVE")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 4, states);
    xcb_flush(c);
}

void MainWindow::setUpPresenter()
{
    tearDownPresenter();
    if (xcb_connection_t* c = x11Connection()) {
        const xcb_window_t w = xcb_window_t(winId());
        auto made = XRenderPresenter::create(c, w);
        if (made) {
            m_xrender = std::move(made.value());
            m_compositor = std::make_unique<CompositorWatch>(c, w);
            m_compositor->changed = [this](bool active) {
                if (m_xrender) {
                    m_xrender->setCompositing(active);
                    m_xrender->setConcealed(m_hover->clickThrough() && !active);
                }
                present(true);
                if (compositingChanged)
                    compositingChanged(active);
            };
            if (!m_xrender->setCompositing(m_compositor->active()))
                qCWarning(lcScene) << "the X server has no SHAPE: without a compositing manager the window shows black"
                                      " where it is transparent, and it takes clicks on its whole rectangle";
            m_xrender->setClickThrough(m_hover->clickThrough());
            // The shape before the window is mapped: a compositing manager that sees the window
            // before its first frame never takes it for a rectangle.
            if (m_view)
                m_xrender->present(m_view->composition(frameRatio()), true);
            return;
        }
        qCWarning(lcScene).noquote() << "drawing the scene in the client instead:" << made.failure().describe();
    }
    m_backingStore = std::make_unique<QBackingStore>(this);
}

void MainWindow::tearDownPresenter()
{
    m_compositor.reset();
    m_xrender.reset();
    m_backingStore.reset();
    m_damage = SceneDamage();
}

QString MainWindow::presentationPath() const
{
    if (m_xrender)
        return QStringLiteral("xrender");
    return m_backingStore ? QStringLiteral("painter") : QString();
}

bool MainWindow::shaped() const
{
    return m_xrender && m_xrender->hasShape() && !m_xrender->compositing();
}

void MainWindow::present(bool everything)
{
    if (!m_view)
        return;
    // A hidden fish draws nothing; it is drawn whole when it is shown again.
    if (!isVisible())
        return;
    if (m_xrender) {
        m_xrender->present(m_view->composition(frameRatio()), everything);
        return;
    }
    if (!m_backingStore || !isExposed())
        return;
    const double dpr = devicePixelRatio();
    const SceneComposition c = m_view->composition(frameRatio());
    if (m_backingStore->size() != size()) {
        m_backingStore->resize(size());
        everything = true;
    }
    const std::vector<QRect> damage = m_damage.next(c, everything);
    if (damage.empty())
        return;
    QRegion region; // in window coordinates
    for (const QRect& r : damage)
        region += QRectF(r.x() / dpr, r.y() / dpr, r.width() / dpr, r.height() / dpr).toAlignedRect();
    m_backingStore->beginPaint(region);
    QPaintDevice* device = m_backingStore->paintDevice();
    if (device && device->devType() == QInternal::Image) {
        auto* image = static_cast<QImage*>(device);
        for (const QRect& r : region) {
            const QRect deviceRect =
                QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
            SceneLayers::paint(*image, c, deviceRect);
        }
    }
    m_backingStore->endPaint();
    m_backingStore->flush(region);
}

bool MainWindow::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::PlatformSurface:
        if (static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated) {
            applyDesktopHints();
            setUpPresenter();
        } else {
            tearDownPresenter();
        }
        break;
    case QEvent::Hide:
        m_opacityWrittenSinceMap = false;
        break;
    case QEvent::Enter:
        m_hover->pointerEntered();
        break;
    case QEvent::Leave:
        m_hover->pointerLeft();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        // Over a window that takes the pointer; Ctrl or a button down keeps it solid, so that
        // a drag or the menu works while fading on hover.
        const auto* me = static_cast<QMouseEvent*>(e);
        m_hover->pointerMoved(me->modifiers().testFlag(Qt::ControlModifier) || me->buttons() != Qt::NoButton
                              || e->type() == QEvent::MouseButtonPress);
        if (m_view)
            return QCoreApplication::sendEvent(m_view, e);
        break;
    }
    default:
        break;
    }
    return QWindow::event(e);
}

void MainWindow::exposeEvent(QExposeEvent*)
{
    // Not exposed: unmapped. The Hide event is not the last word: an expose the server queued
    // before the unmap (a menu closing over the fish) can still arrive after it.
    if (!isExposed()) {
        m_opacityWrittenSinceMap = false;
        return;
    }
    // The frame is whole in the presenter's back buffer: an expose only copies it again.
    if (!m_xrender || !m_xrender->refresh())
        present(true);
    // Once mapped, and managed by the window manager: see writeOpacity and refuseShadow. The
    // compositing manager starts to follow the properties of the window manager's frame only
    // once it has handled the frame's mapping, so they are written again a little later. Each
    // time, once the window manager has had the time to copy the opacity to its frame and the
    // compositing manager to drop the frame's shadow, the screen around the window is painted
    // again: see CompositorWatch::repaintAround.
    if (!m_opacityWrittenSinceMap) {
        m_opacityWrittenSinceMap = true;
        const auto settle = [this] {
            writeOpacity();
            refuseShadow();
            QTimer::singleShot(kFrameCopyMs, this, [this] {
                if (isVisible() && m_compositor)
                    m_compositor->repaintAround(xcb_window_t(winId()), kShadowMargin);
            });
        };
        settle();
        for (const int ms : {20, 50, 100, 300, 1500})
            QTimer::singleShot(ms, this, [this, settle] {
                if (isVisible())
                    settle();
            });
    }
}

void MainWindow::moveEvent(QMoveEvent* e)
{
    QWindow::moveEvent(e);
    if (m_controller && isVisible())
        m_controller->windowMoved();
}
